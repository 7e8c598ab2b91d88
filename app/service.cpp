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

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr double kStatusEvery = 1.0;  // [s] the supervisor's status line changes at most this often

std::string statusNow = "starting";  // what the status line says now
std::string statusSent;              // what the supervisor was last told
bool linkDown = false;
int alarmState = kAlarmNormal;
double alarmValue = 0.0;
int alarmUnit = kFeedUnknown;

std::string number(double v, int unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3g%s%s", v, unit == kFeedUnknown ? "" : " ", unit_name(unit));
    return text;
}

void status_reading(const FeedReading& r) {
    linkDown = !r.ok && r.status && !std::strcmp(r.status, "NO CONNECTION");
    if (linkDown)
        statusNow = "NO CONNECTION";
    else if (alarmState == kAlarmHigh || alarmState == kAlarmLow)  // with the reading now
        statusNow = std::string(alarmState == kAlarmHigh ? "HIGH " : "LOW ") +
                    (r.ok ? number(r.value, r.unit) : number(alarmValue, alarmUnit));
    else if (alarmState == kAlarmNoReading)
        statusNow = "NO READING";
    else if (r.ok && std::isfinite(r.value))
        statusNow = number(r.value, r.unit) + " ok";
    else
        statusNow = std::string("no reading: ") + (r.status ? r.status : "");
}

void status_alarm(const FeedAlarm& a) {
    alarmState = a.state;
    alarmValue = a.value;
    alarmUnit = a.unit;
    if (linkDown) return;
    if (a.state == kAlarmHigh || a.state == kAlarmLow)
        statusNow = std::string(a.state == kAlarmHigh ? "HIGH " : "LOW ") + number(a.value, a.unit);
    else if (a.state == kAlarmNoReading)
        statusNow = "NO READING";
}

void status_tick() {
    if (statusNow == statusSent) return;
    statusSent = statusNow;
    SupervisorNotify(("STATUS=" + statusSent).c_str());
}

void stop(int signal) {
    char why[64];
    std::snprintf(why, sizeof why, "%s received", SupervisorSignalName(signal));
    enden(RuntimeHeadless() ? "service stopped" : "program closed", why);
}

void reload() {
    SupervisorNotify("RELOADING=1");
    std::string changed, kept;
    char problem[512];
    auto group = [&](const char* name, bool didChange) {
        if (didChange) changed += std::string(changed.empty() ? "" : ",") + name;
        if (problem[0]) {
            std::fprintf(stderr, "pavro: reload: %s\n", problem);
            kept += std::string(kept.empty() ? "" : "; ") + "[" + name + "] kept: " + problem;
        }
    };
    group("alarm", watch_nachladen(problem, sizeof problem));
    group("mqtt", publish_nachladen(problem, sizeof problem));
    group("service", service_record_nachladen(problem, sizeof problem));
    group("modbus/metrics", plant_nachladen(problem, sizeof problem));
    std::string details = "changed=" + (changed.empty() ? std::string("none") : changed);
    if (!kept.empty()) details += " " + kept;
    feed_event("reload", details.c_str());
    SupervisorNotify("READY=1");
}

}  // namespace

void service_popup(const char* kind, const char* title, const char* text) {
    std::fprintf(stderr, "pavro: %s%s%s%s\n", title && *title ? title : "", title && *title ? ": " : "", text ? text : "",
                 std::strcmp(kind, "message") == 0 ? "" : " (answered No: nobody is at the screen)");
    std::string details = std::string("kind=") + kind + " title=" + (title ? title : "") + " text=" + (text ? text : "");
    feed_event("popup", details.c_str());
}

void service_starten() {
    SupervisorSignals(stop, reload);
    if (!SupervisorPresent()) return;
    feed_on_reading(status_reading);
    feed_on_alarm(status_alarm);
    SupervisorWatchdog();
    StartTicker(kStatusEvery, status_tick);
}

void service_ready() { SupervisorNotify("READY=1"); }

void service_stopping() {
    SupervisorNotify("STOPPING=1");
    service_record_enden();
}
