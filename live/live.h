// SPDX-License-Identifier: GPL-3.0-or-later
// Live readings: timer-driven polling, the presentation of values by display mode, and what the
// operator sees of a failed link.
#pragma once

#include "link.h"

// The module's values as the live poll read them.
struct LiveValues {
    double u[7] = {};      // u1..u6 in 1..6
    double reading = 0.0;  // the main reading (m2); 0 when its reply had another form
};

// Live polling's state: one record, changed only by this floor's functions.
struct LiveState {
    bool polling = false;         // P1_TIMER polls while true
    bool lastPollFailed = false;  // the last poll failed, or its m2 reply had another form
    bool fresh = false;           // a poll completed since polling was last switched
    LiveValues values;            // as the polls read them, a failed poll's read included
    int moduleType = 0;           // the module-type code (t12) the layout follows
    int shownLiveness = -1;       // what the panel shows: bit 0 values live, 1 O2 live, 2 polling
};
const LiveState& live_state();
// Live polling as a new start finds it: off, nothing read, the layout of module type 0.
void live_reset();

// Why live polling is off, as the main panel says it.
extern const char kLiveNoPort[];     // no port confirmed yet
extern const char kLiveRecording[];  // a recording is running

// Live polling on or off (off: `why` shown on the main panel with the time it stopped). Either
// way the values on the panel count as not live until the next poll completes.
void set_live_polling(bool on, const char* why = nullptr);
// Live polling held without a word on the panel, for a moment the caller ends with
// set_live_polling (a recording's file dialog).
void live_hold();
int live_timer_tick(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// One live poll: u1..u6 and m2.
void live_poll();

// The link-failure indication: "NO CONNECTION" on P1_STATUS, P1_SAVE dimmed, the failure told.
void show_link_failure(const Reply& r);
// P1_SAVE dimmed or usable.
void dim_save_settings(bool dim);

// The layout for module type `code` (t12), then the display mode applied.
void layout_for_module(int code);
// Applies the display mode of P1_MODE and the layout for the module type.
void apply_display_mode();
int display_mode_chosen(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Digits after the point of P1_O2 by the size of the main reading, in display mode 1.
void show_reading_digits(double reading);
// The value text of display mode `mode` for `value`, as the recorder shows a sample: " 12.34 ppm
// O2" and the like, ten wide.
void value_text(char (&out)[32], double value, int mode);
// Digits after the point for a reading in display mode 1: 0 from 100 on, 1 from 10, 2 from 1,
// 3 below (negative readings included).
int digits_by_size(double r);
