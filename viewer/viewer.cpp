// SPDX-License-Identifier: GPL-3.0-or-later
// The recorded-file viewer: at most 998 points, the last line of each group of `step` lines,
// and behind them a band from the least to the greatest value of each group, so no excursion
// hides between two points. The same pass indexes the groups and sums up the file; a zoom
// then re-reads only the visible time range.
#include "viewer.h"

#include "feed.h"
#include "handles.h"
#include "info.h"
#include "io.h"
#include "live.h"
#include "protocol.h"
#include "reading.h"
#include "recorder.h"
#include "ui.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

char viewedPath[kMaxPathname];
int viewedFile;

constexpr long long kBytesPerStep = 20000;  // the group size grows by one line per 20000 bytes
constexpr int kColourView = 0x000080;  // dark blue
constexpr int kColourBand = 0xC6D2EE;  // light blue behind it
const char* const kViewerMenu[] = {"Report (PDF)\u2026"};  // the viewed file's entries of the graph's menu

namespace {

// What the graph shows of the viewed file, to return to after a closer look.
struct Viewed {
    bool shown = false;
    int recording = 0;  // recording_state().starts when it was drawn
    long long size = 0;
    long long step = 1;
    std::vector<IndexEntry> index;
    bool hasInfo = false;  // the file's recording info, checked to belong to it
    RecordingInfo info;
    double time[kViewerPoints], value[kViewerPoints], lo[kViewerPoints], hi[kViewerPoints];
    int count = 0;
};
Viewed& viewed() {
    static auto v = std::make_unique<Viewed>();
    return *v;
}

// The value in the current display mode's form and unit ("1.230000e+01 ppm O2", "12.30 mV"),
// no blanks before it, with at least the four significant digits the graph's axis shows: in
// fixed point with the mode's digits or more, in scientific form where fixed point would be
// absurdly long or show nothing.
void readout_text(char (&out)[32], double v) {
    unsigned char mode = recording_state().displayMode;
    if (!recording_state().running) GetCtrlVal(p1, P1_MODE, &mode);
    if (!recording_state().running && viewed().hasInfo) mode = static_cast<unsigned char>(recording_mode(viewed().info));
    reading_text(out, v, mode);
}

}  // namespace

void reading_text(char (&out)[32], double v, int mode) {
    char text[32];
    ::value_text(text, v, static_cast<unsigned char>(mode));
    const char* unit = mode == 2 ? "mV" : "ppm O2";
    const double a = std::fabs(v);
    if (mode == 0 || !std::isfinite(v)) {
        const char* t = text;
        while (*t == ' ') ++t;
        Fmt(out, "%s", t);
        for (int n = static_cast<int>(std::strlen(out)); n > 0 && out[n - 1] == ' '; --n) out[n - 1] = '\0';
    } else if (a >= 1e7 || (a > 0.0 && a < 1e-4)) {
        Fmt(out, "%f[p3e2] %s", v, unit);
    } else {
        int least = mode == 1 ? digits_by_size(v) : 1;
        int digits = a > 0.0 ? 3 - static_cast<int>(std::floor(std::log10(a))) : least;
        char format[32];
        Fmt(format, "%cf[p%d] %s", kPercent, std::clamp(digits, least, 7), unit);
        Fmt(out, format, v);
    }
}

namespace {

// The clock time `seconds` after the viewed recording's start, in `form` of LocalTimeText.
void clock_text(char (&out)[32], double seconds, int form) {
    double ms = static_cast<double>(viewed().info.startUnixMs) + seconds * 1000.0;
    LocalTimeTextAt(std::isfinite(ms) ? static_cast<long long>(std::llround(std::clamp(ms, 0.0, 9e15))) : 0, out,
                    sizeof out, form);
}

void show_stats(const FileStats& s, bool opened) {
    char text[320], first[32], least[32], greatest[32], mean[32];
    if (!opened) {
        Fmt(text, "The file could not be read.");
    } else if (s.lines == s.unreadable) {
        Fmt(text, "%d lines, none with a time and a value", static_cast<int>(std::min(s.lines, 2147483647LL)));
    } else if (s.lines == s.unreadable + s.failed) {
        Fmt(text, "%s lines, every sample failed: no reading", std::to_string(s.lines).c_str());
    } else {
        readout_text(least, s.least);
        readout_text(greatest, s.greatest);
        readout_text(mean, s.mean);
        Fmt(first, "%f[p1]", s.first);
        char clock[80] = "";
        if (viewed().hasInfo) {
            char from[32], to[32];
            clock_text(from, s.first, 2);
            clock_text(to, s.last, 2);
            // The date once, unless the recording passed midnight.
            Fmt(clock, " (%s to %s)", from, std::strncmp(from, to, 11) == 0 ? to + 11 : to);
        }
        Fmt(text, "%s lines, %s s to %f[p1] s%s; least %s, greatest %s, mean %s", std::to_string(s.lines).c_str(),
            first, s.last, clock, least, greatest, mean);
        if (s.unreadable) {
            char more[64];
            Fmt(more, "; %s unreadable", std::to_string(s.unreadable).c_str());
            std::strncat(text, more, sizeof text - std::strlen(text) - 1);
        }
        if (s.failed) {
            char more[96];
            Fmt(more, "; %s failed samples left out", std::to_string(s.failed).c_str());
            std::strncat(text, more, sizeof text - std::strlen(text) - 1);
        }
    }
    SetCtrlVal(psc, PSC_STATS, text);
}

// Draws points with their band (when the points are thinned).
void draw(const double* t, const double* v, const double* lo, const double* hi, int count, bool band) {
    SetCtrlAttribute(psc, PSC_GRAPH, ATTR_COPY_ORIGINAL_DATA, 1);
    DeleteGraphPlot(psc, PSC_GRAPH, -1, 1);
    PlotXY(psc, PSC_GRAPH, t, v, count, VAL_DOUBLE, VAL_DOUBLE, 5, 0, 0, 1, kColourView);
    if (band && count > 0) PlotBand(psc, PSC_GRAPH, t, lo, hi, count, kColourBand);
}

bool file_on_graph() {
    const Viewed& w = viewed();
    return w.shown && !recording_state().running && w.recording == recording_state().starts;
}

// The thinned points of the whole file again.
void whole_file() {
    Viewed& w = viewed();
    draw(w.time, w.value, w.lo, w.hi, w.count, w.step > 1);
}

// A closer look: the lines of the visible time range, re-read from the file.
void closer_look() {
    Viewed& w = viewed();
    double from = 0.0, to = 0.0;
    GetGraphView(psc, PSC_GRAPH, &from, &to, nullptr, nullptr);
    bool all = true;
    for (const IndexEntry& e : w.index)
        if (e.lines && (e.tmin < from || e.tmax > to)) all = false;
    if (all) return whole_file();
    static double t[kViewerPoints], v[kViewerPoints], lo[kViewerPoints], hi[kViewerPoints];
    long long size = 0;
    int n = -1;
    bool thinned = false;
    int file = GetFileInfo(viewedPath, &size) && size >= w.size ? OpenFile(viewedPath, 1, 2, 1) : -1;
    if (file > 0) {
        ProgressBegin("View file", "Reading the lines in view\u2026");
        n = read_range(file, w.index, from, to, t, v, lo, hi, &thinned,
                       w.hasInfo && !w.info.failed.empty() ? &w.info.failed : nullptr);
        ProgressEnd();
        CloseFile(file);
    }
    if (n == kRangeCancelled) return;  // the graph keeps what it shows
    if (n < 0) {
        w.shown = false;
        MessagePopup("View file", "The file has changed since it was loaded. Load it again to look closer.");
        return;
    }
    draw(t, v, lo, hi, n, thinned);
}

// Whether the recording info beside the file belongs to it; the line that says so, or why not.
void check_info(long long size, const FileStats& s, std::string* note) {
    Viewed& w = viewed();
    RecordingInfo info;
    std::string why;
    char name[kMaxPathname];
    if (!info_path(viewedPath, name)) name[0] = '\0';
    const char* base = std::strrchr(name, '/') ? std::strrchr(name, '/') + 1 : name;
    int read = info_read(viewedPath, &info, &why);
    w.hasInfo = false;
    if (read == 0) {
        *note = std::string("No recording info (") + base + "): elapsed time only";
        return;
    }
    if (read < 0) {
        *note = std::string("Recording info ") + base + " not used: " + why;
        return;
    }
    long long modified = GetFileModified(viewedPath);
    const std::string seal = seal_checked(info, viewedPath, size);
    if (info.ended && (info.samples != s.lines || info.bytes != size)) {
        *note = std::string("Recording info ") + base + " not used: it tells of " + std::to_string(info.samples) +
                " samples in " + std::to_string(info.bytes) + " bytes, the file has " + std::to_string(s.lines) +
                " lines in " + std::to_string(size) + (seal.empty() ? "" : "; " + seal);
        return;
    }
    // 2 s: a file system's times may be that coarse.
    if (modified >= 0 && modified + 2000 < info.startUnixMs) {
        *note = std::string("Recording info ") + base + " not used: the file is older than the recording it tells of";
        return;
    }
    w.hasInfo = true;
    w.info = std::move(info);
    char start[32];
    LocalTimeTextAt(w.info.startUnixMs, start, sizeof start, 2);
    *note = std::string("Recorded ") + start + ", " +
            (w.info.unit == kFeedUnknown ? std::string("unit unknown") : std::string("in ") + unit_name(w.info.unit));
    if (std::size_t n = w.info.interruptions.size())
        *note += "; cut off and resumed " + (n == 1 ? std::string("once") : std::to_string(n) + " times");
    if (!seal.empty()) *note += "; " + seal;
    if (w.info.ended) return;
    // Still growing when written to within the last intervals; otherwise it ended without a stop.
    double interval = w.info.changes.empty() ? w.info.interval_s : w.info.changes.back().interval_s;
    bool growing = modified >= 0 && UnixTimeMs() - modified < static_cast<long long>((2.0 * interval + 3.0) * 1000.0);
    *note += growing ? "; still being recorded" : "; the recording was interrupted (no end in its info)";
}

// The x axis in elapsed seconds or, for a file with its info, in clock time.
void show_time_axis() {
    int clock = 0;
    if (viewed().hasInfo) GetCtrlVal(psc, PSC_TIME_AXIS, &clock);
    SetGraphClock(psc, PSC_GRAPH, clock && file_on_graph() ? viewed().info.startUnixMs : -1);
}

}  // namespace

int recording_mode(const RecordingInfo& info) {
    if (info.unit == kFeedMv) return 2;
    if (info.unit == kFeedPpm) return info.displayMode == 2 ? 1 : info.displayMode;
    return info.displayMode;
}

bool viewer_file_shown() { return file_on_graph(); }
const RecordingInfo* viewed_info() { return file_on_graph() && viewed().hasInfo ? &viewed().info : nullptr; }

int viewed_unit() { return file_on_graph() && viewed().hasInfo ? viewed().info.unit : kFeedUnknown; }

void viewer_event(const char* kind, const char*) {
    if (std::strcmp(kind, "recording-start") != 0 && std::strcmp(kind, "recording-resume") != 0) return;
    SetGraphClock(psc, PSC_GRAPH, -1);
    SetGraphNote(psc, PSC_GRAPH, "");
    SetCtrlAttribute(psc, PSC_TIME_AXIS, ATTR_VISIBLE, 0);
    SetCtrlAttribute(psc, PSC_EXPORT, ATTR_VISIBLE, 0);
    SetGraphMenuEntries(psc, PSC_GRAPH, kViewerMenu, 0);
}

int time_axis_chosen(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) show_time_axis();
    return 0;
}

// A table such as the CSV export, never a recording: its first line that is not blank holds a
// comma or a semicolon, which no recording line has.
static bool is_table(const char* path) {
    int f = OpenFile(path, 1, 2, 1);
    if (f <= 0) return false;
    std::size_t available = 0, i = 0;
    const char* p = PeekFile(f, 4096, &available);
    while (p && i < available && std::isspace(static_cast<unsigned char>(p[i]))) ++i;
    bool table = false;
    for (; p && i < available && p[i] != '\n' && !table; ++i) table = p[i] == ',' || p[i] == ';';
    CloseFile(f);
    return table;
}

int open_pressed(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) view_file();
    return 0;
}

void view_file() {
    Viewed& w = viewed();
    char before[kMaxPathname];
    Fmt(before, "%s", viewedPath);
    if (FileSelectPopup("", "*.dat", "*.dat", "", 3, 0, 1, 1, 0, viewedPath) != 1) return;
    if (is_table(viewedPath)) {
        char said[kMaxPathname + 96];
        Fmt(said, "%s is a table (CSV), not a recording: nothing drawn", viewedPath);
        SetCtrlVal(psc, PSC_STATS, said);
        Fmt(viewedPath, "%s", before);
        return;
    }
    viewedFile = OpenFile(viewedPath, 1, 2, 1);
    long long size = 0;
    GetFileInfo(viewedPath, &size);
    long long step = size / kBytesPerStep + 1;

    // Read aside, so a cancelled load leaves the graph and what it shows as they were.
    static double time[kViewerPoints], value[kViewerPoints], lo[kViewerPoints], hi[kViewerPoints];
    // The failed samples of the recording info beside it are left out; should the info then prove
    // to be another file's, the file is read again with every sample.
    static RecordingInfo ahead;
    std::string why;
    bool leaveOut = viewedFile > 0 && info_read(viewedPath, &ahead, &why) == 1 && !ahead.failed.empty();
    Pass pass;
    std::string note;
    char text[kMaxPathname + 32];
    Fmt(text, "Reading %s\u2026", viewedPath);
    int count = -1;
    const bool hadInfo = w.hasInfo;
    const RecordingInfo hadInfoOf = w.info;
    for (;;) {
        pass = Pass{};
        if (leaveOut) pass.leave_out(&ahead.failed);
        ProgressBegin("View file", text);
        SetFilePtr(viewedFile, 0, 0);
        count = read_whole(viewedFile, step, time, value, &pass, lo, hi, size);
        ProgressEnd();
        if (count < 0 || viewedFile <= 0) break;
        check_info(size, pass.stats(), &note);
        if (!leaveOut || w.hasInfo) break;
        leaveOut = false;
    }
    if (viewedFile > 0) CloseFile(viewedFile);
    if (count < 0) {
        Fmt(viewedPath, "%s", before);
        w.hasInfo = hadInfo;
        w.info = hadInfoOf;
        return;
    }
    std::copy_n(time, count, w.time);
    std::copy_n(value, count, w.value);
    std::copy_n(lo, count, w.lo);
    std::copy_n(hi, count, w.hi);
    SetCtrlVal(psc, PSC_FILE, viewedPath);
    SetCtrlVal(psc, PSC_AUTOSCALE, 1);

    chart_follow();
    SetCtrlAttribute(psc, PSC_GRAPH, ATTR_COPY_ORIGINAL_DATA, 1);
    SetCtrlAttribute(psc, PSC_GRAPH, ATTR_DATA_MODE, 0);
    SetCtrlAttribute(psc, PSC_GRAPH, ATTR_SMOOTH_UPDATE, 1);
    DeleteGraphPlot(psc, PSC_GRAPH, -1, 1);
    SetAxisScalingMode(psc, PSC_GRAPH, 0, 1, chart_state().xMin, chart_state().xMax);
    SetAxisScalingMode(psc, PSC_GRAPH, 1, 1, recording_state().scale[0], recording_state().scale[1]);
    SetCtrlAttribute(psc, PSC_GRAPH, ATTR_ACTIVE_YAXIS, 1);
    PlotXY(psc, PSC_GRAPH, w.time, w.value, count, VAL_DOUBLE, VAL_DOUBLE, 5, 0, 0, 1, kColourView);
    if (step > 1 && count > 0) PlotBand(psc, PSC_GRAPH, w.time, w.lo, w.hi, count, kColourBand);

    w.shown = viewedFile > 0;
    w.recording = recording_state().starts;
    w.size = size;
    w.step = step;
    w.count = count;
    w.index = pass.index();
    if (viewedFile <= 0) w.hasInfo = false;
    SetGraphNote(psc, PSC_GRAPH, note.c_str());
    SetCtrlVal(psc, PSC_TIME_AXIS, 0);  // elapsed, the prescribed view, at every load
    SetCtrlAttribute(psc, PSC_TIME_AXIS, ATTR_VISIBLE, w.hasInfo ? 1 : 0);
    SetCtrlAttribute(psc, PSC_EXPORT, ATTR_VISIBLE, w.shown ? 1 : 0);
    SetGraphMenuEntries(psc, PSC_GRAPH, kViewerMenu, w.shown ? 1 : 0);
    resume_offer_show();  // the viewer's controls take the offer's place
    show_time_axis();
    show_stats(pass.stats(), viewedFile > 0);
    feed_event("view", viewedPath);
}

int graph_event(int panel, int control, int event, void*, int eventData1, int) {
    if (event == EVENT_GRAPH_MENU && eventData1 == 0) return report_pressed(panel, control, EVENT_COMMIT, nullptr, 0, 0);
    if (event == EVENT_GRAPH_CURSOR) {
        double x = 0.0, y = 0.0;
        char text[64] = "", value[32];
        if (eventData1 && GetGraphCursor(psc, PSC_GRAPH, &x, &y)) {
            readout_text(value, y);
            if (viewed().hasInfo && file_on_graph()) {
                char clock[32];
                clock_text(clock, x, 0);
                Fmt(text, "%f[p1] s  %s    %s", x, clock, value);
            } else {
                Fmt(text, "%f[p1] s    %s", x, value);
            }
        }
        SetCtrlVal(psc, PSC_READOUT, text);
    } else if (event == EVENT_GRAPH_VIEW) {
        SetCtrlVal(psc, PSC_FOLLOW, eventData1 ? 1 : 0);
        if (file_on_graph()) eventData1 ? whole_file() : closer_look();
    }
    return 0;
}

int reset_view_pressed(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    chart_follow();
    if (file_on_graph()) whole_file();
    return 0;
}
