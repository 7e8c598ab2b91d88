// SPDX-License-Identifier: GPL-3.0-or-later
// The main panel: the presentation of values by display mode and module type, the link-failure
// indication, each live reading shown as the feed hands it over.
#include "live.h"
#include "live_record.h"

#include "feed.h"
#include "handles.h"
#include "io.h"
#include "link.h"
#include "protocol.h"
#include "ui.h"

#include <cmath>


// By display mode 0 (ppm, scientific), 1 (ppm, fixed point by size), 2 (mV).
static const int valformat[3] = {VAL_SCIENTIFIC_FORMAT, VAL_FLOATING_PT_FORMAT, VAL_FLOATING_PT_FORMAT};
static const int valprecision[3] = {3, 0, 1};
// P1_FLAG1's top [px]: with P1_D3 hidden (module-type digit 1), and with it shown.
static const int top_pos[2] = {389, 431};

static const char kUnitPpm[] = "ppm";
static const char kUnitMv[] = "mV      ";

// ----- display mode ---------------------------------------------------------------------------

unsigned char display_mode() {
    unsigned char m = 0;
    GetCtrlVal(p1, P1_MODE, &m);
    return m > 2 ? 2 : m;
}

void apply_display_mode() {
    unsigned char m = display_mode();
    for (int ctrl : {P1_D1, P1_D2, P1_D3, P1_O2}) {
        SetCtrlAttribute(p1, ctrl, ATTR_FORMAT, valformat[m]);
        SetCtrlAttribute(p1, ctrl, ATTR_PRECISION, valprecision[m]);
    }
    const char* unit = m == 2 ? kUnitMv : kUnitPpm;
    for (int box : {P1_UNIT1, P1_UNIT2, P1_UNIT3, P1_UNIT4}) ReplaceTextBoxLine(p1, box, 0, unit);
    SetCtrlAttribute(p1, P1_O2, ATTR_LABEL_TEXT, m == 2 ? "Sensor Voltage" : "Oxygen");

    const int typeDigit = live.moduleType % 10;  // takes the sign of the code
    bool d3_hidden = typeDigit == 1;
    SetCtrlAttribute(p1, P1_D3, ATTR_VISIBLE, d3_hidden ? 0 : 1);
    SetCtrlAttribute(p1, P1_UNIT3, ATTR_VISIBLE, d3_hidden ? 0 : 1);
    SetCtrlAttribute(p1, P1_FLAG1, ATTR_TOP, top_pos[d3_hidden ? 0 : 1]);
    SetCtrlAttribute(p1, P1_U3, ATTR_VISIBLE, typeDigit == 3 ? 0 : 1);
}

void layout_for_module(int code) {
    live.moduleType = code;
    apply_display_mode();
}

int display_mode_chosen(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) apply_display_mode();
    return 0;
}

int digits_by_size(double r) {
    int p = 0;
    if (r < 100.0) p = 1;
    if (r < 10.0) p = 2;
    if (r < 1.0) p = 3;
    return p;
}

void value_text(char (&out)[32], double value, int mode) {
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

void show_reading_digits(double reading) {
    if (display_mode() != 1) return;
    SetCtrlAttribute(p1, P1_O2, ATTR_PRECISION, digits_by_size(reading));
}

// ----- the link-failure indication ---------------------------------------------------------------

void dim_save_settings(bool dim) { SetCtrlAttribute(p1, P1_SAVE, ATTR_DIMMED, dim ? 1 : 0); }

void show_link_failure(const Reply& r) {
    SetCtrlVal(p1, P1_STATUS, "NO CONNECTION");
    dim_save_settings(true);
    link_failed(r);
}

// ----- the main panel, a listener of the feed ----------------------------------------------------

// Not-live values dimmed: all of them until a poll completes, the main reading also while the
// last poll's m2 failed. The line under the status says since when and why polling is off.
static void show_liveness(bool force) {
    const bool fresh = live.fresh, mainLive = fresh && !live.lastPollFailed;
    int now = (fresh ? 1 : 0) | (mainLive ? 2 : 0) | (live.polling ? 4 : 0);
    if (now == live.shownLiveness && !force) return;
    live.shownLiveness = now;
    for (int ctrl : {P1_U1, P1_U3, P1_U5, P1_U6}) SetCtrlAttribute(p1, ctrl, ATTR_DIMMED, fresh ? 0 : 1);
    SetCtrlAttribute(p1, P1_O2, ATTR_DIMMED, mainLive ? 0 : 1);
    SetCtrlAttribute(p1, P1_LIVE, ATTR_VISIBLE, live.polling ? 0 : 1);
}

void show_not_live(const char* why) {
    if (why) {
        char since[16], text[160];
        LocalTimeText(since, sizeof since, 0);
        Fmt(text, "Not live since %s: %s", since, why);
        SetCtrlAttribute(p1, P1_LIVE, ATTR_LABEL_TEXT, text);
    }
    show_liveness(true);
}

void show_status(const char* text) { SetCtrlVal(p1, P1_STATUS, text); }

void main_panel_take_reading(const FeedReading& r) {
    if (r.source != kSourceLive) return;
    // A poll the link broke off: its failure is shown, the values stay as they were.
    if (!live.fresh) return show_liveness(false);
    show_status(r.status);
    show_reading_digits(r.value);
    if (r.aux) {
        SetCtrlVal(p1, P1_U1, r.aux[0]);
        SetCtrlVal(p1, P1_U6, r.aux[3]);
        SetCtrlVal(p1, P1_U3, r.aux[1]);
        SetCtrlVal(p1, P1_U5, r.aux[2]);
    }
    SetCtrlVal(p1, P1_O2, r.value);
    show_liveness(false);
    SetCtrlVal(p1, P1_BUSY, 0);
}
