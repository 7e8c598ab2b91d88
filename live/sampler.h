// SPDX-License-Identifier: GPL-3.0-or-later
// The sampler: the one owner of the link's schedule. The live poll (u1..u6 and m2 at each tick
// of the main panel's timer) and, while a recording runs, the recording's m2 at each tick of the
// recording's clock at its interval. A recording switches live polling off; where a
// re-synchronisation switches it on again meanwhile, the two take turns on the link, one
// exchange at a time. Every sample leaves as a reading on the feed; the main panel, the
// recording core, the chart, the watch and the plant's state take it there.
#pragma once

#include "link.h"

// The module's values as the live poll read them.
struct LiveValues {
    double u[7] = {};      // u1..u6 in 1..6
    double reading = 0.0;  // the main reading (m2); 0 when its reply had another form
};

// The floor's state, the sampler's and the main panel's: one record, changed only by this floor's
// functions.
struct LiveState {
    bool polling = false;          // the live poll runs at each tick of the main panel's timer
    bool recording = false;        // the recording's m2 at each tick of the recording's clock
    bool lastPollFailed = false;   // the last poll failed, or its m2 reply had another form
    bool fresh = false;            // a poll completed since live polling was last switched
    LiveValues values;             // as the polls read them, a failed poll's read included
    int busyPanel = 0, busyControl = 0;  // the recording's busy light; 0 none (nobody looks)
    int moduleType = 0;            // the main panel's layout follows this module-type code (t12)
    int shownLiveness = -1;        // what the main panel shows: bit 0 values live, 1 O2 live, 2 polling
};
const LiveState& live_state();
// The floor as a new start finds it: nothing scheduled, nothing read, module type 0.
void live_reset();

// Why live polling is off, as the main panel says it.
extern const char kLiveNoPort[];     // no port confirmed yet
extern const char kLiveRecording[];  // a recording is running

// Live polling on or off (off: `why` shown on the main panel with the time it stopped). Either
// way the values on the panel count as not live until the next poll completes.
void set_live_polling(bool on, const char* why = nullptr);
// Live polling off without a word on the panel, for a moment the caller ends with
// set_live_polling (a recording's file dialog).
void live_hold();
// After a recording: live polling again where the port was confirmed, its first poll within
// one tick, so the main panel never shows an old value as current; else the panel says why not.
void live_again();
// The main panel's timer (timer1): a live poll while live polling is on.
int live_timer_tick(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// One live poll: u1..u6 and m2.
void live_poll();

// The recording's schedule on (an m2 at each tick of the recording's clock) or off.
void sampler_record(bool on);
// The light that is on while a sample of the recording is taken (the recorder panel's); 0 none.
void sampler_busy_light(int panel, int control);
// The recording's clock at `interval` [s] from now (its phase begun afresh when it runs).
void sampler_recording_clock(double interval);
// The recording's clock (timer2): a sample of the recording while its schedule is on.
int recording_timer_tick(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// One sample of the recording: one m2, its reading to the feed, then a short pause.
void take_sample();
