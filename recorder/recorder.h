// SPDX-License-Identifier: GPL-3.0-or-later
// The strip-chart recorder: the recorder panel and its chart, a view of the recording core
// (recording/). The sampler (live/) takes the recording's samples; the core writes them.
#pragma once

#include "recording.h"

constexpr int kWindow = 500;  // samples in the recorder's window

// The chart's state: one record, changed only by this floor's functions.
struct ChartState {
    int xMin = 0, xMax = 0;       // the x axis' range [whole s]
    int begunFor = 0;             // the recording it shows (the core's `starts`); 0 none yet
    int count = 0;                // samples in the window: the slot of the next
    double elapsed = 0.0;         // the last sample's time [s since the recording's time 0]
    double value = 0.0;           // the last sample's value; 0 when it failed
    char valueText[32] = {};      // as PSC_VALUE shows it
    double values[kWindow] = {};  // the window's values; a failed sample is NaN
    int seconds[kWindow] = {};    // their times [whole s]
};
const ChartState& chart_state();
// An empty chart.
void chart_reset();
// As a new start finds it: nothing running, the settings file's defaults, an empty chart.
void recorder_reset();

void show_recorder(int menuBar, int menuItem, void* callbackData, int panel);
// The interval from now on, also for a running recording: the timer's next tick follows it
// and a recording to a file notes the change in its info (a service's reload).
void recorder_set_interval(double interval);
int recorder_settings_chosen(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int start_pressed(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int stop_pressed(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int recorder_closed(int panel, int event, void* callbackData, int eventData1, int eventData2);
// The recorder's look: running (1) or idle (0).
void show_running(bool running);

// The feed's listener that draws each sample of the recording in the chart, begun afresh at the
// first sample of each recording.
void chart_take_reading(const FeedReading& r);
// The recorder's listeners of the feed, after the recording core's: the chart, then the panel
// beside it; the recorder panel's busy light given to the sampler.
void recorder_listen();
// The graph back to its full view, the Follow light on.
void chart_follow();

// The file dialog of a recording's start: the file chosen opened, or none.
void choose_recording_file();

// The port confirmed: under "always", the cut-off recording goes on without asking.
void recorder_link_up();
// The Resume recording button shown or hidden as the offer and the panel's room stand.
void resume_offer_show();
int resume_pressed(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
