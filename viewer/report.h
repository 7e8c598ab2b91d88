// SPDX-License-Identifier: GPL-3.0-or-later
// The report of a recording, a PDF to review and sign: its head (from the recording info), the
// chart of a range, the range's statistics as the viewer computes them, the excursions beyond
// the limits in force at the time, the events of the range from the event log, the seal.
#pragma once

#include "info.h"

#include <string>
#include <string_view>
#include <vector>

// An ISO 8601 time "YYYY-MM-DDTHH:MM:SS[.fff](Z|+HH:MM|-HH:MM)" as ms since 1970 UTC; false for
// another text. Without an offset (`local` true) the text is the local clock time.
bool iso_time_ms(std::string_view text, long long* ms, bool* local = nullptr);

// One stretch beyond a limit, in seconds since the recording's start.
struct Excursion {
    int limit = 0;          // kInfoLimitKey's index: ppm_high, ppm_low, mv_high, mv_low
    double limitValue = 0;  // the limit then in force
    double start = 0.0;     // the first sample beyond it
    double end = 0.0;       // the first sample no longer beyond (within, failed, or the limit gone); the
                            // last sample beyond when the range ended first
    double worst = 0.0, worstAt = 0.0;
    bool open = false;      // still beyond it where the range ends
    double duration() const { return end - start; }
};

// Finds the excursions among samples met in time order: each sample against the limits in force
// at its time (the info's list: the last entry at or before it), the recording's unit choosing
// the ppm or the mV pair.
class ExcursionFinder {
public:
    ExcursionFinder(const std::vector<InfoLimits>& limits, long long startUnixMs, int unit);
    void sample(double t, double v, bool failed);
    void finish();
    const std::vector<Excursion>& found() const { return found_; }
    double total(int limit) const { return total_[limit]; }
    // Whether a limit was in force at any sample met.
    bool used(int limit) const { return used_[limit]; }

private:
    struct From {
        double t;  // [s since the start]
        InfoLimits limits;
    };
    void end_stretch(int limit, double t, bool open);
    std::vector<From> from_;
    std::size_t at_ = 0;  // the entry in force at the last sample
    int first_ = 0;       // the pair the unit chooses: 0 ppm, 2 mV; -1 none
    bool in_[kInfoLimits] = {};
    Excursion open_[kInfoLimits];
    bool used_[kInfoLimits] = {};
    double total_[kInfoLimits] = {};
    double last_ = 0.0;
    std::vector<Excursion> found_;
};

// A limit of the recording's unit in force over [from, to] s of a range, as the chart draws it.
struct LimitStep {
    int limit;  // kInfoLimitKey's index
    double value, from, to;
};
std::vector<LimitStep> limit_steps(const RecordingInfo& info, double from, double to);

// One event of the log, for the report.
struct ReportEvent {
    long long ms = 0;
    std::string time, kind, details;  // details without the chain
};

// What the event log holds for a report.
struct ReportEvents {
    std::vector<ReportEvent> listed;  // oldest first
    long long more = 0;               // of the range, beyond those listed
    std::string note;                 // what was missing or unreadable, "" none
    ReportEvent started;              // the recording-start naming the file nearest its start, kind "" none
};

// The events of kinds a report lists (alarms, settings written, zero point, limits, the link,
// the recording, authority) from `folder`'s event log and its rotated files, with times in
// [fromMs, toMs], at most `most`; beside them, whatever the range, the recording-start that
// names `file` (or its name) nearest `startMs`, within 10 s.
ReportEvents report_events(const char* folder, long long fromMs, long long toMs, std::size_t most, const char* file,
                           long long startMs);

// What to report: the whole recording or the times [from, to] s since its start.
struct ReportRange {
    bool whole = true;
    double from = 0.0, to = 0.0;
};

enum ReportStatus { kReportWritten = 0, kReportUnreadable = 1, kReportBadRange = 2, kReportCancelled = 3 };

struct ReportOutcome {
    int status = kReportWritten;
    std::string why;     // for a status other than written
    std::string sha256;  // the PDF's
    double from = 0.0, to = 0.0;  // the range reported [s]
};

// The report of the recording at `dataPath` written to `pdfPath` (aside first, renamed once whole;
// never over the recording itself). `letter` for Letter paper, else A4. The events come from the
// event log in `logFolder` ("" none). Steps a progress the caller began, if any (ProgressStep);
// Cancel there leaves no file.
ReportOutcome report_write(const char* dataPath, const char* pdfPath, const ReportRange& range, bool letter,
                           const char* logFolder);

// A time given to --from or --to: seconds since the start ("90", "1.5"), or an ISO 8601 clock
// time with or without an offset (local); false for another text. `startUnixMs` < 0: no info,
// seconds only.
bool report_time(const char* text, long long startUnixMs, double* seconds);

// The paper [report] page chooses ("a4", "letter"), else the locale's; `problem` names a value
// that is neither, or a file that cannot be read ("" none).
bool report_letter(std::string* problem);
// The "report" event: the recording, the range, the output and the PDF's SHA-256 (or why not).
void report_event(const char* dataPath, const char* pdfPath, const ReportOutcome& outcome, bool whole);
