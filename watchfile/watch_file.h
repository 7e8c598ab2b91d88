// SPDX-License-Identifier: GPL-3.0-or-later
// pavro-watch.ini, beside pavro.ini: its one reader and writer. Every group an owner uses
// (the watch's [alarm], publishing's [mqtt], the plant's [modbus] and [metrics], the service's
// [service], [link] and [recording], the report's [report]) is read here into the owner's entries, and every group and
// key pavro knows is listed here, so one it does not know (a typo, say) is named.
#pragma once

#include "io.h"

#include <cstddef>
#include <string>
#include <vector>

extern const char kWatchFile[];  // "pavro-watch.ini"

// The [alarm] and [mqtt] groups' keys, in the file's order.
constexpr int kAlarmKeys = 9;
extern const char* const kAlarmKey[kAlarmKeys];  // ppm_high ... sound
constexpr int kMqttKeys = 13;
extern const char* const kMqttKey[kMqttKeys];  // enabled ... per_value; password_file beside them

// The file's path, false when the program's folder does not fit.
bool watch_file_path(char* path);

// The entries of `group` as the file holds it now (IniReadGroup's answer: 0 read, 1 no file,
// negative not all readable). `path` another file of the same form ("" or null: the program's).
int watch_file_group(const char* group, IniEntry* entries, int count, const char* path = nullptr);
// The group written whole (0 on success); a password's group written as a private file.
int watch_file_write(const char* group, const IniEntry* entries, int count, bool privateFile = false);

// What the file at `path` holds that pavro does not know: "[group]: unknown group, ignored",
// "[group] key: unknown key, ignored".
std::vector<std::string> watch_file_unknown(const char* path);
// The program's file checked: each unknown group or key on stderr and as a settings-unknown event.
void watch_file_check();

// An owner's reload of its groups: true when what is in force changed; a group with a wrong key
// keeps what is in force and `problem` names it ("" when none).
using WatchFileReload = bool (*)(char* problem, std::size_t size);
// Adds the owner of `groups` ("alarm", "modbus/metrics": as the reload event names them); the
// reload asks the owners in the order they were added. False when no place is left.
bool watch_file_owner(const char* groups, WatchFileReload reload);
// The file read again as a whole (a reload): checked, every owner's groups handed to it, and one
// "reload" event saying which changed and which were kept with why. Forgets no owner.
void watch_file_reload();
// Forgets every owner (a new start).
void watch_file_forget_owners();
