// SPDX-License-Identifier: GPL-3.0-or-later
#include "eventlog.h"

#include "feed.h"
#include "io.h"
#include "ui.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

const char kEventFile[] = "pavro-events.log";

namespace {

// The log as this process writes it: one record.
struct LogState {
    int lost = 0;               // events that did not reach the log since it last took one
    char lostSince[40] = "";    // local time of the first of them
    bool chained = false;       // the chain's head is known: the next line follows it
    std::string head;           // the chain value of the log's last line
    long long count = 0;        // lines of the chain so far
    long long leftSize = -1;    // the log's size after this process's last line
    std::string synced;         // the log kept synced
    double checkpointAt = -1;   // Timer() of the last checkpoint
};
LogState state;

constexpr double kCheckpointEvery = 3600.0;  // [s]

}  // namespace

std::string event_log_name(int n) { return n == 0 ? kEventFile : "pavro-events." + std::to_string(n) + ".log"; }

namespace {

// The log's path and that of its n-th older one.
bool log_path(int n, char* path) {
    char dir[kMaxPathname];
    if (GetProjectDir(dir) != 0) return false;
    return MakePathname(dir, event_log_name(n).c_str(), path) == 0;
}

// Past the size, each log moves one place up; the oldest goes. True when it did.
bool rotate(const char* path, std::size_t adding) {
    long long size = 0;
    if (!GetFileInfo(path, &size) || size + static_cast<long long>(adding) <= kEventLogMax) return false;
    char from[kMaxPathname], to[kMaxPathname];
    for (int n = kEventLogsKept - 1; n >= 0; --n)
        if (log_path(n, from) && log_path(n + 1, to) && GetFileInfo(from, &size)) RenameFile(from, to);
    return true;
}

// The chain's head and count taken from the log at `path` as it stands: known when its last line
// is chained and the lines since the chain's start or its last checkpoint are all chained.
// Returns why not, nullptr when known.
const char* chain_from_file(const char* path) {
    state.chained = false;
    state.leftSize = -1;
    std::string head, rest;
    long long count = -1, size = 0;
    const bool read = ReadFileLines(
        path,
        [&](std::string_view line) {
            size += static_cast<long long>(line.size()) + 1;
            std::string_view text, value;
            if (!chain_split(line, &text, &value)) {
                count = -1;
                return;
            }
            const std::string whole = std::string(line) + '\n';
            char t[64], k[64];
            static char d[8192];
            if (event_parse(whole.data(), whole.size(), t, sizeof t, k, sizeof k, d, sizeof d) &&
                (!std::strcmp(k, "audit-start") || !std::strcmp(k, "checkpoint"))) {
                const long long before = std::strcmp(k, "audit-start") ? event_whole(event_detail(d, "count")) : 0;
                count = before >= 0 ? before : -1;
            }
            if (count >= 0) ++count;
            head.assign(value);
        },
        &rest);
    if (!read) return "pavro-events.log cannot be read";
    if (!rest.empty()) return "the log's last line is cut short";
    if (head.empty()) return size ? "the log holds no chained line" : nullptr;
    if (count < 0) return "the log's last lines hold no chain";
    state.chained = true;
    state.head = head;
    state.count = count;
    state.leftSize = size;
    return nullptr;
}

// One line with its chain detail appended; the chain goes on only when it was written.
bool append_chained(const char* path, const char* time, const char* kind, const char* details) {
    static char text[8192];
    std::size_t n = event_line(text, sizeof text, time, kind, details);
    if (n == 0) n = event_line(text, sizeof text, time, kind, "(details too long)");
    const std::string_view body(text, n - 1);  // without the line end
    const std::string value = chain_next(state.head, body);
    const std::string line = chained_line(body, value);
    long long before = 0;
    if (!GetFileInfo(path, &before)) before = 0;
    if (AppendFileWhole(path, line.data(), line.size()) != 0) return false;
    state.head = value;
    ++state.count;
    state.leftSize = before + static_cast<long long>(line.size());
    // On the device within a second of each event, whatever log is at the path then.
    if (state.synced != path) {
        if (!state.synced.empty()) StopFileSynced(state.synced.c_str());
        state.synced = path;
        KeepFileSynced(path);
    }
    return true;
}

// The chain picked up where the log left it, or begun anew with an audit-start line; a new log
// after a rotation first says where the chain stands. False when nothing could be written.
bool chain_ready(const char* path, const char* time, std::size_t adding) {
    long long size = 0;
    const bool there = GetFileInfo(path, &size);
    // Another writer (or a hand) changed the log since this process's last line: read it again.
    if (!there || size != state.leftSize) state.chained = false;
    const char* why = "pavro-events.log was not there";
    if (there && !state.chained) why = chain_from_file(path);
    if (!why) why = "the log was empty";
    const bool wasChained = state.chained;
    if (!rotate(path, adding + 200)) {
        if (state.chained) return true;
    } else if (wasChained) {
        char details[160];
        std::snprintf(details, sizeof details, "count=%lld head=%s", state.count, state.head.c_str());
        return append_chained(path, time, "checkpoint", details);
    }
    state.head = kChainStart;
    state.count = 0;
    char details[160];
    std::snprintf(details, sizeof details, "reason=%s", why);
    state.chained = append_chained(path, time, "audit-start", details);
    return state.chained;
}

void lose(const char* time) {
    if (state.lost++ == 0) std::snprintf(state.lostSince, sizeof state.lostSince, "%s", time);
}

}  // namespace

void event_log(const char* kind, const char* details) {
    char time[40], path[kMaxPathname];
    long long at = feed_event_time();  // the moment the feed gave the event, shared by its listeners
    if (at > 0)
        LocalTimeTextAt(at, time, sizeof time, 1);
    else
        LocalTimeText(time, sizeof time, 1);
    if (!log_path(0, path)) return;
    if (!chain_ready(path, time, std::strlen(details ? details : "") * 4 + 200)) return lose(time);
    if (state.lost > 0) {
        char note[160];
        std::snprintf(note, sizeof note, "%d events lost since %s: the log could not be written", state.lost,
                      state.lostSince);
        if (!append_chained(path, time, "events-lost", note)) return lose(time);
        state.lost = 0;
    }
    if (!append_chained(path, time, kind, details)) lose(time);
}

int events_lost(const char** since) {
    if (since) *since = state.lost ? state.lostSince : "";
    return state.lost;
}

bool event_chain_head(long long* count, std::string* head) {
    if (!state.chained) return false;
    *count = state.count;
    *head = state.head;
    return true;
}

void event_checkpoint() {
    state.checkpointAt = Timer();
    char path[kMaxPathname];
    // The head as the log holds it now, even before this process wrote a line.
    if (!state.chained && log_path(0, path)) chain_from_file(path);
    if (!state.chained) return;
    char details[160];
    std::snprintf(details, sizeof details, "count=%lld head=%s", state.count, state.head.c_str());
    feed_event("checkpoint", details);
}

void event_checkpoint_if_due() {
    if (state.checkpointAt < 0) state.checkpointAt = Timer();
    if (Timer() - state.checkpointAt >= kCheckpointEvery) event_checkpoint();
}

void event_log_reset() { state = LogState{}; }

// ----- the Event log window ----------------------------------------------------------------------

namespace {

long long shownUpTo = 0;  // bytes of the log the window has shown
long long shownRows = 0;
bool fresh = true;        // the window asks for the first time: everything anew

// The rows of the log's whole lines from `shownUpTo` on; true when they replace all shown (the
// window opened, or the log was rotated or cut).
bool log_rows(std::vector<LogRow>* rows, std::string* status) {
    char path[kMaxPathname];
    long long size = 0;
    bool reset = fresh;
    fresh = false;
    if (log_path(0, path) && GetFileInfo(path, &size) && size < shownUpTo) reset = true;
    if (reset) shownUpTo = shownRows = 0;
    int file = size > shownUpTo ? OpenFile(path, 1, 2, 0) : -1;
    if (file > 0 && SetFilePtr(file, shownUpTo, 0) == shownUpTo) {
        std::string pending;
        for (;;) {
            std::size_t available = 0;
            const char* p = PeekFile(file, 4096, &available);
            if (!p || available == 0) break;
            pending.append(p, available);
            SkipFile(file, available);
            std::size_t at = 0;
            for (std::size_t nl; (nl = pending.find('\n', at)) != std::string::npos; at = nl + 1) {
                std::string line = pending.substr(at, nl - at);
                std::size_t t1 = line.find('\t'), t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
                char t[64], k[64], d[8192];
                std::string whole = line + '\n';
                // Shown as written: what was escaped stays escaped.
                if (t2 != std::string::npos && event_parse(whole.data(), whole.size(), t, sizeof t, k, sizeof k, d, sizeof d))
                    rows->push_back({{line.substr(0, t1), line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1)}});
                else
                    rows->push_back({{"", "unreadable", line}});
                shownUpTo += static_cast<long long>(nl - at + 1);
                ++shownRows;
            }
            pending.erase(0, at);
        }
    }
    if (file > 0) CloseFile(file);
    const char* since = "";
    int missing = events_lost(&since);
    *status = std::to_string(shownRows) + " events in " + path;
    if (missing)
        *status += "; the log cannot be written: " + std::to_string(missing) + " events lost since " + since;
    return reset;
}

}  // namespace

void event_log_menu(int, int, void*, int) {
    static const char* const headers[kLogColumns] = {"Time", "Kind", "Details"};
    fresh = true;
    ShowLogWindow("Event log", headers, log_rows);
}
