// SPDX-License-Identifier: GPL-3.0-or-later
// pavro-verify: whether pavro's records are as it wrote them. The event log's chain, across its
// rotated files, and recordings against the seal in their info.
#include "io.h"
#include "verify.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: pavro-verify [--checkpoint COUNT:HEX] [--verbose] [FILE...]\n"
    "Checks that pavro's records are as pavro wrote them. Without a FILE: the event log\n"
    "pavro-events.log and its older logs pavro-events.1.log ... .5.log in the current folder, as\n"
    "one chain. A FILE ending in .log is an event log (several are one chain, oldest first); any\n"
    "other FILE is a recording, checked against the seal in its recording info FILE.json.\n"
    "  --checkpoint COUNT:HEX  the log must hold the chain's head a checkpoint event recorded\n"
    "                          (its count= and head=, from the broker or the journal)\n"
    "  --verbose               the chain values and digests too\n"
    "Exit status: 0 intact, 1 changed, 2 cannot be read or checked.\n";

// The name needs more than four characters, so a file named just ".log" is a recording.
bool is_log(const std::string& path) { return path.size() > 4 && path.compare(path.size() - 4, 4, ".log") == 0; }

}  // namespace

int main(int argc, char** argv) {
    Checkpoint checkpoint;
    bool verbose = false;
    std::vector<std::string> logs, recordings;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(a, "--verbose")) {
            verbose = true;
        } else if (!std::strcmp(a, "--checkpoint") && i + 1 < argc) {
            if (!checkpoint_parse(argv[++i], &checkpoint)) {
                std::fprintf(stderr, "pavro-verify: --checkpoint %s: not COUNT:HEX (a count and 64 hex digits)\n", argv[i]);
                return 2;
            }
        } else if (a[0] == '-' && a[1]) {
            std::fprintf(stderr, "pavro-verify: unknown option %s\n%s", a, kUsage);
            return 2;
        } else {
            (is_log(a) ? logs : recordings).push_back(a);
        }
    }
    if (logs.empty() && recordings.empty()) {
        // Counts from .5.log down to the current log, so the chain is checked oldest first;
        // missing files are skipped.
        for (int n = 5; n >= 0; --n) {
            std::string name = n ? "pavro-events." + std::to_string(n) + ".log" : "pavro-events.log";
            if (EntryExists(name.c_str())) logs.push_back(name);
        }
        if (logs.empty()) {
            std::fputs("No event log (pavro-events.log) in the current folder.\n", stdout);
            return 2;
        }
    }
    // Changed wins over unreadable: status becomes kChanged at once, while unreadable is only a
    // flag.
    int status = kIntact;
    bool unreadable = false;
    // Prints each report as it comes and notes the verdict.
    auto take = [&](Verdict v, const std::string& report) {
        std::fputs(report.c_str(), stdout);
        if (v == kChanged) status = kChanged;
        if (v == kUnreadable) unreadable = true;
    };
    std::string report;
    if (!logs.empty()) {
        std::string names;
        for (const std::string& l : logs) names += (names.empty() ? "" : ", ") + l;
        std::printf("Event log (%s):\n", names.c_str());
        take(check_logs(logs, checkpoint, verbose, &report), report);
    }
    for (const std::string& r : recordings) take(check_recording(r, verbose, &report), report);
    // Unreadable becomes the status only if nothing was found changed. For example, one changed
    // recording and one unreadable one give kChanged.
    if (status == kIntact && unreadable) status = kUnreadable;
    return status;
}
