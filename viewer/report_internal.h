// SPDX-License-Identifier: GPL-3.0-or-later
// Between the report's files: what one reading of the recording and of the event log gathered,
// the reading itself, and the pages it is laid out on.
#pragma once

#include "reading.h"
#include "report.h"

#include <cmath>
#include <string>
#include <vector>

// Everything the pages show, gathered in one reading of the file and one of the log.
struct Gathered {
    std::string name;              // the recording's file name
    bool hasInfo = false;
    std::string infoNote;          // why there is none, or why it was not used
    RecordingInfo info;
    int mode = 0;                  // display mode of the values
    bool running = false;          // still being written when the report was made
    double from = 0.0, to = 0.0;   // the range [s]
    bool whole = true;
    FileStats stats;
    double leastAt = 0.0, greatestAt = 0.0, deviation = NAN;
    long long measured = 0;        // samples of the range with a value
    std::vector<double> t, v, lo, hi;  // the chart: points (and each bucket's band when thinned)
    bool thinned = false;
    std::vector<Excursion> excursions;
    double total[kInfoLimits] = {};
    bool used[kInfoLimits] = {};
    bool limitsKnown = false;
    std::vector<ReportEvent> events;
    std::string eventsNote;
    long long moreEvents = 0;
    std::string seal;              // the seal's words
    std::string startedBy;         // user and role of the recording-start event
    std::string monitor;           // the instance, or the port and its device
    long long madeMs = 0;          // when the report was made [ms since 1970 UTC]
};

// The time of the file's last line that holds one, read from its tail; -1 when none.
double last_time(const char* path, long long size);
// Reads the recording once into `g` (its range, info and running set already): the statistics,
// the chart, the excursions, the seal's words. False when it cannot be read or the operator
// cancelled (*cancelled).
bool read_recording(const char* path, long long size, Gathered* g, bool* cancelled);

class Paper;
// Lays the pages out on `paper` (open); `draw` false only counts them. Returns the pages.
int report_pages(Paper& paper, const Gathered& g, bool draw, int pages);
