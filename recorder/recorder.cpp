// SPDX-License-Identifier: GPL-3.0-or-later
// The strip-chart recorder: the recorder panel, the timed sample with its 500-point window,
// and what the operator sees of the recording core.
#include "recorder.h"

#include "feed.h"
#include "handles.h"
#include "io.h"
#include "link.h"
#include "live.h"
#include "protocol.h"
#include "ui.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kColourRunning = 0x800000;  // dark red
constexpr int kColourIdle = 0x008000;     // dark green
constexpr int kColourOff = 0xA0A0A0;      // grey
constexpr double kSamplePause = 0.05;     // [s] after each sample

const RecordingState& recording() { return recording_state(); }

// Beside the file name, what becomes of the samples when they are not written: "" none.
void write_state(const char* text) {
    SetCtrlAttribute(psc, PSC_WRITE, ATTR_LABEL_TEXT, text);
    SetCtrlAttribute(psc, PSC_WRITE, ATTR_VISIBLE, text[0] ? 1 : 0);
}

// A recording file that cannot be opened: said beside the file name (the core logged it); the
// recording runs without a file, as it always has.
void file_failed(const char* path) {
    char text[kMaxPathname + 200];
    std::snprintf(text, sizeof text, "Nothing is written (%s): %s", FileErrorText(), path);
    write_state(text);
}

// The recording file open: shown, the port's time-out for recording, the live poll's timer
// begun afresh.
void file_shown() {
    write_state("");
    SetCtrlVal(psc, PSC_FILE, recording().path);
    SetComTime(link_state().port, kTimeoutRecording);
    ResetTimer(p1, P1_TIMER);
}

// The recording's file opened at `path` (see recording_open), or said why not.
void file_open(const char* path, bool overwrite = false) {
    write_state("");
    if (!recording_open(path, overwrite)) return file_failed(recording().path);
    file_shown();
}

// The main panel's display mode, which a recording takes at its start.
unsigned char display_mode() {
    unsigned char mode = 0;
    GetCtrlVal(p1, P1_MODE, &mode);
    return mode;
}

// The interval control and the timer at the recording's interval.
void interval_shown() {
    SetCtrlVal(psc, PSC_INTERVAL, recording().interval);
    SetCtrlAttribute(psc, PSC_TIMER, ATTR_INTERVAL, recording().interval);
}

// A recording from its first sample, to the file already opened (or none).
void run_begin() {
    recording_begin(display_mode());
    chart_begin(0);
    take_sample();
    recording_running(true);
    recording_started_event();
}

// The button while the offer stands; the offer made once.
void offer_resume() {
    if (recording().resumeMode != kResumeOffer) return;
    recording_look_at_last();
    resume_offer_show();
}

void withdraw_offer() {
    recording_withdraw_offer();
    SetCtrlAttribute(psc, PSC_RESUME, ATTR_VISIBLE, 0);
}

// Appends to the file of the cut-off recording, its times counted on from its start, as
// m_run starts a recording otherwise.
void resume(std::string path) {
    withdraw_offer();
    ResumeCheck c;
    if (!recording_resume_open(path, c)) return;
    set_live_polling(false, kLiveRecording);
    show_running(true);
    file_shown();
    // At the recording's own interval, whatever the settings file says (it is written only at
    // a clean close, which a cut-off recording never had).
    const double own = recording_own_interval(c);
    if (interval_valid(own) && recording_interval(own)) SetCtrlVal(psc, PSC_INTERVAL, recording().interval);
    const double elapsed = recording_resumed(c, display_mode());
    chart_begin(elapsed);
    take_sample();
    recording_running(true);
    recording_resume_event(c, elapsed);
}

// A recording over: live polling back where the port was confirmed, its first poll within
// one interval, so the main panel never shows an old value as current.
void live_again() {
    if (live_state().polling) return;
    if (!ComPortConfigured(link_state().port)) return set_live_polling(false, kLiveNoPort);
    set_live_polling(true);
    ResetTimer(p1, P1_TIMER);
}

// Before a sample: the file the namer gives now, when it is another, ends the recording ("new
// file") and this sample is the first of the next, so none is lost or written twice.
void next_file_if_named() {
    const char* want = recording_renamed();
    if (!want) return;
    recording_stops("new file");
    recording_close();
    if (recording_take_free_name(want)) file_open(recording().path);
    recording_begin(display_mode());
    chart_begin(0);
    recording_started_event();
}

}  // namespace

void recorder_reset() {
    chart_reset();
    recording_reset();
}

// ----- recorder control ------------------------------------------------------------------------

void show_running(bool running) {
    SetCtrlAttribute(psc, PSC_IDLE_CTRL, ATTR_DIMMED, running ? 1 : 0);
    SetCtrlAttribute(psc, PSC_VALUE, ATTR_DIMMED, running ? 0 : 1);
    SetCtrlAttribute(psc, PSC_IDLE_INDICATOR, ATTR_COLOR, running ? kColourOff : kColourIdle);
    SetCtrlAttribute(psc, PSC_RUN_INDICATOR, ATTR_COLOR, running ? kColourRunning : kColourOff);
}

void show_recorder(int, int, void*, int) {
    DisplayPanel(psc);
    offer_resume();
    SetCtrlVal(psc, PSC_INTERVAL, recording().interval);
    SetCtrlVal(psc, PSC_YMIN, recording().scale[0]);
    SetCtrlVal(psc, PSC_YMAX, recording().scale[1]);
    SetCtrlVal(psc, PSC_AUTOSCALE, recording().autoscale[0]);
}

int recorder_settings_chosen(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    double interval = recording().interval;
    GetCtrlVal(psc, PSC_INTERVAL, &interval);
    recording_interval(interval);
    SetCtrlAttribute(psc, PSC_TIMER, ATTR_INTERVAL, recording().interval);
    double yMin = 0.0, yMax = 0.0;
    int autoscale = 0;
    GetCtrlVal(psc, PSC_YMIN, &yMin);
    GetCtrlVal(psc, PSC_YMAX, &yMax);
    GetCtrlVal(psc, PSC_AUTOSCALE, &autoscale);
    recording_scale(autoscale, yMin, yMax);
    SetAxisScalingMode(psc, PSC_GRAPH, 1, autoscale ? 1 : 0, yMin, yMax);
    return 0;
}

// ----- a recording taken up again ----------------------------------------------------------------

void resume_offer_show() {
    int viewing = 0;
    GetCtrlAttribute(psc, PSC_EXPORT, ATTR_VISIBLE, &viewing);
    const RecordingState& r = recording();
    bool show = r.resumeMode == kResumeOffer && r.offered.resumable && !r.running && !viewing;
    SetCtrlAttribute(psc, PSC_RESUME, ATTR_VISIBLE, show ? 1 : 0);
}

void recorder_set_interval(double interval) {
    if (interval_valid(interval) && recording_interval(interval)) interval_shown();
}

int resume_pressed(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || recording().running || !recording().offered.resumable) return 0;
    resume(recording().offered.path);
    return 0;
}

void recorder_link_up() {
    if (recording().resumeMode != kResumeAlways || recording().running) return;
    recording_look_at_last();
    if (!recording().offered.resumable) return;
    show_recorder(0, 0, nullptr, 0);
    resume(recording().offered.path);
}

// ----- start and stop ----------------------------------------------------------------------------

int start_pressed(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || recording().running) return 0;
    withdraw_offer();
    // Polling stops before the file dialog, so nothing is sent while it is open; the panels
    // say a recording runs only once it does.
    live_hold();
    choose_recording_file();
    set_live_polling(false, kLiveRecording);
    show_running(true);
    run_begin();
    return 0;
}

int record_to(const char* path) {
    if (recording().running || !path || !*path) return -1;
    recording_named_as(path);
    show_recorder(0, 0, nullptr, 0);
    // The recording cut off last is taken up whatever free name it was given beside `path`.
    ResumeCheck last = resume_check();
    ResumeCheck c = last.resumable && named_after(last.path, path) ? last : resume_check_file(path);
    if (c.resumable) {
        resume(c.path);
        if (recording().running) return recording().toFile ? 0 : -1;
    }
    withdraw_offer();
    set_live_polling(false, kLiveRecording);
    show_running(true);
    if (recording_take_free_name(path)) {
        file_open(recording().path);
    } else {
        recording_path_without_file(path);
        SetCtrlVal(psc, PSC_FILE, "no file");
        feed_event("recording-file-failed", ("file=" + std::string(path) + " reason=no free name beside it").c_str());
    }
    run_begin();
    return recording().toFile ? 0 : -1;
}

int stop_pressed(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    bool running = recording().running;
    recording_stops("stop");
    recording_running(false);
    recording_close();
    show_running(false);
    if (running) live_again();
    return 0;
}

int recorder_closed(int, int event, void*, int, int) {
    if (event != EVENT_CLOSE) return 0;
    bool running = recording().running;
    recording_stops("panel closed");
    recording_close();
    recording_running(false);
    HidePanel(psc);
    if (running) live_again();
    return 0;
}

// ----- sampling step ---------------------------------------------------------------------------

int recording_timer_tick(int, int, int event, void*, int, int) {
    if (event != EVENT_TIMER_TICK || !recording().running) return 0;
    next_file_if_named();
    take_sample();
    return 0;
}

// The recording's schedule: one m2 exchange, its reading to the feed. The recording core and
// the chart take it from there, as the watch and the plant's state do.
void take_sample() {
    SetCtrlVal(psc, PSC_BUSY, 1);
    recording_sample_time();
    char line[kBufSize];
    Fmt(line, kCommands[kCmdM2].format, kCR);
    const bool wasDown = link_down();
    const Reply r = exchange(line, ReplyTaken::Own, true);
    double value = 0.0;
    reply_double(kCmdM2, r.text, &value);
    if (!reply_letter_ok(kCmdM2, r.text)) value = 0.0;
    bool ok = reply_letter_ok(kCmdM2, r.text) && r.error == 0;
    char status[kBufSize];
    Fmt(status, "%s", ok ? "ok" : r.text);
    if (r.error != 0) {
        Fmt(status, "NO CONNECTION");
        show_link_failure(r);
    }
    // The link back through this sample: the main panel no longer says it is lost, as the
    // next poll would (its values stay "not live").
    if (wasDown && !link_down()) SetCtrlVal(p1, P1_STATUS, status);
    feed_reading({value, ok, feed_unit(), kSourceRecorder, status, nullptr, Timer()});
    Delay(kSamplePause);
    SetCtrlVal(psc, PSC_BUSY, 0);
}

// The sample beside the chart, and the lines its file lost.
void panel_take_reading(const FeedReading& r) {
    if (r.source != kSourceRecorder || !recording().begun) return;
    SetCtrlVal(psc, PSC_VALUE, chart_state().valueText);
    if (!recording().lineWritten) {
        char text[kMaxPathname + 160];
        std::snprintf(text, sizeof text, "Lines lost: %lld not written (%s)", recording().info.linesLost,
                      FileErrorText());
        write_state(text);
    }
}

void recorder_listen() {
    feed_on_reading(recording_take_reading);
    feed_on_reading(chart_take_reading);
    feed_on_reading(panel_take_reading);
}

// ----- recording file --------------------------------------------------------------------------

void choose_recording_file() {
    if (recording().toFile) return;
    int r;
    bool overwrite = false;
    char path[kMaxPathname];
    std::snprintf(path, sizeof path, "%s", recording().path);
    do {
        r = FileSelectPopup("", "*.dat", "*.dat;*.*;", "Filename", 0, 0, 0, 1, 0, path);
        if (r == 1 && ConfirmPopup("File already exists !", "Do you want to overwrite it ?")) overwrite = true, r = 2;
    } while (r == 1);
    write_state("");
    if (r == 2) {
        file_open(path, overwrite);
    } else {
        SetCtrlVal(psc, PSC_FILE, "no file");
        recording_close();
    }
}
