// SPDX-License-Identifier: GPL-3.0-or-later
// The report's pages: the head, the chart, the statistics, the excursions, the events and the
// reviewer's block, with a foot on every page. Laid out once to count the pages, once to draw.
#include "report_internal.h"

#include "event_line.h"
#include "io.h"
#include "paper.h"
#include "viewer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Lays the report's sections out on a Paper in a fixed order: head, chart, statistics, excursions,
// events, review. Layout keeps a vertical cursor y_ and a page number; every block first calls
// need() with its height, which starts a new page when the block would pass bottom_. With draw
// false the same pass only moves y_ and page_, so a counting run gives the total that the drawing
// run receives as `pages` for each foot's "page n of m". Both runs measure text through the paper,
// so they break pages alike.
constexpr unsigned kTraceColour = 0x000080, kBandColour = 0xC6D2EE, kLimitColour = 0xC00000, kGrey = 0x606060,
                   kRule = 0xA0A0A0;
// kMargin and kRow are positions and steps on the page; kBody, kSmall and kTable are the point
// sizes given to text.
constexpr double kMargin = 18.0, kBody = 9.0, kRow = 4.4, kSmall = 7.5, kTable = 7.0;

std::string number(const char* format, double v) {
    char text[64];
    // FmtV gets the one value as a list, so any format taking a single number works.
    FmtV(text, sizeof text, format, {v});
    return text;
}

std::string seconds(double s) { return number("%f[p1] s", s); }

// Over a minute a clock form is appended from the whole seconds, fractions dropped: 3725.4 s gives
// "3725.4 s (1:02:05)", since 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and 3725 % 60 = 5.
std::string duration(double s) {
    std::string text = seconds(s);
    if (s >= 60.0) {
        const long long whole = static_cast<long long>(s);
        char hms[48];
        std::snprintf(hms, sizeof hms, " (%lld:%02lld:%02lld)", whole / 3600, whole / 60 % 60, whole % 60);
        text += hms;
    }
    return text;
}

// The local clock time and date of ms since 1970, "YYYY-MM-DD HH:MM:SS", and its UTC offset.
std::string clock(long long ms, bool withOffset) {
    char iso[40], plain[40];
    LocalTimeTextAt(ms, iso, sizeof iso, 1);
    LocalTimeTextAt(ms, plain, sizeof plain, 2);
    std::string text = plain;
    // The offset is the last six characters of the first form, e.g. "+01:00"; the length check
    // keeps a short text from giving one.
    const std::size_t n = std::strlen(iso);
    if (withOffset && n > 6) text += " UTC" + std::string(iso + n - 6);
    return text;
}

class Layout {
public:
    // bottom_ leaves 24 units under the body for the foot, which is drawn 12 above the edge with
    // its rule 4 above that.
    Layout(Paper& paper, const Gathered& g, bool draw, int pages)
        : p_(paper), g_(g), draw_(draw), pages_(pages), right_(paper.width() - kMargin),
          bottom_(paper.height() - 24.0), y_(kMargin) {}

    // In the drawing run the last page still needs its foot; need() drew the earlier ones. page_
    // is the number of pages used.
    int finish() {
        if (draw_) foot();
        return page_;
    }

    void head() {
        text(kMargin, y_ + 6.0, "Recording report", 16.0, true);
        y_ += 12.0;
        text(kMargin, y_, g_.name.c_str(), 10.0, false, kPaperLeft, kGrey);
        y_ += 4.0;
        rule();
        const RecordingInfo& in = g_.info;
        // Without info the reason comes first; with info it follows the recording's details.
        if (!g_.hasInfo) row("Recording info", g_.infoNote);
        row("Monitor", g_.monitor);
        if (g_.hasInfo) {
            row("Module type", in.moduleType >= 0 ? "type code " + std::to_string(in.moduleType)
                                                  : "not read before the recording");
            row("Unit", in.unit == 0 ? "ppm O2" : in.unit == 1 ? "mV" : "not known");
            row("Start", clock(in.startUnixMs, true));
            long long endMs = 0;
            // An End time only when the recording was ended and its end text parses; otherwise
            // whether it is still running tells "still recording" from "cut off".
            if (in.ended && iso_time_ms(in.end, &endMs))
                row("End", clock(endMs, true) + " (" + in.endedBy + ")");
            else
                row("End", g_.running ? "still recording when this report was made" : "cut off: the recording was never ended");
            std::string interval = seconds(in.interval_s);
            for (const IntervalChange& c : in.changes)
                interval += "; " + seconds(c.interval_s) + " from sample " + std::to_string(c.sample);
            row("Interval", interval);
            // An ended recording gives the info's sample count; an open one the lines read so far.
            row("Samples", std::to_string(in.ended ? in.samples : g_.stats.lines) + (in.ended ? "" : " lines so far"));
            row("Failed samples", std::to_string(g_.stats.failed) + " in the range; " + std::to_string(in.failed.size()) +
                                      (in.failed.size() == 1 ? " run" : " runs") + " in the recording");
            // With interruptions cut starts empty, so the first gets no "; " before it.
            std::string cut = in.interruptions.empty() ? "none" : "";
            for (const Interruption& i : in.interruptions) {
                long long ms = 0;
                cut += (cut.empty() ? "" : "; ") + std::string("cut off after ") + seconds(i.last_s) + ", resumed " +
                       (iso_time_ms(i.resumed, &ms) ? clock(ms, false) : i.resumed);
            }
            row("Interruptions", cut);
            if (!g_.infoNote.empty()) row("Recording info", g_.infoNote);
        }
        row("Started by", g_.startedBy);
        row("Seal", g_.seal);
        std::string range = g_.whole ? "the whole recording, " : "";
        range += seconds(g_.from) + " to " + seconds(g_.to);
        // Clock times are the start plus the range's seconds rounded to ms: from = 90.0 s adds
        // 90000 ms.
        if (g_.hasInfo)
            range += " (" + clock(g_.info.startUnixMs + std::llround(g_.from * 1000.0), false) + " to " +
                     clock(g_.info.startUnixMs + std::llround(g_.to * 1000.0), false) + ")";
        row("Range", range);
        row("Report made", clock(g_.madeMs, true));
    }

    void chart() {
        const double h = 78.0, x0 = kMargin + 16.0, w = right_ - x0;
        // Reserves the heading, the chart and its captions together, so the chart never breaks
        // across pages.
        need(h + 30.0);
        heading("Chart");
        const double y0 = y_ + 2.0;
        // The value range: the trace, its band and the limits drawn.
        double lo = INFINITY, hi = -INFINITY;
        // Only finite values count; when thinned each bucket's band widens the range so the band
        // is not clipped.
        for (std::size_t i = 0; i < g_.v.size(); ++i) {
            if (!std::isfinite(g_.v[i])) continue;
            lo = std::min({lo, g_.v[i], g_.thinned ? g_.lo[i] : g_.v[i]});
            hi = std::max({hi, g_.v[i], g_.thinned ? g_.hi[i] : g_.v[i]});
        }
        const auto limits = limit_steps(g_.hasInfo ? g_.info : RecordingInfo{}, g_.from, g_.to);
        for (const LimitStep& s : limits) {
            lo = std::min(lo, s.value);
            hi = std::max(hi, s.value);
        }
        // No finite value and no limit leaves lo > hi, giving 0 to 1; a flat trace is widened by
        // 0.5 each way; then 6% of the span pads both ends, e.g. 20 to 21 becomes 19.94 to 21.06.
        if (!(lo <= hi)) lo = 0.0, hi = 1.0;
        if (hi - lo < 1e-12) lo -= 0.5, hi += 0.5;
        const double pad = (hi - lo) * 0.06;
        lo -= pad;
        hi += pad;
        // The floor keeps X finite when from equals to.
        const double span = std::max(g_.to - g_.from, 1e-9);
        auto X = [&](double t) { return x0 + (t - g_.from) / span * w; };
        auto Y = [&](double v) { return y0 + h - (v - lo) / (hi - lo) * h; };
        if (draw_) {
            p_.rect(x0, y0, w, h, 0.25, kRule);
            // The value axis: ticks at round numbers, 1, 2 or 5 times a power of ten apart.
            const double raw = (hi - lo) / 5.0, power = std::pow(10.0, std::floor(std::log10(raw)));
            const double step = raw / power < 1.5 ? power : raw / power < 3.5 ? 2 * power : raw / power < 7.5 ? 5 * power : 10 * power;
            const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step))), 0, 6);
            // Scientific notation when the values reach a million or the step falls below a
            // millionth, where fixed decimals would run long or be clamped.
            const bool scientific = std::max(std::fabs(lo), std::fabs(hi)) >= 1e6 || step < 1e-6;
            char format[16];
            std::snprintf(format, sizeof format, scientific ? "%%f[p2e2]" : "%%f[p%d]", decimals);
            for (double v = std::ceil(lo / step) * step; v <= hi; v += step) {
                const double y = Y(v);
                p_.line(x0 - 1.0, y, x0 + w, y, 0.1, 0xE0E0E0);
                // A tick near zero is printed as exactly 0 so summed steps do not show as a tiny
                // or negative zero.
                p_.text(x0 - 1.5, y + 1.0, number(format, std::fabs(v) < step * 1e-9 ? 0.0 : v).c_str(), 6.5, false,
                        kPaperRight, kGrey);
            }
            for (int i = 0; i <= 5; ++i) {  // the time axis
                const double t = g_.from + span * i / 5.0;
                const std::string label =
                    g_.hasInfo ? clock(g_.info.startUnixMs + std::llround(t * 1000.0), false).substr(11) : seconds(t);
                // The end labels are aligned inward so they stay within the chart's width.
                p_.text(X(t), y0 + h + 4.0, label.c_str(), 6.5, false, i == 0 ? kPaperLeft : i == 5 ? kPaperRight : kPaperCentre, kGrey);
            }
            // Bands come first so the trace is drawn over them.
            if (g_.thinned)
                for (std::size_t i = 0; i < g_.t.size(); ++i)
                    if (std::isfinite(g_.t[i])) p_.line(X(g_.t[i]), Y(g_.lo[i]), X(g_.t[i]), Y(g_.hi[i]), 0.3, kBandColour);
            // A point with a non-finite time or value is passed to trace as NaN.
            std::vector<double> xs(g_.t.size()), ys(g_.t.size());
            for (std::size_t i = 0; i < g_.t.size(); ++i) {
                xs[i] = std::isfinite(g_.t[i]) ? X(g_.t[i]) : NAN;
                ys[i] = std::isfinite(g_.v[i]) ? Y(g_.v[i]) : NAN;
            }
            p_.trace(xs.data(), ys.data(), xs.size(), 0.3, kTraceColour, x0, y0, w, h);
            for (const LimitStep& s : limits) {
                // The final true draws the limit dashed, as the caption says; each step spans only
                // its own from to to.
                p_.line(X(s.from), Y(s.value), X(s.to), Y(s.value), 0.3, kLimitColour, true);
                p_.text(X(s.to) - 1.0, Y(s.value) - 1.0, kInfoLimitKey[s.limit], 6.0, false, kPaperRight, kLimitColour);
            }
        }
        y_ = y0 + h + 9.0;
        text(x0, y_, g_.hasInfo ? "local clock time; failed samples are gaps; limits in force dashed" : "seconds since the start",
             kSmall, false, kPaperLeft, kGrey);
        y_ += 2.0;
    }

    void statistics() {
        heading("Statistics of the range");
        const FileStats& s = g_.stats;
        // Samples counts readable lines; failed ones are in that count but left out of the values.
        row("Samples", std::to_string(s.lines - s.unreadable) + " (" + std::to_string(s.failed) + " failed, left out" +
                           (s.unreadable ? "; " + std::to_string(s.unreadable) + " unreadable lines" : "") + ")");
        // With no measured value, least, greatest and mean are not shown at all.
        if (g_.measured == 0) {
            row("Values", "none: no sample of the range holds a reading");
            return;
        }
        row("Least", value(s.least) + " at " + at(g_.leastAt));
        row("Greatest", value(s.greatest) + " at " + at(g_.greatestAt));
        row("Mean", value(s.mean));
        row("Standard deviation", std::isfinite(g_.deviation) ? value(g_.deviation) : "needs two samples");
    }

    void excursions() {
        heading("Excursions beyond the limits");
        // No info means no limits at all; info without limits is told apart from limits not in
        // force.
        if (!g_.hasInfo) {
            line_of("No recording info: the limits in force are not known.");
            return;
        }
        if (!g_.limitsKnown) {
            line_of("The recording info keeps no limits (no limit was set while it recorded).");
            return;
        }
        bool any = false;
        // Limits in kInfoLimitKey order: even indexes are the high limits, odd the low.
        for (int l = 0; l < kInfoLimits; ++l) {
            if (!g_.used[l]) continue;
            any = true;
            long long count = 0;
            for (const Excursion& e : g_.excursions) count += e.limit == l;
            // Keeps the title, the column names and the first row on one page.
            need(kRow * 3);
            const std::string title = std::string(l % 2 == 0 ? "Above " : "Below ") + kInfoLimitKey[l] + ": " +
                                      std::to_string(count) + (count == 1 ? " excursion, " : " excursions, ") +
                                      duration(g_.total[l]) + " in total";
            text(kMargin, y_, title.c_str(), kBody, true);
            y_ += kRow;
            if (count == 0) continue;
            // Fixed column positions from the margin; values wider than a column run into the
            // next.
            const double cols[] = {kMargin, kMargin + 6, kMargin + 33, kMargin + 60, kMargin + 86, kMargin + 116, kMargin + 143};
            const char* names[] = {"#", "start", "end", "duration", "worst", "at", "limit"};
            for (int c = 0; c < 7; ++c) text(cols[c], y_, names[c], kSmall, true, kPaperLeft, kGrey);
            y_ += kRow;
            long long n = 0;
            for (const Excursion& e : g_.excursions) {
                if (e.limit != l) continue;
                // Rows may continue on a new page without the column names again.
                need(kRow);
                text(cols[0], y_, std::to_string(++n).c_str(), kTable);
                text(cols[1], y_, at(e.start).c_str(), kTable);
                text(cols[2], y_, (at(e.end) + (e.open ? " (range ends)" : "")).c_str(), kTable);
                text(cols[3], y_, duration(e.duration()).c_str(), kTable);
                text(cols[4], y_, value(e.worst).c_str(), kTable);
                text(cols[5], y_, at(e.worstAt).c_str(), kTable);
                text(cols[6], y_, value(e.limitValue).c_str(), kTable);
                y_ += kRow;
            }
        }
        if (!any) line_of("No limit of the recording's unit was in force in the range.");
    }

    void events() {
        heading("Events of the range");
        if (!g_.eventsNote.empty()) line_of("Event log: " + g_.eventsNote);
        if (g_.events.empty()) {
            if (g_.eventsNote.empty()) line_of("none");
            return;
        }
        const double kindAt = kMargin + 32, detailAt = kMargin + 62;
        for (const ReportEvent& e : g_.events) {
            // All of an event's wrapped lines are reserved at once, so one event is never split
            // across pages.
            const auto parts = wrap(e.details, right_ - detailAt, kSmall);
            need(kRow * static_cast<double>(std::max<std::size_t>(parts.size(), 1)));
            text(kMargin, y_, clock(e.ms, false).c_str(), kSmall);
            text(kindAt, y_, e.kind.c_str(), kSmall, true);
            for (const std::string& part : parts) {
                text(detailAt, y_, part.c_str(), kSmall);
                // Lines step 0.85 of a row and 0.15 follows, so a one-line event advances exactly
                // kRow.
                y_ += kRow * 0.85;
            }
            if (parts.empty()) y_ += kRow * 0.85;
            y_ += kRow * 0.15;
        }
        if (g_.moreEvents) line_of(std::to_string(g_.moreEvents) + " more events of the range are not listed.");
    }

    void review() {
        // Reserves the heading and all three signing lines, 11 units each, so the block stays on
        // one page.
        need(52.0);
        heading("Review");
        for (const char* what : {"Reviewed by", "Date", "Signature"}) {
            y_ += 8.0;
            text(kMargin, y_, what, kBody);
            if (draw_) p_.line(kMargin + 30.0, y_ + 0.5, right_, y_ + 0.5, 0.2, 0x000000);
            y_ += 3.0;
        }
    }

private:
    std::string value(double v) const {
        char out[32];
        // Formatted by the gathered display mode, as the viewer shows values.
        reading_text(out, v, g_.mode);
        return out;
    }
    // A time of the range: seconds since the start and, with the info, the clock time.
    std::string at(double t) const {
        std::string text = seconds(t);
        // E.g. 90 s gives "90.0 s" followed by the clock time in brackets.
        if (g_.hasInfo) text += " (" + clock(g_.info.startUnixMs + std::llround(t * 1000.0), false).substr(11) + ")";
        return text;
    }

    // Greedy filling by measured width, splitting on single spaces; an empty text gives no lines,
    // and callers then still advance one row.
    std::vector<std::string> wrap(const std::string& s, double width, double pt) const {
        std::vector<std::string> lines;
        std::string current;
        std::size_t at = 0;
        while (at < s.size()) {
            std::size_t end = s.find(' ', at);
            if (end == std::string::npos) end = s.size();
            std::string word = s.substr(at, end - at);
            at = end + 1;
            const std::string tried = current.empty() ? word : current + " " + word;
            // The first word on an empty line is always taken, even when too wide; the loop below
            // then splits it.
            if (!current.empty() && p_.textWidth(tried.c_str(), pt) > width) {
                lines.push_back(current);
                current = word;
            } else {
                current = tried;
            }
            // An overlong line is cut at three quarters until it fits: 40 characters leave 30,
            // then 10. Eight or fewer are left as they are, even if wider.
            while (p_.textWidth(current.c_str(), pt) > width && current.size() > 8) {  // a word longer than a line
                std::size_t cut = current.size() * 3 / 4;
                lines.push_back(current.substr(0, cut));
                current.erase(0, cut);
            }
        }
        if (!current.empty()) lines.push_back(current);
        return lines;
    }

    void text(double x, double y, const char* s, double pt, bool bold = false, int align = kPaperLeft,
              unsigned rgb = 0x000000) {
        // In the counting run nothing is drawn, but callers move y_ the same, keeping both runs'
        // page breaks equal.
        if (draw_) p_.text(x, y, s, pt, bold, align, rgb);
    }
    void rule() {
        if (draw_) p_.line(kMargin, y_, right_, y_, 0.2, kRule);
        y_ += kRow;
    }
    void heading(const char* title) {
        need(kRow * 4);
        y_ += 4.0;
        text(kMargin, y_, title, 11.0, true);
        y_ += 2.0;
        rule();
    }
    void row(const char* key, const std::string& value) {
        const double valueAt = kMargin + 38.0;
        const auto parts = wrap(value, right_ - valueAt, kBody);
        need(kRow * static_cast<double>(std::max<std::size_t>(parts.size(), 1)));
        text(kMargin, y_, key, kBody, false, kPaperLeft, kGrey);
        for (const std::string& part : parts) {
            text(valueAt, y_, part.c_str(), kBody);
            y_ += kRow;
        }
        if (parts.empty()) y_ += kRow;
    }
    void line_of(const std::string& s) {
        for (const std::string& part : wrap(s, right_ - kMargin, kBody)) {
            need(kRow);
            text(kMargin, y_, part.c_str(), kBody);
            y_ += kRow;
        }
    }
    // A block taller than a page still starts at the top and is placed whole.
    void need(double h) {
        if (y_ + h <= bottom_) return;
        if (draw_) {
            foot();
            p_.newPage();
        }
        ++page_;
        y_ = kMargin;
    }
    void foot() {
        // Placed from the paper's edge, whatever y_ holds.
        const double y = p_.height() - 12.0;
        p_.line(kMargin, y - 4.0, right_, y - 4.0, 0.2, kRule);
        p_.text(kMargin, y, g_.name.c_str(), kSmall, false, kPaperLeft, kGrey);
        p_.text(p_.width() / 2.0, y, "pavro " PAVRO_VERSION, kSmall, false, kPaperCentre, kGrey);
        const std::string n = "page " + std::to_string(page_) + " of " + std::to_string(pages_);
        p_.text(right_, y, n.c_str(), kSmall, false, kPaperRight, kGrey);
    }

    Paper& p_;
    const Gathered& g_;
    bool draw_;
    int pages_;
    // Counting from 1, so finish returns the number of pages.
    int page_ = 1;
    double right_, bottom_, y_;
};

}  // namespace

// Call it once with draw false to count the pages, then with draw true and that count to draw
// them.
int report_pages(Paper& paper, const Gathered& g, bool draw, int pages) {
    Layout l(paper, g, draw, pages);
    l.head();
    l.chart();
    l.statistics();
    l.excursions();
    l.events();
    l.review();
    return l.finish();
}
