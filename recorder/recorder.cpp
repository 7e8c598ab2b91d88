// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder panel: start, stop, resume, the file dialog, the interval and scale; what the
// operator sees of the recording core.
#include "recorder.h"

#include "feed.h"
#include "handles.h"
#include "io.h"
#include "live.h"
#include "ui.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kColourRunning = 0x800000;  // dark red
constexpr int kColourIdle = 0x008000;     // dark green
constexpr int kColourOff = 0xA0A0A0;      // grey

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

// The recording file open: shown, the live poll's timer begun afresh.
void file_shown() {
    write_state("");
    SetCtrlVal(psc, PSC_FILE, recording().path);
    ResetTimer(p1, P1_TIMER);
}

// The recording's file opened at `path` (see recording_open), or said why not.
void file_open(const char* path, bool overwrite = false) {
    write_state("");
    if (!recording_open(path, overwrite)) return file_failed(recording().path);
    file_shown();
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

// A cut-off recording the core took up: shown running, its file and its own interval.
void resumed_shown() {
    show_running(true);
    SetCtrlVal(psc, PSC_FILE, recording().path);
    ResetTimer(p1, P1_TIMER);
    if (recording().lineWritten) write_state("");  // a first line lost stays said
    SetCtrlVal(psc, PSC_INTERVAL, recording().interval);
}

// Appends to the file of the cut-off recording, its times counted on from its start, as
// Start begins a recording otherwise.
void resume(const std::string& path) {
    withdraw_offer();
    if (recording_resume_run(path)) resumed_shown();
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
    sampler_recording_clock(recording().interval);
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
    if (recording_retime(interval)) SetCtrlVal(psc, PSC_INTERVAL, recording().interval);
}

int resume_pressed(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || recording().running || !recording().offered.resumable) return 0;
    resume(std::string(recording().offered.path));
    return 0;
}

void recorder_link_up() {
    if (!recording_link_up()) return;
    show_recorder(0, 0, nullptr, 0);
    resumed_shown();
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
    recording_run();
    return 0;
}

int stop_pressed(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    recording_end("stop");
    show_running(false);
    return 0;
}

int recorder_closed(int, int event, void*, int, int) {
    if (event != EVENT_CLOSE) return 0;
    recording_end("panel closed");
    HidePanel(psc);
    return 0;
}

// ----- the recording as it goes ----------------------------------------------------------------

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
    feed_on_reading(chart_take_reading);
    feed_on_reading(panel_take_reading);
    sampler_busy_light(psc, PSC_BUSY);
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
