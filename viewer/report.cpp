// SPDX-License-Identifier: GPL-3.0-or-later
// The report's pure parts: clock times read back, excursions beyond the limits of the time,
// the events of a range from the event log, the times --from and --to take.
#include "report.h"

#include "event_line.h"
#include "eventlog.h"
#include "feed.h"
#include "io.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // Shifts the year so it starts in March, which puts the leap day at its end; for 1970-01-01, y
    // becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 + 135080 − 719468 gives 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Exactly n decimal digits from `at`: false when the text is too short or any of them is not a
// digit, and *out is then left untouched.
bool digits(std::string_view s, std::size_t at, std::size_t n, int* out) {
    if (at + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    *out = v;
    return true;
}

// The kinds a report lists.
const char* const kListed[] = {"alarm-raised",     "alarm-cleared",   "alarm-ack",         "settings-written",
                               "settings-write-failed", "zero-reset", "zero-adjust",       "limits-changed",
                               "link-lost",        "link-restored",   "link-flapping",     "recording-start",
                               "recording-stop",   "recording-resume", "authority-granted", "authority-refused",
                               "authority-locked", "authority-ended"};

// A linear search with strcmp over the kinds above; any other kind is left out of a report.
bool listed(const char* kind) {
    for (const char* k : kListed)
        if (!std::strcmp(k, kind)) return true;
    return false;
}

}  // namespace

// Takes "YYYY-MM-DDTHH:MM:SS" (T or a blank), an optional fraction, then nothing, "Z" or
// "+HH:MM"/"-HH:MM". The result is milliseconds since 1970 UTC, and *local tells whether no zone
// was given.
bool iso_time_ms(std::string_view s, long long* ms, bool* local) {
    int y, mo, d, h, mi, sec;
    if (!digits(s, 0, 4, &y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, &mo) || s[7] != '-' ||
        !digits(s, 8, 2, &d) || (s[10] != 'T' && s[10] != ' ') || !digits(s, 11, 2, &h) || s[13] != ':' ||
        !digits(s, 14, 2, &mi) || s[16] != ':' || !digits(s, 17, 2, &sec))
        return false;
    // Each field is checked against its own range only; a seconds value of 60 is let through.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return false;
    std::size_t at = 19;
    long long frac = 0;
    // The fraction is cut to milliseconds: ".1234" adds 100 + 20 + 3, and each digit past the
    // third adds 0 because scale has reached 0.
    if (at < s.size() && s[at] == '.') {
        long long scale = 100;
        for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at, scale /= 10) frac += (s[at] - '0') * scale;
    }
    // The wall time read as if it were UTC; the zone then moves it.
    long long t = (days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
                   mi * 60 + sec) * 1000 + frac;
    if (local) *local = false;
    if (at == s.size()) {
        // A time without a zone is only accepted when the caller asks for local reading.
        if (!local) return false;
        // The local clock: the offset in force at about that moment.
        char text[40];
        LocalTimeTextAt(t, text, sizeof text, 1);
        long long asLocal = 0;
        bool unused = false;
        if (!iso_time_ms(text, &asLocal, &unused)) return false;
        *ms = t - (asLocal - t);  // less what the local clock adds to UTC
        *local = true;
        return true;
    }
    if (s[at] == 'Z' && at + 1 == s.size()) {
        *ms = t;
        return true;
    }
    int oh, om;
    if (at + 6 != s.size() || (s[at] != '+' && s[at] != '-') || !digits(s, at + 1, 2, &oh) || s[at + 3] != ':' ||
        !digits(s, at + 4, 2, &om))
        return false;
    // An offset ahead of UTC is taken off: "12:00:00+02:00" gives 10:00 UTC, and "-02:00" gives
    // 14:00.
    const long long offset = (oh * 60 + om) * 60000LL;
    *ms = s[at] == '+' ? t - offset : t + offset;
    return true;
}

// first_ picks the pair of limit slots that applies: 0 and 1 for ppm, 2 and 3 for mV, and -1,
// which disables sample, for any other unit. Each limit set's time becomes seconds from the
// recording start, and sets whose time does not parse are dropped.
ExcursionFinder::ExcursionFinder(const std::vector<InfoLimits>& limits, long long startUnixMs, int unit) {
    first_ = unit == kFeedPpm ? 0 : unit == kFeedMv ? 2 : -1;
    for (const InfoLimits& l : limits) {
        long long ms = 0;
        if (!iso_time_ms(l.time, &ms)) continue;
        from_.push_back({static_cast<double>(ms - startUnixMs) / 1000.0, l});
    }
}

// Closes the open excursion of this limit at t, adds its duration to the limit's total and records
// it.
void ExcursionFinder::end_stretch(int limit, double t, bool open) {
    Excursion e = open_[limit];
    e.end = t;
    e.open = open;
    total_[limit] += e.duration();
    found_.push_back(e);
    in_[limit] = false;
}

// at_ only moves forward, so samples must come in time order and the limit sets must be sorted by
// time.
void ExcursionFinder::sample(double t, double v, bool failed) {
    last_ = t;
    if (first_ < 0 || from_.empty()) return;
    while (at_ + 1 < from_.size() && from_[at_ + 1].t <= t) ++at_;
    // Before the first set's time no limit is in force, and any open excursion ends.
    const bool inForce = from_[at_].t <= t;
    for (int limit = first_; limit < first_ + 2; ++limit) {
        const bool has = inForce && from_[at_].limits.has[limit];
        const double value = from_[at_].limits.value[limit];
        if (has) used_[limit] = true;
        // Even slots are upper limits, exceeded by greater values; odd slots are lower limits,
        // exceeded by smaller ones.
        const bool high = limit % 2 == 0;
        const bool beyond = has && !failed && (high ? v > value : v < value);
        // A stretch also ends when the limit value in force changes; if the sample is still beyond
        // the new value, a fresh excursion starts at the same t. A failed sample is never beyond,
        // so it ends the stretch too.
        if (in_[limit] && (!beyond || open_[limit].limitValue != value)) end_stretch(limit, t, false);
        if (!beyond) continue;
        Excursion& e = open_[limit];
        if (!in_[limit]) {
            e = Excursion{};
            e.limit = limit;
            e.limitValue = value;
            e.start = t;
            e.worst = v;
            e.worstAt = t;
            in_[limit] = true;
        } else if (high ? v > e.worst : v < e.worst) {
            e.worst = v;
            e.worstAt = t;
        }
    }
}

// Excursions still open are closed at the last sample's time and marked open, for every limit
// slot.
void ExcursionFinder::finish() {
    for (int limit = 0; limit < kInfoLimits; ++limit)
        if (in_[limit]) end_stretch(limit, last_, true);
}

// Each limit set holds from its time until the next set's time, the last one until rangeTo,
// clipped to [rangeFrom, rangeTo]. With sets at 10 s and 50 s and a range of 20–40 s, the first
// gives 20–40 and the second is dropped, because its clipped span 50–40 is empty.
std::vector<LimitStep> limit_steps(const RecordingInfo& info, double rangeFrom, double rangeTo) {
    std::vector<LimitStep> steps;
    const int first = info.unit == kFeedPpm ? 0 : info.unit == kFeedMv ? 2 : -1;
    if (first < 0) return steps;
    const auto& list = info.limits;
    for (std::size_t i = 0; i < list.size(); ++i) {
        long long ms = 0, next = 0;
        if (!iso_time_ms(list[i].time, &ms)) continue;
        double from = static_cast<double>(ms - info.startUnixMs) / 1000.0, to = rangeTo;
        if (i + 1 < list.size() && iso_time_ms(list[i + 1].time, &next))
            to = static_cast<double>(next - info.startUnixMs) / 1000.0;
        from = std::max(from, rangeFrom);
        to = std::min(to, rangeTo);
        if (!(from < to)) continue;
        for (int l = first; l < first + 2; ++l)
            if (list[i].has[l]) steps.push_back({l, list[i].value[l], from, to});
    }
    return steps;
}

ReportEvents report_events(const char* folder, long long fromMs, long long toMs, std::size_t most, const char* file,
                           long long startMs) {
    ReportEvents out;
    const char* slash = std::strrchr(file, '/');
    const std::string name = slash ? slash + 1 : file;
    // A recording-start event counts only within 10000 ms of startMs, and the nearest one wins.
    long long nearest = 10001;
    bool any = false;
    // Logs are read from number kEventLogsKept down to 0; one that does not exist is skipped
    // without a note.
    for (int n = kEventLogsKept; n >= 0; --n) {
        char path[kMaxPathname];
        const std::string logName = event_log_name(n);
        if (MakePathname(folder, logName.c_str(), path) != 0) continue;
        long long size = 0;
        if (GetFileInfo(path, &size) != 1) continue;
        any = true;
        const bool read = ReadFileLines(
            path,
            [&](std::string_view line) {
                static char time[64], kind[64], details[16384];
                // The parser is given the line with its newline back.
                const std::string whole = std::string(line) + '\n';
                if (!event_parse(whole.data(), whole.size(), time, sizeof time, kind, sizeof kind, details,
                                 sizeof details) ||
                    !listed(kind))
                    return;
                long long ms = 0;
                if (!iso_time_ms(time, &ms)) return;
                std::string d = details;
                // The chain detail is cut off, whether it trails the others or is all there is.
                if (std::size_t c = d.rfind(" chain="); c != std::string::npos)
                    d.erase(c);
                else if (d.rfind("chain=", 0) == 0)
                    d.clear();
                if (!std::strcmp(kind, "recording-start") && std::llabs(ms - startMs) < nearest) {
                    const std::string named = event_detail(d, "file");
                    const char* base = std::strrchr(named.c_str(), '/');
                    // The start event matches when it names the same path, or a path with the same
                    // base name.
                    if (named == file || (base ? base + 1 : named.c_str()) == name) {
                        nearest = std::llabs(ms - startMs);
                        out.started = {ms, time, kind, d};
                    }
                }
                // The start event is looked for before the range check, so it can lie outside
                // [fromMs, toMs]. Past `most` listed events, the rest are only counted in `more`.
                if (ms < fromMs || ms > toMs) return;
                if (out.listed.size() >= most) {
                    ++out.more;
                    return;
                }
                out.listed.push_back({ms, time, kind, d});
            },
            nullptr);
        if (!read) out.note += (out.note.empty() ? "" : "; ") + logName + " could not be read";
    }
    // Replaces any per-log notes when no log exists at all.
    if (!any) out.note = std::string("no event log (") + kEventFile + ") in " + folder;
    return out;
}

// A plain number is taken as seconds as it stands. An ISO time, zone-less ones read as local, is
// taken relative to the recording start and needs a known start (startUnixMs ≥ 0).
bool report_time(const char* text, long long startUnixMs, double* seconds) {
    char* end = nullptr;
    const double s = std::strtod(text, &end);
    if (end != text && *end == '\0' && std::isfinite(s)) {
        *seconds = s;
        return true;
    }
    long long ms = 0;
    bool local = false;
    if (startUnixMs < 0 || !iso_time_ms(text, &ms, &local)) return false;
    *seconds = static_cast<double>(ms - startUnixMs) / 1000.0;
    return true;
}
