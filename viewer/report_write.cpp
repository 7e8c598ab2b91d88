// SPDX-License-Identifier: GPL-3.0-or-later
// The report written: the recording read once (its lines into the viewer's pass, the chart's
// buckets, the excursions and the seal as the bytes pass), the event log read, then the pages
// laid out twice on paper, once to count them and once to draw them with "page N of M".
#include "report.h"

#include "crypto.h"
#include "event_line.h"
#include "feed.h"
#include "io.h"
#include "paper.h"
#include "reading.h"
#include "recording_line.h"
#include "report_pages.h"
#include "ui.h"
#include "viewer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kBuckets = 600;           // the chart's columns
constexpr std::size_t kEventsListed = 2000;
constexpr std::size_t kChunk = 1 << 16;  // bytes read at a time

// The chart's columns: per bucket the last sample with a value, the least and greatest, and
// whether a failed sample fell into it.
struct Buckets {
    double from, width;
    struct B {
        long long n = 0;
        double t = 0, v = 0, lo = INFINITY, hi = -INFINITY;
        bool failed = false;
    };
    std::vector<B> b;
    Buckets(double f, double to) : from(f), width(std::max((to - f) / kBuckets, 1e-9)), b(kBuckets) {}
    void add(double t, double v, bool failed) {
        long long i = static_cast<long long>((t - from) / width);
        B& x = b[static_cast<std::size_t>(std::clamp(i, 0LL, static_cast<long long>(kBuckets) - 1))];
        if (failed) {
            x.failed = true;
            return;
        }
        ++x.n;
        x.t = t;
        x.v = v;
        x.lo = std::min(x.lo, v);
        x.hi = std::max(x.hi, v);
    }
};

// The time of the file's last line that holds one, read from its tail; -1 when none.
double last_time(const char* path, long long size) {
    int file = OpenFile(path, 1, 2, 0);
    if (file <= 0) return -1.0;
    const long long at = std::max(0LL, size - 4096);
    SetFilePtr(file, at, 0);
    std::string tail;
    std::size_t n = 0;
    while (const char* p = PeekFile(file, kChunk, &n)) {
        if (n == 0) break;
        tail.append(p, n);
        SkipFile(file, n);
    }
    CloseFile(file);
    double last = -1.0;
    std::size_t begin = 0;
    if (at > 0) {  // a first line cut in two is no line
        begin = tail.find('\n');
        if (begin == std::string::npos) return last;
        ++begin;
    }
    while (begin < tail.size()) {
        std::size_t end = tail.find('\n', begin);
        if (end == std::string::npos) end = tail.size();
        const std::string line = tail.substr(begin, end - begin);
        double t = 0, v = 0;
        if (Scan(line.c_str(), "%f %f", &t, &v) == 2) last = t;
        begin = end + 1;
    }
    return last;
}

// Reads the file once: every line of the range into the viewer's pass, the buckets, the
// excursions and the deviation; every byte into the seal. False when it cannot be read or the
// operator cancelled (*cancelled).
bool read_recording(const char* path, long long size, Gathered* g, bool* cancelled) {
    int file = OpenFile(path, 1, 2, 0);
    if (file <= 0) return false;
    Pass pass;
    const std::vector<FailedRun>* runs = g->hasInfo ? &g->info.failed : nullptr;
    pass.leave_out(runs);
    pass.group_begin(0);
    Buckets buckets(g->from, g->to);
    std::vector<double> pt, pv;  // every point, while they are few
    ExcursionFinder finder(g->hasInfo ? g->info.limits : std::vector<InfoLimits>{},
                           g->hasInfo ? g->info.startUnixMs : 0, g->hasInfo ? g->info.unit : kFeedUnknown);
    Sha256 seal;
    long long bytes = 0, inRange = 0;
    long double mean = 0.0L, squares = 0.0L;  // Welford's running mean and sum of squares
    double least = INFINITY, greatest = -INFINITY;
    std::string carry;
    auto take = [&](const char* line, std::size_t len) {
        char buf[96];
        double t = 0.0, v = 0.0;
        RecordingLineFields f{};
        bool fast = false;
        if (len < 64) {
            std::memset(buf, 0, sizeof buf);
            std::memcpy(buf, line, len);
            if (recording_line_length(buf, &f)) {
                const LineKeys k = line_keys(f);
                t = Pass::time_of(k.time);
                v = Pass::value_of(k.value);
                fast = true;
            }
        }
        if (!fast) {
            std::string text(line, len);
            std::size_t b = text.find_first_not_of(" \t\r\v\f");
            if (b == std::string::npos) return;  // a blank line
            if (Scan(text.c_str(), "%f %f", &t, &v) != 2) {
                if (g->whole) pass.unreadable();
                return;
            }
        }
        if (!g->whole && (t < g->from || t > g->to)) return;
        ++inRange;
        if (fast)
            pass.line(f);
        else
            pass.value(t, v);
        const bool failed = runs && failed_sample(*runs, t, v);
        buckets.add(t, v, failed);
        if (pt.size() <= 2 * kBuckets) {
            pt.push_back(t);
            pv.push_back(failed ? NAN : v);
        }
        finder.sample(t, v, failed);
        if (failed) return;
        ++g->measured;
        const long double d = v - mean;
        mean += d / static_cast<long double>(g->measured);
        squares += d * (v - mean);
        if (v < least) {
            least = v;
            g->leastAt = t;
        }
        if (v > greatest) {
            greatest = v;
            g->greatestAt = t;
        }
    };
    std::size_t n = 0;
    long long lines = 0;
    while (const char* p = PeekFile(file, kChunk, &n)) {
        if (n == 0) break;
        seal.add(p, n);
        bytes += static_cast<long long>(n);
        std::size_t at = 0;
        for (const char* nl; (nl = static_cast<const char*>(std::memchr(p + at, '\n', n - at)));) {
            const std::size_t end = static_cast<std::size_t>(nl - p);
            if (carry.empty()) {
                take(p + at, end - at);
            } else {
                carry.append(p + at, end - at);
                take(carry.data(), carry.size());
                carry.clear();
            }
            at = end + 1;
            ++lines;
        }
        carry.append(p + at, n - at);
        SkipFile(file, n);
        if (!ProgressStep(size > 0 ? static_cast<double>(bytes) / static_cast<double>(size) : 1.0)) {
            *cancelled = true;
            CloseFile(file);
            return false;
        }
    }
    if (!carry.empty()) take(carry.data(), carry.size());
    CloseFile(file);
    double lo = 0, hi = 0;
    pass.group_end(bytes, &lo, &hi);
    g->stats = pass.stats();
    if (g->measured > 1) g->deviation = static_cast<double>(std::sqrt(squares / static_cast<long double>(g->measured - 1)));
    finder.finish();
    g->excursions = finder.found();
    for (int i = 0; i < kInfoLimits; ++i) {
        g->total[i] = finder.total(i);
        g->used[i] = finder.used(i);
    }
    g->limitsKnown = g->hasInfo && !g->info.limits.empty();
    // The chart: every point when they are few, else each bucket's last point and its band.
    g->thinned = pt.size() > 2 * kBuckets;
    if (!g->thinned) {
        g->t = pt;
        g->v = pv;
    } else {
        for (const Buckets::B& b : buckets.b) {
            if (b.failed) {  // a gap where samples failed
                g->t.push_back(NAN);
                g->v.push_back(NAN);
                g->lo.push_back(NAN);
                g->hi.push_back(NAN);
            }
            if (b.n == 0) continue;
            g->t.push_back(b.t);
            g->v.push_back(b.v);
            g->lo.push_back(b.lo);
            g->hi.push_back(b.hi);
        }
    }
    if (g->hasInfo && g->info.ended && !g->info.sha256.empty())
        g->seal = bytes == g->info.bytes && seal.hex() == g->info.sha256 ? "unchanged since it was recorded"
                                                                        : "changed since it was recorded";
    else if (g->running)
        g->seal = "not sealed yet: still recording";
    else
        g->seal = "not sealed";
    (void)lines;
    return inRange > 0 || g->whole;
}

}  // namespace

ReportOutcome report_write(const char* dataPath, const char* pdfPath, const ReportRange& range, bool letter,
                           const char* logFolder) {
    ReportOutcome out;
    auto fail = [&](int status, std::string why) {
        out.status = status;
        out.why = std::move(why);
        return out;
    };
    long long size = 0;
    if (GetFileInfo(dataPath, &size) != 1) return fail(kReportUnreadable, std::string(dataPath) + ": no such file");
    char infoPathText[kMaxPathname];
    if (SameFile(pdfPath, dataPath) || (info_path(dataPath, infoPathText) && SameFile(pdfPath, infoPathText)))
        return fail(kReportUnreadable, "the report is never written over the recording or its info");
    auto g = std::make_unique<Gathered>();
    const char* slash = std::strrchr(dataPath, '/');
    g->name = slash ? slash + 1 : dataPath;
    std::string why;
    const int infoRead = info_read(dataPath, &g->info, &why);
    g->hasInfo = infoRead == 1;
    if (infoRead == 0) g->infoNote = "no recording info";
    if (infoRead < 0) g->infoNote = "recording info not used: " + why;
    if (g->hasInfo) g->mode = recording_mode(g->info);
    if (g->hasInfo && !g->info.ended) {
        const long long modified = GetFileModified(dataPath);
        const double interval = std::max(g->info.interval_s, 0.1);
        g->running = modified >= 0 && UnixTimeMs() - modified < static_cast<long long>((2.0 * interval + 3.0) * 1000.0);
    }
    const double last = last_time(dataPath, size);
    g->whole = range.whole;
    g->from = range.whole ? 0.0 : range.from;
    g->to = range.whole ? std::max(last, 0.0) : range.to;
    if (!range.whole) {
        if (!(range.from < range.to)) return fail(kReportBadRange, "the range's end must come after its beginning");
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
    if (!read_recording(dataPath, size, g.get(), &cancelled)) {
        if (cancelled) return fail(kReportCancelled, "cancelled");
        return fail(kReportUnreadable, std::string(dataPath) + ": cannot be read");
    }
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
        const long long fromMs = range.whole ? start : start + static_cast<long long>(std::floor(g->from * 1000.0));
        const long long toMs = start + static_cast<long long>(std::ceil(std::max(to, g->to) * 1000.0));
        ReportEvents found = report_events(logFolder, fromMs, toMs, kEventsListed, dataPath, start);
        g->events = std::move(found.listed);
        g->eventsNote = found.note;
        g->moreEvents = found.more;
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
    char now[40];
    LocalTimeText(now, sizeof now, 1);
    g->made = now;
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
    DeleteFile(aside.c_str());
    int pages = 0;
    {
        Paper paper;
        const std::string title = "Recording report: " + g->name;
        if (!paper.open(aside.c_str(), letter, title.c_str(), "pavro " PAVRO_VERSION))
            return fail(kReportUnreadable, aside + ": " + paper.why());
        pages = report_pages(paper, *g, false, 0);
        report_pages(paper, *g, true, pages);
        if (!paper.close()) {
            DeleteFile(aside.c_str());
            return fail(kReportUnreadable, aside + ": " + paper.why());
        }
    }
    if (ReplaceFileDurably(aside.c_str(), pdfPath) != 0) {
        DeleteFile(aside.c_str());
        return fail(kReportUnreadable, std::string(pdfPath) + ": cannot be written");
    }
    long long written = 0;
    out.sha256 = file_sha256(pdfPath, &written);
    return out;
}
