// SPDX-License-Identifier: GPL-3.0-or-later
// The strip-chart recorder: control of the recorder panel, the timed sample with its
// 500-point window, and the recording file.
#include "recorder.h"

#include "config.h"
#include "feed.h"
#include "handles.h"
#include "info.h"
#include "io.h"
#include "link.h"
#include "live.h"
#include "protocol.h"
#include "recording_line.h"
#include "resume.h"
#include "ui.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

double abtast = 1.0;
int was[2] = {1, 1};
double skl[4] = {0.0, 10.0, 0.0, 10.0};
int plot;
int speichern;
unsigned char wat;
double tstart;
int xmin, xmax;
int mpoint;
double mzeit;
double mw;
char mw_buf[32];
double g1wert[kWindow];
int xsec[kWindow];
int filedat;
char d_dat[kMaxPathname];

static int starts;
static long long samples;   // taken in the current recording
static RecordingInfo info;  // of the recording to a file that runs
static bool failing;        // the last sample failed: info.failed's last run goes on
static void info_save();
static void write_state(const char* text);

constexpr int kColourRunning = 0x800000;  // dark red
constexpr int kColourIdle = 0x008000;     // dark green
constexpr int kColourOff = 0xA0A0A0;      // grey
constexpr int kColourPlot = 0x0000FF;     // blue
constexpr double kSamplePause = 0.05;     // [s] after each sample
constexpr double kMaxInterval = 86400.0;  // [s] the interval control's greatest value

// A double truncated toward zero into an int; values beyond the int range saturate
// instead of being undefined.
static int to_int(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

// ----- recorder control ------------------------------------------------------------------------

void faerben(int running) {
    SetCtrlAttribute(psc, PSC_IDLE_CTRL, ATTR_DIMMED, running ? 1 : 0);
    SetCtrlAttribute(psc, PSC_VALUE, ATTR_DIMMED, running ? 0 : 1);
    SetCtrlAttribute(psc, PSC_IDLE_INDICATOR, ATTR_COLOR, running ? kColourOff : kColourIdle);
    SetCtrlAttribute(psc, PSC_RUN_INDICATOR, ATTR_COLOR, running ? kColourRunning : kColourOff);
}

void recorder_einstellen(double interval, const int autoscale[2], const double scale[4]) {
    abtast = interval;
    was[0] = autoscale[0];
    was[1] = autoscale[1];
    for (int i = 0; i < 4; ++i) skl[i] = scale[i];
}

static void offer_resume();

void stripch(int, int, void*, int) {
    DisplayPanel(psc);
    offer_resume();
    SetCtrlVal(psc, PSC_INTERVAL, abtast);
    SetCtrlVal(psc, PSC_YMIN, skl[0]);
    SetCtrlVal(psc, PSC_YMAX, skl[1]);
    SetCtrlVal(psc, PSC_AUTOSCALE, was[0]);
}

int skalieren(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    double before = abtast;
    GetCtrlVal(psc, PSC_INTERVAL, &abtast);
    SetCtrlAttribute(psc, PSC_TIMER, ATTR_INTERVAL, abtast);
    if (plot && speichern && abtast != before) {
        info.changes.push_back({samples, abtast});
        info_save();
    }
    GetCtrlVal(psc, PSC_YMIN, &skl[0]);
    GetCtrlVal(psc, PSC_YMAX, &skl[1]);
    GetCtrlVal(psc, PSC_AUTOSCALE, &was[0]);
    SetAxisScalingMode(psc, PSC_GRAPH, 1, was[0] ? 1 : 0, skl[0], skl[1]);
    return 0;
}


// A recording's start or stop to the feed.
static void recording_event(const char* kind, const char* endedBy) {
    char details[kMaxPathname + 160];
    if (endedBy)
        Fmt(details, "file=%s samples=%d ended_by=%s", speichern ? d_dat : "", static_cast<int>(samples), endedBy);
    else
        Fmt(details, "file=%s interval_s=%f display_mode=%d unit=%s", speichern ? d_dat : "", abtast,
            static_cast<int>(wat), unit_name(feed_unit()));
    feed_event(kind, details);
}

int recorder_starts() { return starts; }

// ----- recording info ----------------------------------------------------------------------------

static void info_save() {
    if (info_write(d_dat, info) != 0) {
        char details[kMaxPathname + 32];
        Fmt(details, "file=%s%s not written", d_dat, kInfoSuffix);
        feed_event("recording-info", details);
    }
}

// The info of a recording to a file that starts at `unixMs`.
static void info_begin(long long unixMs) {
    info = RecordingInfo{};
    failing = false;
    char at[64];
    LocalTimeTextAt(unixMs, at, sizeof at, 1);
    info.start = at;
    info.startUnixMs = unixMs;
    info.unit = feed_unit();
    info.displayMode = wat;
    info.interval_s = abtast;
    if (feed_unit() != kFeedUnknown) {
        info.moduleType = module_settings().typeCode;
        info.settingsWord = module_settings().s[0];
    }
    info.port = link_state().port;
    char device[kMaxPathname];
    if (ComPortDevice(link_state().port, device, sizeof device) == 0) info.device = device;
    info.programVersion = PAVRO_VERSION;
    info_save();
}

// A recording begun before the module's settings could be read: its unit, module type and
// settings word in the info as soon as a settings read holds.
static void unit_when_known() {
    if (info.unit != kFeedUnknown || feed_unit() == kFeedUnknown) return;
    info.unit = feed_unit();
    info.moduleType = module_settings().typeCode;
    info.settingsWord = module_settings().s[0];
    info_save();
}

static void info_finish(const char* endedBy) {
    char at[64];
    LocalTimeText(at, sizeof at, 1);
    info.ended = true;
    info.end = at;
    info.samples = samples;
    info.endedBy = endedBy;
    GetFileInfo(d_dat, &info.bytes);
    info_save();
}

// A recording's end by `endedBy`: its event, and its info when it goes to a file.
static void recording_stops(const char* endedBy) {
    if (!plot) return;
    recording_event("recording-stop", endedBy);
    if (speichern) info_finish(endedBy);
}

void ansicht_folgen() {
    ResetGraphView(psc, PSC_GRAPH);
    SetCtrlVal(psc, PSC_FOLLOW, 1);
}

void recording_ended(const char* endedBy) { recording_stops(endedBy); }

// The graph of a recording that begins at `x0` [whole s]: the display mode taken, the window
// empty, the x axis from x0 over 100 s, the timer at the interval.
static void graph_begin(int x0) {
    GetCtrlVal(p1, P1_MODE, &wat);
    SetCtrlAttribute(psc, PSC_GRAPH, ATTR_COPY_ORIGINAL_DATA, 0);
    SetCtrlAttribute(psc, PSC_GRAPH, ATTR_DATA_MODE, 0);
    SetCtrlAttribute(psc, PSC_GRAPH, ATTR_SMOOTH_UPDATE, 1);
    DeleteGraphPlot(psc, PSC_GRAPH, -1, 1);
    ansicht_folgen();
    xmax = x0 + 100;
    xmin = x0;
    mpoint = 0;
    SetAxisScalingMode(psc, PSC_GRAPH, 0, 0, xmin, xmax);
    SetCtrlAttribute(psc, PSC_TIMER, ATTR_INTERVAL, abtast);
    SetCtrlAttribute(psc, PSC_GRAPH, ATTR_YMAP_MODE, wat == 0 ? 1 : 0);
}

// Beside the file name, what becomes of the samples when they are not written: "" none.
static void write_state(const char* text) {
    SetCtrlAttribute(psc, PSC_WRITE, ATTR_LABEL_TEXT, text);
    SetCtrlAttribute(psc, PSC_WRITE, ATTR_VISIBLE, text[0] ? 1 : 0);
}

// A recording file that cannot be opened: said beside the file name and in the log, once per
// start; the recording runs without a file, as it always has.
static void file_failed(const char* path) {
    char text[kMaxPathname + 200], details[kMaxPathname + 160];
    std::snprintf(text, sizeof text, "Nothing is written (%s): %s", FileErrorText(), path);
    write_state(text);
    std::snprintf(details, sizeof details, "file=%s reason=%s", path, FileErrorText());
    feed_event("recording-file-failed", details);
}

// The recording file filedat (d_dat) open: kept synced, locked, shown, the port's time-out for
// recording.
static void recording_file_taken() {
    KeepFileSynced(d_dat);  // a power cut loses at most the last second of it
    LockFile(filedat);      // no other pavro takes it up while it is recorded
    speichern = 1;
    write_state("");
    SetCtrlVal(psc, PSC_FILE, d_dat);
    SetComTime(link_state().port, kTimeoutRecording);
    ResetTimer(p1, P1_TIMER);
}

// ----- a recording taken up again ----------------------------------------------------------------

static int resumeMode = kResumeOffer;
static bool lookedAtLast;   // the last recording looked at since the program started
static ResumeCheck offered; // resumable while offered

void recorder_resume_mode(int mode) {
    resumeMode = mode;
    lookedAtLast = false;
    offered = ResumeCheck{};
}

// Says why the last recording cannot be taken up, on the log and on stderr, one line.
static void not_resumed(const ResumeCheck& c) {
    if (c.why.empty()) return;
    char details[kMaxPathname + 300];
    std::snprintf(details, sizeof details, "file=%s why=%s", c.path.c_str(), c.why.c_str());
    std::fprintf(stderr, "pavro: the recording in %s is not resumed: %s\n", c.path.c_str(), c.why.c_str());
    feed_event("resume-refused", details);
}

// Once per program run: the last recording, if it was cut off.
static void look_at_last() {
    if (lookedAtLast || resumeMode == kResumeNever) return;
    lookedAtLast = true;
    offered = resume_check();
    not_resumed(offered);
}

// The button, while the offer stands and the viewer's controls leave it room.
void resume_offer_show() {
    int viewing = 0;
    GetCtrlAttribute(psc, PSC_EXPORT, ATTR_VISIBLE, &viewing);
    bool show = resumeMode == kResumeOffer && offered.resumable && !plot && !viewing;
    SetCtrlAttribute(psc, PSC_RESUME, ATTR_VISIBLE, show ? 1 : 0);
}

static void offer_resume() {
    if (resumeMode != kResumeOffer) return;
    look_at_last();
    resume_offer_show();
}

static void withdraw_offer() {
    offered = ResumeCheck{};
    lookedAtLast = true;
    SetCtrlAttribute(psc, PSC_RESUME, ATTR_VISIBLE, 0);
}

// Appends to the file of the cut-off recording, its times counted on from its start, as
// m_run starts a recording otherwise.
static void resume(std::string path) {
    withdraw_offer();
    ResumeCheck c = resume_check_file(path.c_str());  // again: the file may have changed since
    auto refuse = [&](const std::string& why) {
        c.resumable = false;
        c.why = why;
    };
    if (c.resumable && c.info.unit != kFeedUnknown && feed_unit() != kFeedUnknown && feed_unit() != c.info.unit)
        refuse(std::string("the module measures in ") + unit_name(feed_unit()) + " now, the recording in " +
               unit_name(c.info.unit));
    if (c.resumable && c.path.size() >= kMaxPathname) refuse("its path is too long");
    if (c.resumable && c.keep < c.size && TruncateFile(c.path.c_str(), c.keep) != 0)
        refuse("its half last line cannot be cut");
    if (c.resumable) {
        std::snprintf(d_dat, sizeof d_dat, "%s", c.path.c_str());
        filedat = OpenFile(d_dat, 0, 1, 1);
        if (filedat <= 0) refuse(std::string("the file cannot be opened: ") + FileErrorText());
    }
    if (!c.resumable) {
        if (c.why.empty()) c.why = "it ended";
        not_resumed(c);
        return;
    }
    ++starts;
    set_live_polling(false, kLiveRecording);
    faerben(1);
    recording_file_taken();
    // At the recording's own interval, whatever the settings file says (it is written only at
    // a clean close, which a cut-off recording never had).
    double own = c.info.changes.empty() ? c.info.interval_s : c.info.changes.back().interval_s;
    if (own > 0.0 && own <= kMaxInterval) {
        abtast = own;
        SetCtrlVal(psc, PSC_INTERVAL, abtast);
    }
    // On from the original start; a clock set back since never makes time run backward.
    long long nowMs = UnixTimeMs();
    double elapsed = static_cast<double>(nowMs - c.info.startUnixMs) / 1000.0;
    if (!(elapsed >= c.last_s)) elapsed = c.last_s;
    graph_begin(to_int(elapsed));
    tstart = Timer() - elapsed;
    samples = c.samples;
    {
        info = c.info;
        failing = false;
        char at[64];
        LocalTimeTextAt(nowMs, at, sizeof at, 1);
        info.interruptions.push_back({c.samples, c.last_s, at, nowMs});
        double last = info.changes.empty() ? info.interval_s : info.changes.back().interval_s;
        if (abtast != last) info.changes.push_back({samples, abtast});
        info_save();
    }
    char details[kMaxPathname + 200];
    std::snprintf(details, sizeof details, "file=%s samples=%lld last_s=%.1f gap_s=%.1f cut_bytes=%lld",
                  c.path.c_str(), c.samples, c.last_s, elapsed - c.last_s, c.size - c.keep);
    plotten();
    plot = 1;
    feed_event("recording-resume", details);
}

void recorder_interval(double interval) {
    if (!(interval > 0.0) || interval > kMaxInterval || interval == abtast) return;
    abtast = interval;
    SetCtrlVal(psc, PSC_INTERVAL, abtast);
    SetCtrlAttribute(psc, PSC_TIMER, ATTR_INTERVAL, abtast);
    if (plot && speichern) {
        info.changes.push_back({samples, abtast});
        info_save();
    }
}

int fortsetzen(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || plot || !offered.resumable) return 0;
    resume(offered.path);
    return 0;
}

void recorder_link_up() {
    if (resumeMode != kResumeAlways || plot) return;
    look_at_last();
    if (!offered.resumable) return;
    stripch(0, 0, nullptr, 0);
    resume(offered.path);
}

// The recording file closed, its last second synced by the syncing thread.
static void recording_file_close() {
    if (speichern) {
        CloseFile(filedat);
        StopFileSynced(d_dat);
    }
    speichern = 0;
}

// The recording's file opened at d_dat: a new one made there (never over an entry, never
// through a link), or the existing file the operator chose to overwrite; said beside the name
// and in the log when it cannot be.
static void file_open(bool overwrite = false) {
    write_state("");
    filedat = OpenFile(d_dat, 0, overwrite ? 0 : 3, 1);
    if (filedat <= 0) return file_failed(d_dat);
    last_recording_remember(d_dat);
    recording_file_taken();
}

// A recording from its first sample, to the file already opened (or none).
static void run_begin() {
    graph_begin(0);
    tstart = Timer();
    long long startMs = UnixTimeMs();
    samples = 0;
    if (speichern) info_begin(startMs);
    plotten();
    plot = 1;
    recording_event("recording-start", nullptr);
}

int m_run(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || plot) return 0;
    withdraw_offer();
    ++starts;
    // Polling stops before the file dialog, so nothing is sent while it is open; the panels
    // say a recording runs only once it does.
    live_hold();
    speichern_starten();
    set_live_polling(false, kLiveRecording);
    faerben(1);
    run_begin();
    return 0;
}

// ----- a recording with nobody at the screen -----------------------------------------------------

static const char* (*fileNamer)() = nullptr;
static std::string namedAs;  // what the namer gave for the running recording's file

// `path`, or where a file holds what must be kept (an ended recording, or any other file), the
// first free NAME-2.EXT, NAME-3.EXT ... beside it: a recording never writes over one.
static bool free_name(const char* path, char (&out)[kMaxPathname]) {
    std::string p = path;
    std::size_t slash = p.rfind('/'), dot = p.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = p.size();
    for (int n = 1; n < 1000; ++n) {
        std::string name = n == 1 ? p : p.substr(0, dot) + "-" + std::to_string(n) + p.substr(dot);
        std::string json = name + kInfoSuffix;
        if (name.size() >= kMaxPathname) return false;
        // Any entry is taken, a link (a dangling one too) as much as a file.
        if (!EntryExists(name.c_str()) && !EntryExists(json.c_str())) {
            std::snprintf(out, sizeof out, "%s", name.c_str());
            return true;
        }
    }
    return false;
}

// Whether `file` is `path` or one of the free names beside it (NAME-2.EXT, NAME-3.EXT ...).
static bool named_after(const std::string& file, const std::string& path) {
    if (file == path) return true;
    std::size_t slash = path.rfind('/'), dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
    const std::string stem = path.substr(0, dot) + "-", ext = path.substr(dot);
    if (file.size() <= stem.size() + ext.size() || file.compare(0, stem.size(), stem) != 0 ||
        file.compare(file.size() - ext.size(), ext.size(), ext) != 0)
        return false;
    const std::string n = file.substr(stem.size(), file.size() - stem.size() - ext.size());
    return n.find_first_not_of("0123456789") == std::string::npos && n[0] != '0';
}

int aufnahme_in(const char* path) {
    if (plot || !path || !*path) return -1;
    namedAs = path;
    stripch(0, 0, nullptr, 0);
    // The recording cut off last is taken up whatever free name it was given beside `path`.
    ResumeCheck last = resume_check();
    ResumeCheck c = last.resumable && named_after(last.path, path) ? last : resume_check_file(path);
    if (c.resumable) {
        resume(c.path);
        if (plot) return speichern ? 0 : -1;
    }
    withdraw_offer();
    ++starts;
    set_live_polling(false, kLiveRecording);
    faerben(1);
    speichern = 0;
    if (free_name(path, d_dat)) {
        file_open();
    } else {
        std::snprintf(d_dat, sizeof d_dat, "%s", path);
        SetCtrlVal(psc, PSC_FILE, "no file");
        feed_event("recording-file-failed", ("file=" + std::string(path) + " reason=no free name beside it").c_str());
    }
    run_begin();
    return speichern ? 0 : -1;
}

void aufnahme_benennen(const char* (*namer)()) { fileNamer = namer; }

// Before a sample: the file the namer gives now, when it is another, ends the recording ("new
// file") and this sample is the first of the next, so none is lost or written twice.
static void next_file_if_named() {
    if (!fileNamer || !plot) return;
    const char* want = fileNamer();
    if (!want || !*want || namedAs == want) return;
    recording_stops("new file");
    recording_file_close();
    namedAs = want;
    ++starts;
    speichern = 0;
    if (free_name(want, d_dat)) file_open();
    graph_begin(0);
    tstart = Timer();
    samples = 0;
    if (speichern) info_begin(UnixTimeMs());
    recording_event("recording-start", nullptr);
}

// A recording over: live polling back where the port was confirmed, its first poll within
// one interval, so the main panel never shows an old value as current.
static void live_again() {
    if (live_state().polling) return;
    if (!ComPortConfigured(link_state().port)) return set_live_polling(false, kLiveNoPort);
    set_live_polling(true);
    ResetTimer(p1, P1_TIMER);
}

int m_stop(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    bool running = plot;
    recording_stops("stop");
    plot = 0;
    recording_file_close();
    faerben(0);
    if (running) live_again();
    return 0;
}

int endSC(int, int event, void*, int, int) {
    if (event != EVENT_CLOSE) return 0;
    bool running = plot;
    recording_stops("panel closed");
    recording_file_close();
    plot = 0;
    HidePanel(psc);
    if (running) live_again();
    return 0;
}

// ----- sampling step ---------------------------------------------------------------------------

int timer2(int, int, int event, void*, int, int) {
    if (event != EVENT_TIMER_TICK || !plot) return 0;
    next_file_if_named();
    plotten();
    return 0;
}

void messwert() { werttext(mw_buf, mw, wat); }

void werttext(char (&out)[32], double value, int mode) {
    char format[32];
    // Fixed point for 1e15 and more would be cut off in the text's 31 characters: scientific.
    if ((mode == 1 || mode == 2) && std::isfinite(value) && std::fabs(value) >= 1e15) {
        Fmt(format, mode == 1 ? " %cf[e2w10] ppm O2" : " %cf[e2w10] mV    ", kPercent);
        Fmt(out, format, value);
        return;
    }
    switch (mode) {
    case 0:
        Fmt(format, " %cf[e2w10] ppm O2", kPercent);
        break;
    case 1:
        Fmt(format, " %cf[p%dw10] ppm O2", kPercent, digits_by_size(value));
        break;
    case 2:
        Fmt(format, " %cf[p1w10] mV    ", kPercent);
        break;
    default:
        Fmt(format, " 0.0 mV    ");
        break;
    }
    Fmt(out, format, value);
}

// Adds the sample to the window: filling, slot mpoint; full, at the top with a shift down. A
// failed sample enters as no value (NaN): the chart leaves a gap with a mark, not a line to 0.
static void window_update(bool ok) {
    const double v = ok ? mw : std::nan("");
    if (mpoint <= kWindow - 1) {
        g1wert[mpoint] = v;
        xsec[mpoint] = to_int(mzeit);
        return;
    }
    mpoint = kWindow - 1;
    g1wert[kWindow - 1] = v;
    xsec[kWindow - 1] = to_int(mzeit);
    for (int j = 1; j <= kWindow - 1; ++j) {
        g1wert[j - 1] = g1wert[j];
        xsec[j - 1] = xsec[j];
    }
}

// mzeit as the recording line holds it [s].
static double written_time() {
    char text[64];
    Fmt(text, "%f[p1]", mzeit);
    double t = mzeit;
    Scan(text, "%f", &t);
    return t;
}

// Failed samples in runs for the recording info, each run saved once it ends.
static void note_failed(bool ok) {
    if (!ok) {
        double t = written_time();
        if (failing)
            info.failed.back().last_s = t;
        else
            info.failed.push_back({t, t});
        failing = true;
    } else if (failing) {
        failing = false;
        info_save();
    }
}

// The sample's line; one that cannot be written is counted, said once in the log and shown
// on the panel while it goes on.
static void write_line() {
    if (FmtFile(filedat, kRecordingLine, mzeit, mw) >= 0) return;
    if (info.linesLost++ == 0) {
        char details[kMaxPathname + 160];
        std::snprintf(details, sizeof details, "file=%s reason=%s", d_dat, FileErrorText());
        feed_event("recording-write-failed", details);
    }
    char text[kMaxPathname + 160];
    std::snprintf(text, sizeof text, "Lines lost: %lld not written (%s)", info.linesLost, FileErrorText());
    write_state(text);
}

// Scrolls the x axis when the sample lies beyond its end, then draws the window.
static void axis_and_draw() {
    if (mzeit > xmax) {
        xmax = to_int(xmax + abtast * 10.0);
        xmin = to_int(xmax - abtast * 499.0 + 1.0);
        if (xmin < xsec[0]) xmin = xsec[0];
        SetAxisScalingMode(psc, PSC_GRAPH, 0, 0, xmin, xmax);
        DeleteGraphPlot(psc, PSC_GRAPH, -1, 1);
    }
    SetCtrlAttribute(psc, PSC_GRAPH, ATTR_ACTIVE_YAXIS, 1);
    PlotXY(psc, PSC_GRAPH, xsec, g1wert, mpoint, VAL_INTEGER, VAL_DOUBLE, 5, 0, 0, 1, kColourPlot);
}

void plotten() {
    SetCtrlVal(psc, PSC_BUSY, 1);
    mzeit = Timer() - tstart;
    char line[kBufSize];
    Fmt(line, kCommands[kCmdM2].format, kCR);
    const bool wasDown = link_down();
    const Reply r = exchange(line, ReplyTaken::Own, true);
    reply_double(kCmdM2, r.text, &mw);
    if (reply_letter_ok(kCmdM2, r.text)) {
        messwert();
    } else {
        Fmt(mw_buf, "* %s  *", r.text);
        mw = 0.0;
    }
    bool ok = reply_letter_ok(kCmdM2, r.text) && r.error == 0;
    char status[kBufSize];
    Fmt(status, "%s", ok ? "ok" : r.text);
    if (r.error != 0) {
        Fmt(mw_buf, "NO CONNECTION");
        Fmt(status, "NO CONNECTION");
        show_link_failure(r);
    }
    // The link back through this sample: the main panel no longer says it is lost, as the
    // next poll would (its values stay "not live").
    if (wasDown && !link_down()) SetCtrlVal(p1, P1_STATUS, status);
    SetCtrlVal(psc, PSC_VALUE, mw_buf);
    window_update(ok);
    if (mpoint > 1) axis_and_draw();
    ++mpoint;
    if (speichern) {
        note_failed(ok);
        write_line();
        unit_when_known();
    }
    ++samples;
    feed_reading({mw, ok, feed_unit(), kSourceRecorder, status, nullptr, Timer()});
    Delay(kSamplePause);
    SetCtrlVal(psc, PSC_BUSY, 0);
}

// ----- recording file --------------------------------------------------------------------------

void speichern_starten() {
    if (speichern) return;
    int r;
    bool overwrite = false;
    do {
        r = FileSelectPopup("", "*.dat", "*.dat;*.*;", "Filename", 0, 0, 0, 1, 0, d_dat);
        if (r == 1 && ConfirmPopup("File already exists !", "Do you want to overwrite it ?")) overwrite = true, r = 2;
    } while (r == 1);
    write_state("");
    if (r == 2) {
        file_open(overwrite);
    } else {
        SetCtrlVal(psc, PSC_FILE, "no file");
        speichern = 0;
    }
}
