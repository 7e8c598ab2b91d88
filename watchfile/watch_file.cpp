// SPDX-License-Identifier: GPL-3.0-or-later
// pavro-watch.ini as a whole: its groups read and written for their owners, and every group and
// key it may hold, so a key or group pavro does not know (a typo, say) is named instead of being
// ignored without a word.
#include "watch_file.h"

#include "feed.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

const char kWatchFile[] = "pavro-watch.ini";

const char* const kAlarmKey[kAlarmKeys] = {"ppm_high", "ppm_low",    "mv_high",      "mv_low", "readings",
                                           "hysteresis", "latching", "no_reading_s", "sound"};

const char* const kMqttKey[kMqttKeys] = {"enabled",  "host",     "port",      "tls",    "ca_file",
                                         "cert_file", "key_file", "username", "password", "client_id",
                                         "prefix",    "qos",      "per_value"};

// True only when both the project folder is found and the file name joins it; `path` must hold
// kMaxPathname characters.
bool watch_file_path(char* path) {
    char dir[kMaxPathname];
    return GetProjectDir(dir) == 0 && MakePathname(dir, kWatchFile, path) == 0;
}

int watch_file_group(const char* group, IniEntry* entries, int count, const char* path) {
    char own[kMaxPathname];
    // A null or empty path means the program's own file; when that path cannot be built, the
    // answer is 1, the same as a missing file, so the owner keeps its defaults.
    if (!path || !*path) {
        if (!watch_file_path(own)) return 1;  // no place for the file: as if there were none
        path = own;
    }
    return IniReadGroup(path, group, entries, count);
}

int watch_file_write(const char* group, const IniEntry* entries, int count, bool privateFile) {
    char path[kMaxPathname];
    // -1 when the path cannot be built, before anything is written.
    if (!watch_file_path(path)) return -1;
    return IniWriteGroup(path, group, entries, count, privateFile);
}

namespace {

// The groups and their keys, as their owners read them.
std::vector<std::pair<std::string, std::vector<std::string>>> known_groups() {
    // Built afresh on each call; a group or key must be listed here, or watch_file_unknown reports
    // it.
    return {
        {"alarm", std::vector<std::string>(kAlarmKey, kAlarmKey + kAlarmKeys)},
        {"link", {"connect_at_start"}},
        {"recording", {"resume"}},
        {"mqtt", [] {
             std::vector<std::string> keys(kMqttKey, kMqttKey + kMqttKeys);
             // Accepted in [mqtt] but kept out of kMqttKey, so it is not among the kMqttKeys keys.
             keys.push_back("password_file");
             return keys;
         }()},
        {"service", {"record", "interval"}},
        {"modbus", {"enabled", "listen", "port", "word_order", "allow", "max_clients", "idle_timeout_s"}},
        {"metrics", {"textfile"}},
        {"audit", {"reason", "reasons", "supervisor_pin"}},
        {"report", {"page"}},
    };
}

}  // namespace

std::vector<std::string> watch_file_unknown(const char* path) {
    std::vector<std::string> said;
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    // A null path or a file IniGroups cannot list gives an empty answer, so nothing is reported.
    if (!path || IniGroups(path, &groups) != 0) return said;
    const auto known = known_groups();
    for (const auto& entry : groups) {
        const std::string& group = entry.first;
        const std::vector<std::string>& keys = entry.second;
        // Names are compared exactly: "[Alarm]" is reported as an unknown group, and its keys are
        // then not checked one by one.
        auto g = std::find_if(known.begin(), known.end(), [&group](const auto& k) { return k.first == group; });
        if (g == known.end()) {
            said.push_back("[" + group + "]: unknown group, ignored");
            continue;
        }
        for (const std::string& key : keys)
            if (std::find(g->second.begin(), g->second.end(), key) == g->second.end())
                said.push_back("[" + group + "] " + key + ": unknown key, ignored");
    }
    return said;
}

namespace {

struct Owner {
    // The pointer is kept, not copied, and becomes the label in the reload event's details.
    const char* groups;
    WatchFileReload reload;
};
constexpr int kMaxOwners = 8;
Owner owners[kMaxOwners];
int ownerCount = 0;

}  // namespace

bool watch_file_owner(const char* groups, WatchFileReload reload) {
    // The same reload function given twice counts once and keeps its first label; a null function
    // is refused.
    for (int i = 0; i < ownerCount; ++i)
        if (owners[i].reload == reload) return true;  // added once
    if (ownerCount == kMaxOwners || !reload) return false;
    owners[ownerCount++] = {groups, reload};
    return true;
}

// Only the count is reset; later additions overwrite the old slots.
void watch_file_forget_owners() { ownerCount = 0; }

void watch_file_reload() {
    // Unknown groups and keys come out first, as their own events, before the owners reload.
    watch_file_check();
    std::string changed, kept;
    char problem[512];
    for (int i = 0; i < ownerCount; ++i) {
        // Cleared for each owner so one owner's problem is not reported again under the next.
        problem[0] = '\0';
        const bool didChange = owners[i].reload(problem, sizeof problem);
        if (didChange) changed += std::string(changed.empty() ? "" : ",") + owners[i].groups;
        if (problem[0]) {
            std::fprintf(stderr, "pavro: reload: %s\n", problem);
            kept += std::string(kept.empty() ? "" : "; ") + "[" + owners[i].groups + "] kept: " + problem;
        }
    }
    // E.g. [alarm] changed and [modbus/metrics] was kept for a bad key: "changed=alarm
    // [modbus/metrics] kept: <problem>"; with no change and no problem, "changed=none".
    std::string details = "changed=" + (changed.empty() ? std::string("none") : changed);
    if (!kept.empty()) details += " " + kept;
    feed_event("reload", details.c_str());
}

void watch_file_check() {
    char path[kMaxPathname];
    // Nothing is reported when the path cannot be built.
    if (!watch_file_path(path)) return;
    for (const std::string& line : watch_file_unknown(path)) {
        std::fprintf(stderr, "pavro: pavro-watch.ini %s\n", line.c_str());
        feed_event("settings-unknown", line.c_str());
    }
}
