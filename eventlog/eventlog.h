// SPDX-License-Identifier: GPL-3.0-or-later
// The event log: pavro-events.log beside pavro.ini, one line per event,
// TIME<TAB>KIND<TAB>DETAILS, each appended with one write, so a crash or a kill never leaves
// half a line. TIME is local time in ISO 8601 with milliseconds and the UTC offset; KIND one
// lower-case word; DETAILS plain text with every control character, non-ASCII byte and
// backslash escaped (\x07, \\). Past 10 MB the log becomes pavro-events.1.log, the older ones
// moving up to pavro-events.5.log. Nothing is logged per reading.
#pragma once

#include "event_line.h"

#include <cstddef>
#include <string>

extern const char kEventFile[];  // "pavro-events.log"

constexpr long long kEventLogMax = 10LL * 1024 * 1024;  // [bytes] a log is rotated past this
constexpr int kEventLogsKept = 5;                       // older logs kept beside it
// The log's file name (n 0) and that of its n-th older one, "pavro-events.N.log".
std::string event_log_name(int n);

// The feed's listener: writes the event now. When the log cannot be written, pavro goes on;
// the next line that can be written is preceded by an "events-lost" line that says how many
// were lost and since when.
void event_log(const char* kind, const char* details);
// The chain's head: the lines of the chain so far and the last one's chain value; false while
// it is not known (no line written, or the log holds none that is chained).
bool event_chain_head(long long* count, std::string* head);
// A checkpoint: the event "checkpoint" with the chain's count and head (count=N head=HEX) to the
// feed, so a copy of the head reaches the broker and the service's journal.
void event_checkpoint();
// A checkpoint when an hour passed since the last (or since the first call).
void event_checkpoint_if_due();
// The log as a new process finds it: nothing lost, the chain read from the file at the next line.
void event_log_reset();
// Events lost since the log last took one (0 when none), and the local time of the first.
int events_lost(const char** since);
// "Event log…": the window of the log, newest first, that follows the file while it is open.
void event_log_menu(int menuBar, int menuItem, void* callbackData, int panel);
