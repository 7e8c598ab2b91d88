// SPDX-License-Identifier: GPL-3.0-or-later
// Prometheus metrics in the text exposition format, built by prometheus-cpp's core (its
// registry, names, escaping), for node_exporter's textfile collector: pavro opens no port.
#pragma once

#include <string>
#include <utility>
#include <vector>

using MetricLabels = std::vector<std::pair<std::string, std::string>>;

// A family of gauges or of counters, declared once by name; its handle.
int MetricsGauge(const char* name, const char* help);
int MetricsCounter(const char* name, const char* help);
// The series of `family` with `labels` at `value` (a counter only ever goes up: a lower value
// is taken as it is). Every series of the family is removed first when `only` is set, so a
// label that changed (a unit) leaves no old series behind.
void MetricsSet(int family, const MetricLabels& labels, double value, bool only = false);
// Everything set so far, in the text format.
std::string MetricsText();
// The text written to `path` whole: a temporary file beside it renamed over it. 0 on success,
// else -1 with the reason in `why`.
int MetricsWrite(const char* path, std::string* why);
// The same on a thread of its own: the caller only asks, and never waits for the disk. A write
// asked while one runs is done once after it.
void MetricsWriteSoon(const std::string& path);
// Whether the writing thread wrote `path` whole (the file is pavro's to remove at the end).
bool MetricsWroteTo(const std::string& path);
// The last such write's problem, "" when it succeeded (or none was asked).
std::string MetricsProblem();
// The writing thread ended after what was asked is written (before the file is removed).
void MetricsStop();
// Every family and series forgotten (a test's fresh start).
void MetricsClear();
