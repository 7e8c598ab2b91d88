// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes pavro-watch.ini as a whole: any file, then a write of each group pavro writes ([alarm],
// [mqtt]) with the values it read; every other group reads back exactly as before, so the
// dialogs' writes never change what an administrator provisioned elsewhere in the file.
#include "io.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Groups = std::map<std::string, std::map<std::string, std::string>>;

// Every group's keys and values as IniReadGroup hands them back; false when it cannot be read.
bool read_all(const char* path, Groups* out) {
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    if (IniGroups(path, &groups) != 0) return false;
    out->clear();
    for (const auto& [group, keys] : groups) {
        std::vector<IniEntry> e(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) e[i].key = keys[i].c_str();
        for (const std::string& k : keys)
            if (k.empty()) return false;  // no key pavro reads
        if (IniReadGroup(path, group.c_str(), e.data(), static_cast<int>(e.size())) != 0) return false;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (e[i].found) (*out)[group][keys[i]] = e[i].value;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Lines as a text editor writes them. A quote left open (a value Qt reads across line ends)
    // or a control character inside a line is a file the rewrite keeps line by line, not byte
    // by byte: not what this target holds.
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] == '"' || (data[i] < 0x20 && data[i] != '\n' && data[i] != '\t')) return 0;
    // In memory (tmpfs): every write is synced to its device, which costs nothing there.
    static const std::string path = "/dev/shm/pavro-fuzz-watch-" + std::to_string(getpid()) + ".ini";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Groups before;
    if (!read_all(path.c_str(), &before)) return 0;
    // The groups pavro itself writes: the limits dialog's and the publishing dialog's.
    for (const std::string group : {"alarm", "mqtt"}) {
        if (!before.count(group)) continue;
        const std::map<std::string, std::string> values = before[group];
        std::vector<IniEntry> e;
        for (const auto& [key, value] : values) {
            if (key.find('/') != std::string::npos) continue;
            IniEntry entry{};
            entry.key = key.c_str();
            std::snprintf(entry.value, sizeof entry.value, "%s", value.c_str());
            e.push_back(entry);
        }
        if (IniWriteGroup(path.c_str(), group.c_str(), e.data(), static_cast<int>(e.size())) != 0) continue;
        Groups after;
        // Garbage that a quote left open held in the old group's value may stand as lines of
        // their own now and read as no form at all: nothing of another group to compare.
        if (!read_all(path.c_str(), &after)) return 0;
        for (const auto& [other, kept] : before) {
            if (other == group || other == "General") continue;
            if (after[other] != kept) std::abort();  // another group changed
        }
        before = after;
    }
    return 0;
}
