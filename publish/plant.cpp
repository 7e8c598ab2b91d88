// SPDX-License-Identifier: GPL-3.0-or-later
// The Modbus server and the metrics file, started, fed from the plant's state and ended;
// [modbus] and [metrics] read and checked.
#include "plant.h"

#include "config.h"
#include "ini_values.h"
#include "io.h"
#include "link.h"
#include "metrics.h"
#include "plant_state.h"
#include "modbus_server.h"
#include "settings.h"
#include "watch_file.h"
#include "ui.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

constexpr double kTick = 1.0;          // [s] the metrics file at most this often
// At the 1 s tick, 30 ticks make the 30 s of the failure message.
constexpr int kRetryTicks = 30;        // [ticks] between tries of a server that could not listen
// 3600000 ms is one hour.
constexpr long long kNoticeEvery = 3600000;  // [ms] one event of a kind an address
constexpr int kNoticesAnHour = 60;           // events of the server's notices in an hour, at most
// The metrics' families, made once.
struct Families {
    // Handles returned by MetricsGauge and MetricsCounter, passed back to MetricsSet.
    int reading, valid, age, total, linkUp, ne107, alarm, unack, recording, aux, clients, errors, info;
};

// The server's and the metrics file's state: one record, changed only by this file's functions.
struct Outputs {
    PlantSettings settings;      // [modbus] and [metrics] in force
    bool started = false;        // plant_start ran and plant_stop did not
    bool metricsDirty = false;   // the state changed since the metrics file was last handed over
    std::string metricsProblem;  // said once until a write succeeds
    std::string serverProblem;   // said once until the server listens
    int retryIn = 0;             // [ticks] until a server that could not listen is tried again
    std::map<std::string, long long> noticedAt;  // kind and address: when last logged [UnixTimeMs]
    std::vector<long long> noticesLogged;        // the last hour's logged notices [UnixTimeMs]
    Families fam{};
    bool familiesMade = false;
    // -1 is none of the four states the pavro_status_ne107 help lists, so the first comparison in
    // plant_tick differs.
    int ne107Told = -1;          // the NE 107 state the image and the metrics have
};
// The one instance; plant_reset replaces it with a fresh record.
Outputs out;

// The "monitor" label of every series: the instance name, or "com" and the port, e.g. "com4".
std::string monitor() {
    return *InstanceName() ? std::string(InstanceName()) : "com" + std::to_string(link_state().port);
}

// Each message goes both to stderr and to the event feed.
void say(const char* kind, const std::string& text) {
    std::fprintf(stderr, "pavro: %s\n", text.c_str());
    feed_event(kind, text.c_str());
}

void make_families() {
    // familiesMade is cleared by plant_reset, after MetricsClear, so the families are made again.
    if (out.familiesMade) return;
    out.familiesMade = true;
    out.fam.reading = MetricsGauge("pavro_reading", "The main reading in its unit; NaN while there is no valid reading.");
    out.fam.valid = MetricsGauge("pavro_reading_valid", "1 while the latest main reading is valid.");
    out.fam.age = MetricsGauge("pavro_reading_age_seconds", "Seconds since the last valid reading.");
    out.fam.total = MetricsCounter("pavro_readings_total", "Valid main readings since the start.");
    out.fam.linkUp = MetricsGauge("pavro_link_up", "1 while the module answers.");
    out.fam.ne107 = MetricsGauge("pavro_status_ne107",
                             "NAMUR NE 107: 0 good, 1 failure, 2 function check, 3 out of spec.");
    out.fam.alarm = MetricsGauge("pavro_alarm", "1 while the alarm of this kind is raised.");
    out.fam.unack = MetricsGauge("pavro_alarm_unacknowledged", "1 while an alarm is not yet acknowledged.");
    out.fam.recording = MetricsGauge("pavro_recording", "1 while a recording runs.");
    out.fam.aux = MetricsGauge("pavro_aux", "The auxiliary values as the main panel shows them.");
    out.fam.clients = MetricsGauge("pavro_modbus_clients", "Modbus TCP clients connected.");
    out.fam.errors = MetricsCounter("pavro_modbus_errors_total", "Modbus requests answered with an exception.");
    out.fam.info = MetricsGauge("pavro_info", "1, with the program's version, the module type and the port.");
}

// The metrics set from the state; written by the ticker.
void metrics_set() {
    // Without a textfile, nothing is set and metricsDirty stays as it was.
    if (out.settings.textfile.empty()) return;
    make_families();
    const PlantState& state = plant_state();
    const std::string m = monitor();
    const bool valid = state.valid;
    MetricsSet(out.fam.reading, {{"monitor", m}, {"unit", state.unit == kFeedUnknown ? "" : unit_name(state.unit)}},
               valid ? state.value : std::nan(""), true);
    MetricsSet(out.fam.valid, {{"monitor", m}}, valid ? 1 : 0);
    MetricsSet(out.fam.age, {{"monitor", m}},
               state.lastValidMs < 0 ? std::nan("") : static_cast<double>(ModbusNowMs() - state.lastValidMs) / 1000.0);
    MetricsSet(out.fam.total, {{"monitor", m}}, static_cast<double>(state.readings));
    MetricsSet(out.fam.linkUp, {{"monitor", m}}, state.linkDown ? 0 : 1);
    MetricsSet(out.fam.ne107, {{"monitor", m}}, plant_ne107());
    // Each alarm kind is its own series, at 1 or 0.
    MetricsSet(out.fam.alarm, {{"monitor", m}, {"kind", "high"}}, state.limitAlarm == kAlarmHigh);
    MetricsSet(out.fam.alarm, {{"monitor", m}, {"kind", "low"}}, state.limitAlarm == kAlarmLow);
    MetricsSet(out.fam.alarm, {{"monitor", m}, {"kind", "no_reading"}}, state.noReadingAlarm);
    MetricsSet(out.fam.unack, {{"monitor", m}}, plant_unacknowledged(state));
    MetricsSet(out.fam.recording, {{"monitor", m}}, state.recording);
    static const char* const kAux[] = {"u1", "u3", "u5", "u6"};
    // Four series, one per name in kAux, indexed alike into state.aux.
    for (int i = 0; i < 4; ++i) MetricsSet(out.fam.aux, {{"monitor", m}, {"name", kAux[i]}}, state.aux[i]);
    MetricsSet(out.fam.clients, {{"monitor", m}}, ModbusClients());
    MetricsSet(out.fam.errors, {{"monitor", m}}, static_cast<double>(ModbusErrors()));
    char port[16];
    std::snprintf(port, sizeof port, "com%d", link_state().port);
    // The value is always 1; the facts travel in the labels.
    MetricsSet(out.fam.info,
               {{"monitor", m}, {"version", PAVRO_VERSION}, {"module_type", std::to_string(module_settings().typeCode)}, {"port", port}}, 1,
               true);
    // Makes the next tick hand the file to the writer.
    out.metricsDirty = true;
}


// What changed reaches the server's image at once and the metrics at the next tick.
void outputs_changed() {
    const PlantState& state = plant_state();
    // Recorded first, so that plant_tick does not call this again for the same state.
    out.ne107Told = plant_ne107();
    if (ModbusRunning()) {
        ModbusImage image;
        // The word order follows [modbus] word_order, so a change to it alone reaches clients
        // here.
        image.registers = plant_registers(out.settings.highFirst);
        image.inputs = plant_inputs();
        image.ageAddress = 5;
        image.ageFromMs = state.lastValidMs;
        ModbusPublish(image);
    }
    metrics_set();
}

// The server's notices in the event log: once an hour a kind and address, at most 60 an hour
// in all, so no client can fill the log; what is remembered is pruned after an hour.
void noticed(const char* kind, const char* address, const char* why) {
    // First prunes both records of anything an hour old. A kind and address seen within the hour
    // is skipped, and so is any notice once 60 were logged in the last hour. The cap slides: the
    // 61st distinct address within an hour is dropped until the oldest entry ages out.
    const long long now = UnixTimeMs();
    for (auto it = out.noticedAt.begin(); it != out.noticedAt.end();)
        it = now - it->second >= kNoticeEvery ? out.noticedAt.erase(it) : std::next(it);
    std::erase_if(out.noticesLogged, [now](long long at) { return now - at >= kNoticeEvery; });
    const std::string key = std::string(kind) + " " + address;
    if (out.noticedAt.count(key) || static_cast<int>(out.noticesLogged.size()) >= kNoticesAnHour) return;
    out.noticedAt[key] = now;
    out.noticesLogged.push_back(now);
    feed_event(kind, (std::string("address=") + address + " why=" + why).c_str());
}

void server_start() {
    // Does nothing while the server is disabled, closed by bad settings, or already running.
    if (!out.settings.modbus || out.settings.closed || ModbusRunning()) return;
    ModbusOptions o;
    o.listen = out.settings.listen;
    o.port = out.settings.port;
    o.allow = out.settings.allow;
    o.maxClients = out.settings.maxClients;
    o.idleTimeout = out.settings.idleTimeout;
    std::string why;
    if (ModbusStart(o, &why, noticed)) {
        out.serverProblem.clear();
        feed_event("modbus-started", ("listen=" + out.settings.listen + " port=" + std::to_string(out.settings.port)).c_str());
        // Gives the new server the current image at once.
        outputs_changed();
        return;
    }
    // plant_tick counts this down by one per tick.
    out.retryIn = kRetryTicks;
    std::string text = "the Modbus server cannot listen on " + out.settings.listen + ":" + std::to_string(out.settings.port) +
                       " (" + why + "): pavro goes on without it and tries again every 30 s";
    // An identical failure every 30 s is said only once; a new reason is said again.
    if (text != out.serverProblem) say("modbus-failed", text);
    out.serverProblem = text;
}



void apply(const PlantSettings& s) {
    // highFirst and textfile are left out, since neither needs the server restarted.
    bool serverChanged = s.modbus != out.settings.modbus || s.listen != out.settings.listen || s.port != out.settings.port ||
                         s.allow != out.settings.allow || s.maxClients != out.settings.maxClients ||
                         s.idleTimeout != out.settings.idleTimeout || s.closed != out.settings.closed;
    // A changed textfile stops the metrics writer. The old file is removed only if pavro wrote it,
    // and the new one is handed over from the next tick.
    if (!out.settings.textfile.empty() && s.textfile != out.settings.textfile) {
        MetricsStop();
        if (MetricsWroteTo(out.settings.textfile)) std::remove(out.settings.textfile.c_str());
    }
    // Stored before server_start, which reads out.settings.
    out.settings = s;
    if (serverChanged) {
        ModbusStop();
        // Cleared so that a failure under the new settings is said even if its text matches the
        // last one.
        out.serverProblem.clear();
        server_start();
    }
    outputs_changed();
}

}  // namespace

void plant_outputs_changed() { outputs_changed(); }

// A null path reads nothing and returns the defaults. Bad numbers and flags fall back to their
// defaults. A bad listen or allow instead sets `closed`, so a wider default is never served. A
// group that cannot be read also closes the server, though any entries found are still checked.
PlantSettings plant_settings_read(const char* path, std::string* problem) {
    PlantSettings s;
    problem->clear();
    IniEntry m[7] = {{"enabled", "", false},     {"listen", "", false}, {"port", "", false},
                     {"word_order", "", false},  {"allow", "", false},  {"max_clients", "", false},
                     {"idle_timeout_s", "", false}};
    IniEntry t[1] = {{"textfile", "", false}};
    std::string wrong, closing;
    auto bad = [&](const char* group, const char* key) {
        wrong += (wrong.empty() ? "" : ", ") + std::string("[") + group + "] " + key;
    };
    auto close = [&](const char* key, const char* value) {
        s.closed = true;
        closing += (closing.empty() ? "" : "; ") + std::string("[modbus] ") + key + ": " + value +
                   " is no address" + (std::strcmp(key, "allow") ? "" : " or range");
    };
    int read = path ? watch_file_group("modbus", m, 7, path) : 1;
    if (read < 0) {
        s.closed = true;  // what the server may serve cannot be known
        closing = "[modbus] cannot be read";
    }
    // A result of 1 skips the group, leaving the defaults untouched.
    if (read != 1) {
        if (m[0].found && !ini_flag(m[0].value, &s.modbus)) bad("modbus", "enabled");
        if (m[1].found && m[1].value[0]) {
            std::vector<std::string> one = {m[1].value};
            if (ModbusAllowProblem(one).empty() && std::string(m[1].value).find('/') == std::string::npos)
                s.listen = m[1].value;
            else
                close("listen", m[1].value);
        }
        if (m[2].found && !ini_whole(m[2].value, 1, 65535, &s.port)) bad("modbus", "port");
        if (m[3].found) {
            // "low_first" clears highFirst, "high_first" keeps the default, and anything else is
            // named as bad.
            if (!std::strcmp(m[3].value, "low_first"))
                s.highFirst = false;
            else if (std::strcmp(m[3].value, "high_first") != 0)
                bad("modbus", "word_order");
        }
        if (m[4].found && m[4].value[0]) {
            std::vector<std::string> list;
            for (const char* p = m[4].value; *p;) {
                const char* comma = std::strchr(p, ',');
                std::string item(p, comma ? static_cast<std::size_t>(comma - p) : std::strlen(p));
                while (!item.empty() && item.front() == ' ') item.erase(0, 1);
                while (!item.empty() && item.back() == ' ') item.pop_back();
                if (!item.empty()) list.push_back(item);
                p = comma ? comma + 1 : p + std::strlen(p);
            }
            // One bad entry refuses the whole list, and the entry returned is named in the closing
            // message.
            std::string entry = ModbusAllowProblem(list);
            if (entry.empty())
                s.allow = list;
            else
                close("allow", entry.c_str());
        }
        if (m[5].found && !ini_whole(m[5].value, 1, 256, &s.maxClients)) bad("modbus", "max_clients");
        // From 0 up to 86400 s, one day.
        if (m[6].found && !ini_whole(m[6].value, 0, 86400, &s.idleTimeout)) bad("modbus", "idle_timeout_s");
    }
    if (path && watch_file_group("metrics", t, 1, path) != 1 && t[0].found && t[0].value[0]) {
        char file[kMaxPathname];
        const std::string given = t[0].value;
        // At least one character must come before ".prom", so "a.prom", six characters, is the
        // shortest accepted name.
        if (given.size() < 6 || given.compare(given.size() - 5, 5, ".prom") != 0)
            bad("metrics", "textfile (a name ending in .prom)");
        else if (ProgramFolderPath(given.c_str(), file) != 0)
            bad("metrics", "textfile (too long)");
        else
            s.textfile = file;
    }
    if (!wrong.empty()) *problem = wrong + ": not usable, the default taken";
    // Both parts are joined with "; " when both are present.
    if (s.closed)
        *problem += (problem->empty() ? "" : "; ") + closing + ": the Modbus server serves nobody until it is mended";
    return s;
}

void plant_start() {
    char path[kMaxPathname];
    std::string problem;
    PlantSettings s = plant_settings_read(watch_file_path(path) ? path : nullptr, &problem);
    if (!problem.empty()) say("plant-settings", "pavro-watch.ini " + problem);
    // Counts 127.* and ::1 as loopback; only a listen elsewhere with no allow list draws the
    // warning.
    const bool loopback = s.listen.rfind("127.", 0) == 0 || s.listen == "::1";
    if (s.modbus && !s.closed && !loopback && s.allow.empty())
        say("settings-warning", "warning: [modbus] listen=" + s.listen +
                                    " with no allow list: every client that reaches it reads the map (set allow)");
    out.started = true;
    static bool ticking = false;
    // Static, so the ticker is started once per process, and it survives plant_reset. A failed
    // start is tried again on the next plant_start.
    if (!ticking) ticking = StartTicker(kTick, plant_tick) == 0;
    apply(s);
}

void plant_stop() {
    // The ticker keeps running; plant_tick returns at once while `started` is false.
    out.started = false;
    ModbusStop();
    MetricsStop();
    // Only a file pavro wrote: a mistaken textfile= names someone else's.
    if (MetricsWroteTo(out.settings.textfile)) std::remove(out.settings.textfile.c_str());
}

// Returns whether new settings were applied; `problem` always receives the read's message. Any
// other problem changes nothing and returns false.
bool plant_reload(char* problem, std::size_t size) {
    char path[kMaxPathname];
    std::string why;
    PlantSettings s = plant_settings_read(watch_file_path(path) ? path : nullptr, &why);
    std::snprintf(problem, size, "%s", why.c_str());
    // The closed copy of the current settings is applied, not `s`, so the server stops serving
    // rather than falling back to defaults.
    if (s.closed && s.modbus && !out.settings.closed) {
        // A wrong listen or allow closes the server at once: never the old list by default.
        say("plant-settings", "pavro-watch.ini " + why);
        PlantSettings closed = out.settings;
        closed.closed = true;
        apply(closed);
        return true;
    }
    if (!why.empty()) return false;
    // Unlike apply's test, this comparison includes highFirst and textfile, since either needs new
    // output.
    bool differs = s.modbus != out.settings.modbus || s.listen != out.settings.listen || s.port != out.settings.port ||
                   s.highFirst != out.settings.highFirst || s.allow != out.settings.allow ||
                   s.maxClients != out.settings.maxClients || s.idleTimeout != out.settings.idleTimeout ||
                   s.closed != out.settings.closed || s.textfile != out.settings.textfile;
    if (differs) apply(s);
    return differs;
}

void plant_tick() {
    if (!out.started) return;
    // Catches NE 107 changes that come from time alone, with no new state.
    if (plant_ne107() != out.ne107Told) outputs_changed();  // a reading grew too old
    // While closed, server_start returns at once, so no server starts until a reload opens it.
    if (out.settings.modbus && !ModbusRunning() && --out.retryIn <= 0) server_start();
    if (out.settings.textfile.empty()) return;
    // Runs every tick so the age series keeps moving.
    metrics_set();  // the age goes on
    // The writing thread's last word, said once a problem; the file asked anew.
    std::string why = MetricsProblem();
    // An empty result clears the remembered problem, so the same fault is said again if it comes
    // back.
    if (why.empty()) {
        out.metricsProblem.clear();
    } else if (why != out.metricsProblem) {
        out.metricsProblem = why;
        say("metrics-failed", "the metrics file cannot be written (" + why + "): tried again each second");
    }
    if (!out.metricsDirty) return;
    MetricsWriteSoon(out.settings.textfile);
    out.metricsDirty = false;
}

// Stops everything, clears the metrics, and returns every field of `out` to its initial value.
void plant_reset() {
    plant_stop();
    MetricsClear();
    out = Outputs{};
}
