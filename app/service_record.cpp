// SPDX-License-Identifier: GPL-3.0-or-later
// [service] of pavro-watch.ini: the recording a service makes with nobody at the screen. Its
// file is named by a pattern of the local date and hour and the instance; when the name
// changes (midnight with %d) the recording goes on in the next file.
#include "app.h"

#include "feed.h"
#include "io.h"
#include "link.h"
#include "recording.h"
#include "settings.h"
#include "ui.h"
#include "watch_file.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct ServiceGroup {
    std::string record;    // the pattern, "" none
    double interval = 0;   // [s], 0: pavro.ini's
};

// The service's recording: one record, changed only by this file's functions.
struct ServiceRecording {
    ServiceGroup active;      // the pattern the running file was named by
    ServiceGroup pending;     // a reload's, taken with the next file
    std::string running;      // the name the running file was given
    bool recording = false;   // the service's recording was begun
    double iniInterval = -1;  // pavro.ini's interval, put back before the settings are written
};
ServiceRecording service;

// The pattern at local time `unixMs`: %Y %m %d %H, %i the instance (com<n> without one), %%.
// False with the reason when it holds another % or makes no file name.
bool expand(const std::string& pattern, long long unixMs, std::string* out, std::string* why) {
    char now[32];
    LocalTimeTextAt(unixMs, now, sizeof now, 2);  // "yyyy-MM-dd HH:mm:ss"
    const std::string t = now;
    std::string name = *InstanceName() ? std::string(InstanceName()) : "com" + std::to_string(link_state().port);
    out->clear();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            *out += pattern[i];
            continue;
        }
        char c = i + 1 < pattern.size() ? pattern[++i] : '\0';
        switch (c) {
        case 'Y': *out += t.substr(0, 4); break;
        case 'm': *out += t.substr(5, 2); break;
        case 'd': *out += t.substr(8, 2); break;
        case 'H': *out += t.substr(11, 2); break;
        case 'i': *out += name; break;
        case '%': *out += '%'; break;
        default:
            *why = std::string("%") + (c ? std::string(1, c) : std::string()) + " is no field of the pattern (%Y %m %d %H %i %%)";
            return false;
        }
    }
    if (out->empty() || out->back() == '/') {
        *why = "it makes no file name";
        return false;
    }
    if (out->front() != '/') {
        char dir[kMaxPathname], path[kMaxPathname];
        if (GetProjectDir(dir) != 0 || MakePathname(dir, out->c_str(), path) != 0) {
            *why = "the path is too long";
            return false;
        }
        *out = path;
    }
    if (out->size() >= kMaxPathname) {
        *why = "the path is too long";
        return false;
    }
    return true;
}

// The group read and checked: a key that is wrong is named in `problem` and the group is not
// taken. False when it is not.
bool read_group(ServiceGroup* g, std::string* problem) {
    *g = ServiceGroup{};
    problem->clear();
    IniEntry e[2] = {{"record", "", false}, {"interval", "", false}};
    if (watch_file_group("service", e, 2) == 1) return true;
    if (e[0].found) g->record = e[0].value;
    if (e[1].found && e[1].value[0]) {
        double v = 0;
        const char* end = e[1].value + std::strlen(e[1].value);
        auto [p, ec] = std::from_chars(e[1].value, end, v);
        if (ec != std::errc() || p != end || !interval_valid(v)) {
            *problem = std::string("[service] interval: ") + e[1].value + " is no interval from above 0 to 86400 s";
            return false;
        }
        g->interval = v;
    }
    if (!g->record.empty()) {
        std::string file, why;
        char reason[128];
        if (!expand(g->record, UnixTimeMs(), &file, &why)) {
            *problem = "[service] record: " + g->record + ": " + why;
            return false;
        }
        MakeFileFolder(file.c_str());
        if (!FileWritable(file.c_str(), reason, sizeof reason)) {
            *problem = "[service] record: " + file + " cannot be written (" + reason + ")";
            return false;
        }
    }
    return true;
}

void say(const std::string& problem) {
    std::fprintf(stderr, "pavro: %s: the service monitors without recording\n", problem.c_str());
    feed_event("service-settings", problem.c_str());
}

void use_interval(double interval) {
    if (!(interval > 0)) return;
    if (service.iniInterval < 0) service.iniInterval = recording_state().interval;
    const RecordingState& r = recording_state();
    recording_settings(interval, r.autoscale, r.scale);
}

// The recorder asks before each sample: the running file's name, or the next once the
// pattern's text has changed; a reload's pattern and interval are taken with that next file.
const char* namer() {
    std::string now, why;
    if (!expand(service.active.record, UnixTimeMs(), &now, &why) || now == service.running) return service.running.c_str();
    if (!service.pending.record.empty() && expand(service.pending.record, UnixTimeMs(), &now, &why)) {
        service.active = service.pending;
        use_interval(service.active.interval);
    } else {
        expand(service.active.record, UnixTimeMs(), &now, &why);
    }
    MakeFileFolder(now.c_str());
    service.running = now;
    return service.running.c_str();
}

void begin() {
    std::string file, why;
    if (!expand(service.active.record, UnixTimeMs(), &file, &why)) return say("[service] record: " + why);
    use_interval(service.active.interval);
    MakeFileFolder(file.c_str());
    service.running = file;
    recording_namer(namer);
    service.recording = true;
    record_to(file.c_str());
}

}  // namespace

void service_record_start() {
    std::string problem;
    if (!read_group(&service.active, &problem)) return say(problem);
    service.pending = service.active;
    if (!service.active.record.empty()) begin();
}

bool service_record_reload(char* problem, std::size_t size) {
    ServiceGroup g;
    std::string why;
    if (!read_group(&g, &why)) {
        std::snprintf(problem, size, "%s", why.c_str());
        return false;
    }
    if (size) problem[0] = '\0';
    bool changed = g.record != service.pending.record || g.interval != service.pending.interval;
    const bool intervalChanged = g.interval != service.pending.interval;
    service.pending = g;
    if (!RuntimeHeadless()) return changed;  // in the window the operator records
    // A new interval applies to the running recording at once; a new pattern with its next file.
    if (service.recording && intervalChanged) {
        service.active.interval = g.interval;
        if (g.interval > 0) {
            if (service.iniInterval < 0) service.iniInterval = recording_state().interval;
            recording_retime(g.interval);
        } else if (service.iniInterval > 0) {
            recording_retime(service.iniInterval);  // back to pavro.ini's
        }
    }
    if (changed && !service.recording && !g.record.empty() && ComPortConfigured(link_state().port)) {
        service.active = g;
        begin();
    }
    return changed;
}

void service_record_stop() {
    const RecordingState& r = recording_state();
    if (service.iniInterval >= 0) recording_settings(service.iniInterval, r.autoscale, r.scale);
}
