// SPDX-License-Identifier: GPL-3.0-or-later
// pavro-watch.ini as a whole: every group and key it may hold, so a key or group pavro does not
// know (a typo, say) is named instead of being ignored without a word.
#include "app.h"

#include "feed.h"
#include "io.h"
#include "publish.h"
#include "settings.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The groups and their keys, as their owners read them.
std::vector<std::pair<std::string, std::vector<std::string>>> known_groups() {
    return {
        {"alarm", std::vector<std::string>(kAlarmKey, kAlarmKey + kAlarmKeys)},
        {"link", {"connect_at_start"}},
        {"recording", {"resume"}},
        {"mqtt", [] {
             std::vector<std::string> keys(kMqttKey, kMqttKey + kMqttKeys);
             keys.push_back("password_file");
             return keys;
         }()},
        {"service", {"record", "interval"}},
        {"modbus", {"enabled", "listen", "port", "word_order", "allow", "max_clients", "idle_timeout_s"}},
        {"metrics", {"textfile"}},
    };
}

}  // namespace

std::vector<std::string> watch_file_unknown(const char* path) {
    std::vector<std::string> said;
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    if (!path || IniGroups(path, &groups) != 0) return said;
    const auto known = known_groups();
    for (const auto& entry : groups) {
        const std::string& group = entry.first;
        const std::vector<std::string>& keys = entry.second;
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

void watch_file_check() {
    char path[kMaxPathname];
    if (!watch_settings_path(path)) return;
    for (const std::string& line : watch_file_unknown(path)) {
        std::fprintf(stderr, "pavro: pavro-watch.ini %s\n", line.c_str());
        feed_event("settings-unknown", line.c_str());
    }
}
