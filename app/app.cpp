// SPDX-License-Identifier: GPL-3.0-or-later
#include "app.h"

#include "audit.h"
#include "config.h"
#include "eventlog.h"
#include "plant.h"
#include "publish.h"
#include "feed.h"
#include "handles.h"
#include "io.h"
#include "link.h"
#include "live.h"
#include "recorder.h"
#include "resume.h"
#include "ui.h"
#include "viewer.h"
#include "settings.h"
#include "watch.h"
#include "watch_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const char kMainTitle[] = "Kelto O2-Messung";

const char kSettingsFile[] = "pavro.ini";

static const char kSettingsWrite[] = " %d %f %d %d %f %f %f %f Lu_2002\n";
static const char kSettingsRead[] = "%s>%d%f%d%d%f%f%f%f";

static void start_event();
// What the start found of the files beside the program: one record, changed only here.
struct FilesBeside {
    std::string outOfRange;                   // pavro.ini's values out of range, said once the log listens
    char iniProblem[kMaxPathname + 96] = {};  // why pavro.ini cannot be written; "" when it can
    std::string noteShown;                    // what the main panel's note says of them
};
static FilesBeside beside;
static bool connect_at_start();
static int resume_mode();
static void settings_writable();
static bool settingsPath(char (&path)[kMaxPathname]);

constexpr double kCheckpointTick = 60.0;  // [s] how often an hourly checkpoint is looked for
constexpr double kAuditTick = 1.0;         // [s] how often a supervisor's idle time is looked at

void program_start() {
    unsigned long n = 0;
    const CallbackEntry* table = callback_table(&n);
    RegisterCallbacks(table, n);
    load_panels();
    setup();
    set_live_polling(false, kLiveNoPort);
    connect_listeners();
    settings_writable();
    start_event();
    watch_file_check();
    StartTicker(kCheckpointTick, event_checkpoint_if_due);
    audit_start();
    StartTicker(kAuditTick, audit_tick);
    watch_start();
    plant_start();
    recording_resume_mode(resume_mode());
    // Unattended: the remembered port confirmed as the operator's Connect would; headless
    // always, nobody being there to confirm it.
    if (RuntimeHeadless() || connect_at_start()) confirm_port(p4, P4_OK, EVENT_COMMIT, nullptr, 0, 0);
}

// [link] connect_at_start of pavro-watch.ini: true confirms the remembered port at start.
static bool connect_at_start() {
    IniEntry e[1] = {{"connect_at_start", "", false}};
    watch_file_group("link", e, 1);
    if (!e[0].found) return false;
    if (!std::strcmp(e[0].value, "true") || !std::strcmp(e[0].value, "1")) return true;
    if (std::strcmp(e[0].value, "false") && std::strcmp(e[0].value, "0"))
        std::fprintf(stderr, "pavro: pavro-watch.ini [link] connect_at_start: not true or false, false taken\n");
    return false;
}

// [recording] resume of pavro-watch.ini: offer (the default), always or never.
static int resume_mode() {
    IniEntry e[1] = {{"resume", "", false}};
    watch_file_group("recording", e, 1);
    if (!e[0].found || !std::strcmp(e[0].value, "offer")) return kResumeOffer;
    if (!std::strcmp(e[0].value, "always")) return kResumeAlways;
    if (!std::strcmp(e[0].value, "never")) return kResumeNever;
    std::fprintf(stderr, "pavro: pavro-watch.ini [recording] resume: not offer, always or never, offer taken\n");
    return kResumeOffer;
}

// ----- what cannot be written, on the main panel -------------------------------------------------


// The settings file and the event log, when either cannot be written: said on the main panel,
// not only in a log nobody can write.
static void disk_note() {
    const char* since = "";
    int lost = events_lost(&since);
    std::string text = beside.iniProblem;
    if (lost) {
        if (!text.empty()) text += "; ";
        text += "the event log cannot be written: " + std::to_string(lost) + " events lost since " + since;
    }
    if (text == beside.noteShown) return;
    beside.noteShown = text;
    SetCtrlAttribute(p1, P1_NOTE, ATTR_LABEL_TEXT, text.c_str());
    SetCtrlAttribute(p1, P1_NOTE, ATTR_VISIBLE, text.empty() ? 0 : 1);
}

// Whether the settings line can be kept at the close: known from the start.
static void settings_writable() {
    char path[kMaxPathname], reason[128];
    beside.iniProblem[0] = '\0';
    if (settingsPath(path) && !FileWritable(path, reason, sizeof reason))
        Fmt(beside.iniProblem, "%s cannot be written (%s): the settings will not be kept", kSettingsFile, reason);
    disk_note();
}

static void log_event(const char* kind, const char* details) {
    event_log(kind, details);
    disk_note();
}

void connect_listeners() {
    // The sampler's readings: the main panel shows the live ones, the recording core writes the
    // recording's; with somebody at the screen the chart and the recorder panel draw them.
    feed_on_reading(main_panel_take_reading);
    feed_on_reading(recording_take_reading);
    if (!RuntimeHeadless()) recorder_listen();
    feed_on_reading(watch_reading);
    feed_on_event(viewer_event);
    feed_on_event(watch_event);
    feed_on_event(log_event);
    feed_on_event(service_event);
    feed_on_reading(plant_take_reading);
    feed_on_alarm(plant_take_alarm);
    feed_on_event(plant_take_event);
    feed_on_check(plant_take_check);
    // MQTT, Modbus and the metrics read the plant's state: they hear a change once it took it.
    plant_listen({.reading = publish_reading, .alarm = publish_alarm, .event = publish_event});
    plant_listen({.changed = plant_outputs_changed});
    feed_after_reading(settings_until_known);
    // pavro-watch.ini's owners, in the order a reload asks them and its event names them.
    watch_file_owner("alarm", watch_reload);
    watch_file_owner("mqtt", publish_reload);
    watch_file_owner("service", service_record_reload);
    watch_file_owner("modbus/metrics", plant_reload);
    watch_file_owner("audit", audit_reload);
}

// Who started the program, where, with which version.
static void start_event() {
    char dir[kMaxPathname], user[64], host[64], details[kMaxPathname + 200];
    if (GetProjectDir(dir) != 0) dir[0] = '\0';
    GetUserAndHost(user, host);
    Fmt(details, "version=%s folder=%s user=%s host=%s", PAVRO_VERSION, dir, user, host);
    feed_event("start", details);
    if (!beside.outOfRange.empty()) {
        std::string said = std::string(kSettingsFile) + ": " + beside.outOfRange + " out of range: the default taken";
        std::fprintf(stderr, "pavro: %s\n", said.c_str());
        feed_event("settings-file", said.c_str());
    }
}

// The settings file's path, or false when the program's directory does not fit.
static bool settingsPath(char (&path)[kMaxPathname]) {
    char dir[kMaxPathname];
    return GetProjectDir(dir) == 0 && MakePathname(dir, kSettingsFile, path) == 0;
}

static const SettingsLine kDefaults = {1, 1.0, {1, 1}, {0.0, 10.0, 0.0, 10.0}};

// Each value within its range, or its default and named: an interval of 0 would sample as fast
// as the module answers, and be written back so.
static SettingsLine settings_checked(SettingsLine e) {
    beside.outOfRange.clear();
    auto refuse = [](const char* what, const std::string& value) {
        beside.outOfRange += (beside.outOfRange.empty() ? "" : ", ") + std::string(what) + " " + value;
    };
    if (e.port < 1 || e.port > kMaxPort) refuse("port", std::to_string(e.port)), e.port = kDefaults.port;
    if (!interval_valid(e.interval)) refuse("interval", std::to_string(e.interval)), e.interval = kDefaults.interval;
    for (int i = 0; i < 2; ++i)
        if (e.autoscale[i] != 0 && e.autoscale[i] != 1) refuse("autoscale", std::to_string(e.autoscale[i])), e.autoscale[i] = kDefaults.autoscale[i];
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(e.scale[i]) || std::fabs(e.scale[i]) > 1e300) refuse("scale", std::to_string(e.scale[i])), e.scale[i] = kDefaults.scale[i];
    return e;
}

// The settings file's record, or the defaults unless all eight values are read: the file is
// taken whole or not at all; a value out of its range takes its default.
static SettingsLine settings_read() {
    SettingsLine e = kDefaults;
    char path[kMaxPathname];
    int n = -1;
    if (settingsPath(path)) {
        int h = OpenFile(path, 1, 0, 1);
        if (h > 0) {
            n = ScanFile(h, kSettingsRead, &e.port, &e.interval, &e.autoscale[0], &e.autoscale[1], &e.scale[0], &e.scale[1],
                         &e.scale[2], &e.scale[3]);
            CloseFile(h);
        }
    }
    return n < 8 ? kDefaults : settings_checked(e);
}

void settings_line_read() {
    SettingsLine e = settings_read();
    link_start(e.port);
    recording_settings(e.interval, e.autoscale, e.scale);
}

void settings_line_write() {
    char name[kMaxPathname], line[256];
    if (!settingsPath(name)) return;
    const RecordingState& r = recording_state();
    const SettingsLine e = {link_state().port, r.interval, {r.autoscale[0], r.autoscale[1]},
                             {r.scale[0], r.scale[1], r.scale[2], r.scale[3]}};
    int n = Fmt(line, kSettingsWrite, e.port, e.interval, e.autoscale[0], e.autoscale[1], e.scale[0], e.scale[1], e.scale[2],
                e.scale[3]);
    // Written beside the file, on the device, then renamed over it (a link's target, the link
    // kept): a full disk or a power cut leaves the old line or the new one, never a truncated
    // file. Where nothing can be made beside it, or its owner could not be kept, in place.
    if (WriteFileDurably(name, line, static_cast<std::size_t>(n)) != 0) {
        char details[kMaxPathname + 160], reason[128];
        if (FileWritable(name, reason, sizeof reason)) Fmt(reason, "the write failed");
        Fmt(details, "file=%s reason=%s", name, reason);
        std::fprintf(stderr, "pavro: the settings could not be written to %s\n", name);
        feed_event("settings-write-failed", details);
    }
}

void program_end(const char* endedBy, const char* why) {
    service_stopping();
    recording_stops(endedBy);
    feed_event("end", why);
    // The chain's head as the log ends, a copy of it on the broker and in the journal.
    event_checkpoint();
    publish_stop();
    plant_stop();
    settings_line_write();
    std::fflush(nullptr);
    std::exit(0);
}

int main_panel_closed(int, int event, void*, int, int) {
    if (event == EVENT_CLOSE) program_end();
    return 0;
}

void program_reset() {
    beside = FilesBeside{};
    event_log_reset();
    audit_reset();
    publish_stop();
    plant_reset();
    plant_state_reset();
    feed_clear();
    watch_file_forget_owners();
    link_reset();
    live_reset();
    config_reset();
    recorder_reset();
}

void setup() {
    program_reset();
    settings_line_read();
    DisplayPanel(p1);
    SetPanelAttribute(p1, ATTR_TITLE, kMainTitle);
    layout_for_module(module_settings().typeCode);
    DisplayPanel(p4);
    SetCtrlVal(p4, P4_PORT, link_state().port);
}
