// SPDX-License-Identifier: GPL-3.0-or-later
// The strip chart: the recording's last 500 samples in a window that scrolls, drawn on the
// recorder panel's graph as the feed hands each sample over.
#include "recorder.h"

#include "handles.h"
#include "io.h"
#include "live.h"
#include "ui.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

ChartState chart;

constexpr int kColourPlot = 0x0000FF;  // blue

// A double truncated toward zero into an int; values beyond the int range saturate
// instead of being undefined.
int to_int(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

// Adds the sample to the window: filling, slot count; full, at the top with a shift down. A
// failed sample enters as no value (NaN): the chart leaves a gap with a mark, not a line to 0.
void window_update(bool ok) {
    const double v = ok ? chart.value : std::nan("");
    if (chart.count <= kWindow - 1) {
        chart.values[chart.count] = v;
        chart.seconds[chart.count] = to_int(chart.elapsed);
        return;
    }
    chart.count = kWindow - 1;
    chart.values[kWindow - 1] = v;
    chart.seconds[kWindow - 1] = to_int(chart.elapsed);
    for (int j = 1; j <= kWindow - 1; ++j) {
        chart.values[j - 1] = chart.values[j];
        chart.seconds[j - 1] = chart.seconds[j];
    }
}

// Scrolls the x axis when the sample lies beyond its end, then draws the window.
void axis_and_draw() {
    if (chart.elapsed > chart.xMax) {
        const double interval = recording_state().interval;
        chart.xMax = to_int(chart.xMax + interval * 10.0);
        chart.xMin = to_int(chart.xMax - interval * 499.0 + 1.0);
        if (chart.xMin < chart.seconds[0]) chart.xMin = chart.seconds[0];
        SetAxisScalingMode(psc, PSC_GRAPH, 0, 0, chart.xMin, chart.xMax);
        DeleteGraphPlot(psc, PSC_GRAPH, -1, 1);
    }
    SetCtrlAttribute(psc, PSC_GRAPH, ATTR_ACTIVE_YAXIS, 1);
    PlotXY(psc, PSC_GRAPH, chart.seconds, chart.values, chart.count, VAL_INTEGER, VAL_DOUBLE, 5, 0, 0, 1,
           kColourPlot);
}

}  // namespace

const ChartState& chart_state() { return chart; }

void chart_reset() { chart = ChartState{}; }

// The graph of a recording that begins at `start` [s, taken whole]: the window empty, the x axis
// from there over 100 s.
static void chart_begin(double start) {
    const int x0 = to_int(start);
    SetCtrlAttribute(psc, PSC_GRAPH, ATTR_COPY_ORIGINAL_DATA, 0);
    SetCtrlAttribute(psc, PSC_GRAPH, ATTR_DATA_MODE, 0);
    SetCtrlAttribute(psc, PSC_GRAPH, ATTR_SMOOTH_UPDATE, 1);
    DeleteGraphPlot(psc, PSC_GRAPH, -1, 1);
    chart_follow();
    chart.xMax = x0 + 100;
    chart.xMin = x0;
    chart.count = 0;
    SetAxisScalingMode(psc, PSC_GRAPH, 0, 0, chart.xMin, chart.xMax);
    SetCtrlAttribute(psc, PSC_GRAPH, ATTR_YMAP_MODE, recording_state().displayMode == 0 ? 1 : 0);
}

void chart_follow() {
    ResetGraphView(psc, PSC_GRAPH);
    SetCtrlVal(psc, PSC_FOLLOW, 1);
}

void chart_take_reading(const FeedReading& r) {
    if (r.source != kSourceRecorder || !recording_state().begun) return;
    if (chart.begunFor != recording_state().starts) {
        chart.begunFor = recording_state().starts;
        chart_begin(recording_state().sampleAt);  // the core took the first sample
    }
    chart.elapsed = recording_state().sampleAt;
    chart.value = r.value;
    if (r.ok)
        value_text(chart.valueText, chart.value, recording_state().displayMode);
    else if (!std::strcmp(r.status, "NO CONNECTION"))
        Fmt(chart.valueText, "NO CONNECTION");
    else
        Fmt(chart.valueText, "* %s  *", r.status);
    window_update(r.ok);
    if (chart.count > 1) axis_and_draw();
    ++chart.count;
}

