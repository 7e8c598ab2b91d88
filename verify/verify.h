// SPDX-License-Identifier: GPL-3.0-or-later
// pavro-verify's checks: the event log's chain across its files, a recording against the seal
// in its info. Each says in plain sentences what it found; the first problem is named by its
// file and line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum Verdict { kIntact = 0, kChanged = 1, kUnreadable = 2 };

// A copy of the chain's head kept elsewhere: its line count and chain value.
struct Checkpoint {
    long long count = -1;  // -1: none given
    std::string head;
};
// "COUNT:HEX" read; false when it is not that.
bool checkpoint_parse(const char* text, Checkpoint* out);

// The chain followed line by line, file after file, oldest first. Pure: fed whole lines.
class LogCheck {
public:
    explicit LogCheck(Checkpoint checkpoint = {});
    // One line, without its line end, the `number`th of `file`.
    void line(const std::string& file, long long number, std::string_view text);
    // The verdict, and what was found in sentences (`verbose`: with the chain values).
    Verdict finish(std::string* report, bool verbose) const;

private:
    struct Line {
        std::string text, value;
        std::string where;  // "line N of FILE"
    };
    void find(const std::string& what);
    void follows(const Line& l);

    Checkpoint checkpoint_;
    std::vector<Line> pending_;  // a broken link waits for the line after it, to tell which break
    std::string head_;           // the last line's chain value, "" before the first chained line
    long long count_ = -1;       // lines of the chain up to the last, -1 unknown
    long long lines_ = 0, older_ = 0, checked_ = 0;
    std::string firstTime_, lastWhere_, lastTime_, beganWhere_;
    bool fromStart_ = false;     // the chain's audit-start was seen
    std::string finding_;        // the first problem, "" none
    long long removedHint_ = -1;  // lines a later checkpoint misses after a break
    bool checkpointSeen_ = false;  // the given checkpoint's line was reached and matched
    std::string checkpointProblem_;
};

// The event logs named (oldest first) checked as one chain.
Verdict check_logs(const std::vector<std::string>& paths, const Checkpoint& checkpoint, bool verbose,
                   std::string* report);
// The recording at `path` checked against its info's seal.
Verdict check_recording(const std::string& path, bool verbose, std::string* report);
