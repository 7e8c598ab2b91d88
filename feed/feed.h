// SPDX-License-Identifier: GPL-3.0-or-later
// The feed: where readings, alarms and events leave the folders that make them for whoever
// listens (the watch, the screen, later the event log and the publisher). A producer never
// knows its listeners; app/ connects them. A reading never travels without its unit.
#pragma once

// The unit of a reading: the display mode the module was last read or saved with.
enum FeedUnit { kFeedUnknown = -1, kFeedPpm = 0, kFeedMv = 1 };

// Where a main reading was taken.
enum FeedSource { kSourceLive = 0, kSourceRecorder = 1 };

struct FeedReading {
    double value;        // the main reading; meaningless when !ok
    bool ok;             // a measurement: the exchange held and the reply was a reading
    int unit;            // FeedUnit
    int source;          // FeedSource
    const char* status;  // what the operator sees: "ok", the module's reply, "NO CONNECTION"
    const double* aux;   // live readings: u1, u3, u5, u6; null for the recorder
    double time;         // Timer() when it was taken [s]
    double since;        // Timer() when its exchange began [s]: a recording's line time
};

// Alarm states, as the watch names them.
enum FeedAlarmState { kAlarmNormal = 0, kAlarmHigh = 1, kAlarmLow = 2, kAlarmNoReading = 3 };

struct FeedAlarm {
    int state;               // FeedAlarmState
    bool acknowledged;       // the operator has acknowledged it (the tone is silent)
    bool conditionCleared;   // a latched alarm whose reading is back inside
    double value;            // the reading that raised it (limit alarms)
    double limit;            // the limit it passed (limit alarms)
    int unit;                // FeedUnit of value and limit
    const char* since;       // local clock time it began, "HH:MM:SS"
    const char* text;        // the alarm line: "" when all is well
    long long sinceUnixMs;   // when it began [ms since 1970 UTC]: its alarm-raised (or -cleared) event's time; 0 unknown
    // Each alarm on its own, as its own raised and cleared events have it: `state` above is the
    // one the alarm line shows (no reading before a limit), these are all that are raised.
    int limitState;              // kAlarmNormal, kAlarmHigh or kAlarmLow
    bool limitAcknowledged;
    bool noReading;              // the no-reading alarm is raised
    bool noReadingAcknowledged;
};

using FeedReadingSink = void (*)(const FeedReading& reading);
using FeedEventSink = void (*)(const char* kind, const char* details);
using FeedAlarmSink = void (*)(const FeedAlarm& alarm);
// A settings read or write or a zero-point command begins (true) or ends (false): what plants
// call a function check.
using FeedCheckSink = void (*)(bool begins);

// Listeners, called in the order they were added; each kind holds a few. Adding one twice
// adds it once. Returns false when no place is left. A listener's work must not depend on
// another's having run: what reads the plant's state hears it from the state (plant/).
bool feed_on_reading(FeedReadingSink sink);
// A listener of readings called once every listener above had the reading: for work that acts
// on the module again (a settings read), so no listener sees its effects before the reading.
bool feed_after_reading(FeedReadingSink sink);
bool feed_on_event(FeedEventSink sink);
bool feed_on_alarm(FeedAlarmSink sink);
bool feed_on_check(FeedCheckSink sink);
// Removes every listener (tests start afresh).
void feed_clear();

// Hands a reading, an event or an alarm change to every listener of its kind.
void feed_reading(const FeedReading& reading);
void feed_event(const char* kind, const char* details);
// The same, the event's time given [ms since 1970 UTC]: what also carries that moment (an
// alarm's "since") then tells the very time the event log and the broker give the event.
void feed_event_at(long long unixMs, const char* kind, const char* details);
// While listeners are handed an event: its time [ms since 1970 UTC]; 0 otherwise.
long long feed_event_time();
void feed_alarm(const FeedAlarm& alarm);
void feed_check(bool begins);

// The unit of the readings from now on: set by each completed settings read, from the
// display mode of the settings word (0 and 1 ppm, 2 mV). kFeedUnknown before the first.
void feed_set_unit(int unit);
int feed_unit();
// The unit of display mode `mode` (0, 1: ppm; 2: mV).
int unit_of_mode(int mode);
// "ppm", "mV", or "" for an unknown unit.
const char* unit_name(int unit);
