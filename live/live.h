// SPDX-License-Identifier: GPL-3.0-or-later
// The main panel: live readings by display mode, their liveness, and what the operator sees of a
// failed link. The sampler (sampler.h) takes the readings.
#pragma once

#include "feed.h"
#include "link.h"
#include "sampler.h"

// The main panel's display mode (P1_MODE): 0, 1 or 2.
unsigned char display_mode();
// The values' liveness shown again; `why` (not null): the line under the status says since when
// and why live polling is off.
void show_not_live(const char* why);
// P1_STATUS.
void show_status(const char* text);
// The feed's listener that shows each live reading on the main panel, its liveness beside it.
void main_panel_take_reading(const FeedReading& r);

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
