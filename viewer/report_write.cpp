// SPDX-License-Identifier: GPL-3.0-or-later
// The report written: the recording read once (report_read.cpp), the event log read, then the
// pages laid out twice on paper, once to count them and once to draw them with "page N of M";
// written aside and renamed once whole.
#include "report.h"

#include "event_line.h"
#include "feed.h"
#include "io.h"
#include "paper.h"
#include "report_internal.h"
#include "viewer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// At most this many events of the range are listed; report_events tells through `more` whether the
// log held others.
constexpr std::size_t kEventsListed = 2000;

}  // namespace

// Checks the paths, gathers the recording's info, samples and events into a Gathered, lays the
// pages out into a ".part" file, renames it over `pdfPath`, then hashes what was written.
ReportOutcome report_write(const char* dataPath, const char* pdfPath, const ReportRange& range, bool letter,
                           const char* logFolder) {
    ReportOutcome out;
    // Each early return goes through this lambda, so `out` carries a status and a reason.
    auto fail = [&](int status, std::string why) {
        out.status = status;
        out.why = std::move(why);
        return out;
    };
    long long size = 0;
    if (GetFileInfo(dataPath, &size) != 1) return fail(kReportUnreadable, std::string(dataPath) + ": no such file");
    char infoPathText[kMaxPathname];
    // The info path is compared only when info_path can make one.
    if (SameFile(pdfPath, dataPath) || (info_path(dataPath, infoPathText) && SameFile(pdfPath, infoPathText)))
        return fail(kReportUnreadable, "the report is never written over the recording or its info");
    auto g = std::make_unique<Gathered>();
    const char* slash = std::strrchr(dataPath, '/');
    g->name = slash ? slash + 1 : dataPath;
    std::string why;
    const int infoRead = info_read(dataPath, &g->info, &why);
    g->hasInfo = infoRead == 1;
    // A result of 0 means no info file; a negative one means one was found but refused, with
    // `why`.
    if (infoRead == 0) g->infoNote = "no recording info";
    if (infoRead < 0) g->infoNote = "recording info not used: " + why;
    if (g->hasInfo) g->mode = recording_mode(g->info);
    if (g->hasInfo && !g->info.ended) {
        const long long modified = GetFileModified(dataPath);
        const double interval = std::max(g->info.interval_s, 0.1);
        // Counted as still recording when the file changed within two intervals plus 3 s; a 1 s
        // interval gives a 5000 ms window, and the interval is floored at 0.1 s.
        g->running = modified >= 0 && UnixTimeMs() - modified < static_cast<long long>((2.0 * interval + 3.0) * 1000.0);
    }
    // Negative when no tail line holds a time and a value.
    const double last = last_time(dataPath, size);
    g->whole = range.whole;
    g->from = range.whole ? 0.0 : range.from;
    g->to = range.whole ? std::max(last, 0.0) : range.to;
    if (!range.whole) {
        if (!(range.from < range.to)) return fail(kReportBadRange, "the range's end must come after its beginning");
        // Rejected only when there are no times at all, the range ends before 0, or it starts
        // after the last sample; a partial overlap is clipped below instead.
        if (last < 0.0 || range.to < 0.0 || range.from > last) {
            char text[160];
            Fmt(text, "the range %f[p1] s to %f[p1] s lies outside the recording (0.0 s to %f[p1] s)", range.from,
                range.to, std::max(last, 0.0));
            return fail(kReportBadRange, text);
        }
        g->from = std::max(range.from, 0.0);  // an open end: the recording's
        g->to = std::min(range.to, last);
    }
    bool cancelled = false;
    // A false result means either that the operator cancelled or that the file could not be read,
    // and `cancelled` tells which.
    if (!read_recording(dataPath, size, g.get(), &cancelled)) {
        if (cancelled) return fail(kReportCancelled, "cancelled");
        return fail(kReportUnreadable, std::string(dataPath) + ": cannot be read");
    }
    // For the whole file the range becomes the first and last times the pass read, but only when
    // at least one line was readable.
    if (range.whole && g->stats.lines > g->stats.unreadable) {
        g->from = g->stats.first;
        g->to = g->stats.last;
    }
    out.from = g->from;
    out.to = g->to;
    // Clock times of the range, for the events.
    const long long start = g->hasInfo ? g->info.startUnixMs : -1;
    if (start >= 0 && logFolder && *logFolder) {
        // The range's clock times; an end asked beyond the last sample reaches the recording's end.
        double endS = std::max(last, 0.0);
        long long endMs = 0;
        if (g->info.ended && iso_time_ms(g->info.end, &endMs))
            endS = std::max(endS, static_cast<double>(endMs - start) / 1000.0);
        const double to = range.whole ? endS : std::min(range.to, endS);
        // With a start of 1 000 000 ms and a range from 12.34 s, the event window opens at 1 012
        // 340 ms; the end is rounded up so the last event is kept.
        const long long fromMs = range.whole ? start : start + static_cast<long long>(std::floor(g->from * 1000.0));
        const long long toMs = start + static_cast<long long>(std::ceil(std::max(to, g->to) * 1000.0));
        ReportEvents found = report_events(logFolder, fromMs, toMs, kEventsListed, dataPath, start);
        g->events = std::move(found.listed);
        g->eventsNote = found.note;
        g->moreEvents = found.more;
        // The starter's user, plus the role in brackets when one is given, come from the start
        // event found in the log.
        if (!found.started.kind.empty()) {
            const std::string user = event_detail(found.started.details, "user");
            const std::string role = event_detail(found.started.details, "role");
            g->startedBy = user.empty() ? "not known" : user + (role.empty() ? "" : " (" + role + ")");
        }
    } else if (start < 0) {
        g->eventsNote = "no recording info: the events of the range are not known";
    } else {
        g->eventsNote = "no event log given";
    }
    if (g->startedBy.empty()) g->startedBy = "not known (no recording-start event in the event log)";
    g->madeMs = UnixTimeMs();
    if (InstanceName()[0])
        g->monitor = std::string("instance ") + InstanceName();
    if (g->hasInfo) {
        const std::string port = "port COM" + std::to_string(g->info.port) +
                                 (g->info.device.empty() ? "" : " (" + g->info.device + ")");
        g->monitor = g->monitor.empty() ? port : g->monitor + ", " + port;
    }
    if (g->monitor.empty()) g->monitor = "not known";

    // Written aside, counted, drawn, then put in place whole.
    const std::string aside = std::string(pdfPath) + ".part";
    // A leftover ".part" file is removed before Paper opens it.
    DeleteFile(aside.c_str());
    int pages = 0;
    {
        Paper paper;
        const std::string title = "Recording report: " + g->name;
        if (!paper.open(aside.c_str(), letter, title.c_str(), "pavro " PAVRO_VERSION))
            return fail(kReportUnreadable, aside + ": " + paper.why());
        // The first pass only counts the pages, so the second can draw each page with the total.
        pages = report_pages(paper, *g, false, 0);
        report_pages(paper, *g, true, pages);
        // A failed close leaves no partial file behind.
        if (!paper.close()) {
            DeleteFile(aside.c_str());
            return fail(kReportUnreadable, aside + ": " + paper.why());
        }
    }
    // The finished file replaces `pdfPath` only once it is whole; on failure the aside file is
    // removed.
    if (ReplaceFileDurably(aside.c_str(), pdfPath) != 0) {
        DeleteFile(aside.c_str());
        return fail(kReportUnreadable, std::string(pdfPath) + ": cannot be written");
    }
    long long written = 0;
    // The hash is taken from the file at its final path.
    out.sha256 = file_sha256(pdfPath, &written);
    return out;
}
