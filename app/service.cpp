// SPDX-License-Identifier: GPL-3.0-or-later
// pavro as a service: popups nobody sees told to stderr and the event log, the supervisor told
// when pavro is ready, how it is and when it stops, and the signals that end it or make it
// read its settings again. The signals hold in the window too.
#include "app.h"

#include "feed.h"
#include "io.h"
#include "plant.h"
#include "publish.h"
#include "supervisor.h"
#include "ui.h"
#include "watch.h"
#include "watch_file.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr double kStatusEvery = 1.0;  // [s] the supervisor's status line changes at most this often

std::string statusSent;  // what the supervisor was last told

// The status line from the state the plant's systems read, so all of them tell the same.
void status_tick() {
    std::string now = plant_status_text();
    if (now == statusSent) return;
    statusSent = now;
    SupervisorNotify(("STATUS=" + statusSent).c_str());
}

void stop(int signal) {
    char why[64];
    std::snprintf(why, sizeof why, "%s received", SupervisorSignalName(signal));
    program_end(RuntimeHeadless() ? "service stopped" : "program closed", why);
}

// SIGUSR1, headless: the raised alarms acknowledged, as nobody can press the button.
void acknowledge(unsigned sender) {
    watch_acknowledge(("by=signal uid=" + std::to_string(sender)).c_str());
}

void reload() {
    SupervisorNotify("RELOADING=1");
    watch_file_reload();
    SupervisorNotify("READY=1");
}

}  // namespace

void service_popup(const char* kind, const char* title, const char* text) {
    std::fprintf(stderr, "pavro: %s%s%s%s\n", title && *title ? title : "", title && *title ? ": " : "", text ? text : "",
                 std::strcmp(kind, "message") == 0 ? "" : " (answered No: nobody is at the screen)");
    std::string details = std::string("kind=") + kind + " title=" + (title ? title : "") + " text=" + (text ? text : "");
    feed_event("popup", details.c_str());
}

void service_event(const char* kind, const char* details) {
    // The chain's head in the journal too: a copy outside the folder the log is in.
    if (RuntimeHeadless() && !std::strcmp(kind, "checkpoint")) std::fprintf(stderr, "pavro: checkpoint %s\n", details);
}

void service_start() {
    SupervisorSignals(stop, reload, RuntimeHeadless() ? acknowledge : nullptr);
    if (!SupervisorPresent()) return;
    SupervisorWatchdog();
    StartTicker(kStatusEvery, status_tick);
}

void service_ready() { SupervisorNotify("READY=1"); }

void service_stopping() {
    SupervisorNotify("STOPPING=1");
    service_record_stop();
}
