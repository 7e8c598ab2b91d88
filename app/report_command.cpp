// SPDX-License-Identifier: GPL-3.0-or-later
// pavro --report: a recording's report written from the command line, beside a pavro that may
// still be writing it: no display asked for, no port opened, no lock taken.
#include "app.h"

#include "eventlog.h"
#include "info.h"
#include "io.h"
#include "report.h"
#include "feed.h"
#include "ui.h"

#include <cstdio>

int report_command(const CommandLine& c, int& argc, char** argv) {
    // Set up with no display: any popup goes to stderr and the event log through service_popup,
    // with no window, port or lock.
    RuntimeInitHeadless(argc, argv, service_popup);
    ReportRange range;
    RecordingInfo info;
    std::string why;
    // start is -1 when the recording's info cannot be read; only a start of 0 or more makes the
    // message below offer clock times.
    const long long start = info_read(c.recording.c_str(), &info, &why) == 1 ? info.startUnixMs : -1;
    if (!c.from.empty() || !c.to.empty()) {
        // A bound that is not given stays at ±1e300, open on that side: --from 60 alone gives from
        // 60, to 1e300.
        range.whole = false;
        range.from = -1e300;
        range.to = 1e300;
        for (auto [text, into] : {std::pair{&c.from, &range.from}, std::pair{&c.to, &range.to}}) {
            if (text->empty() || report_time(text->c_str(), start, into)) continue;
            std::fprintf(stderr, "pavro: %s is no time: seconds since the start%s\n", text->c_str(),
                         start >= 0 ? " or a clock time such as 2026-12-13T08:00:00" : " (the recording has no info)");
            return 2;
        }
    }
    std::string problem;
    // A problem with the letter is only printed; the report is still written.
    const bool letter = report_letter(&problem);
    if (!problem.empty()) std::fprintf(stderr, "pavro: %s\n", problem.c_str());
    char folder[kMaxPathname] = "";
    GetProjectDir(folder);
    const ReportOutcome r = report_write(c.recording.c_str(), c.output.c_str(), range, letter, folder);
    // The event log hears the feed only from here, after the report is written.
    feed_on_event(event_log);
    report_event(c.recording.c_str(), c.output.c_str(), r, range.whole);
    if (r.status != kReportWritten) {
        std::fprintf(stderr, "pavro: %s\n", r.why.c_str());
        // Exit status: 2 for a range outside the recording, 1 for any other failure.
        return r.status == kReportBadRange ? 2 : 1;
    }
    std::printf("pavro: report of %s written to %s (SHA-256 %s)\n", c.recording.c_str(), c.output.c_str(),
                r.sha256.c_str());
    return 0;
}
