// SPDX-License-Identifier: GPL-3.0-or-later
#include "feed.h"

#include "io.h"

namespace {

constexpr int kMaxSinks = 8;

template <class Sink>
struct Sinks {
    Sink list[kMaxSinks] = {};
    int count = 0;
    // Adding a sink that is already listed returns true before room or null is checked, so a
    // duplicate never takes a second place, even when the list is full. A null sink is refused.
    // For example, with 8 sinks listed, adding the third again gives true, but adding a new one
    // gives false.
    bool add(Sink s) {
        for (int i = 0; i < count; ++i)
            if (list[i] == s) return true;
        if (count == kMaxSinks || !s) return false;
        list[count++] = s;
        return true;
    }
};

Sinks<FeedReadingSink> readings;
Sinks<FeedReadingSink> afterReadings;  // once every listener of readings had the reading
Sinks<FeedEventSink> events;
Sinks<FeedAlarmSink> alarms;
Sinks<FeedCheckSink> checks;
int unit = kFeedUnknown;  // of the readings: the mode of the last completed settings read
long long eventTime = 0;  // of the event being handed out [ms since 1970 UTC]

}  // namespace

bool feed_on_reading(FeedReadingSink sink) { return readings.add(sink); }
bool feed_after_reading(FeedReadingSink sink) { return afterReadings.add(sink); }
bool feed_on_event(FeedEventSink sink) { return events.add(sink); }
bool feed_on_alarm(FeedAlarmSink sink) { return alarms.add(sink); }
bool feed_on_check(FeedCheckSink sink) { return checks.add(sink); }

void feed_clear() {
    readings = {};
    afterReadings = {};
    events = {};
    alarms = {};
    checks = {};
    unit = kFeedUnknown;
}

void feed_reading(const FeedReading& reading) {
    for (int i = 0; i < readings.count; ++i) readings.list[i](reading);
    for (int i = 0; i < afterReadings.count; ++i) afterReadings.list[i](reading);
}

void feed_event(const char* kind, const char* details) { feed_event_at(UnixTimeMs(), kind, details); }

// Saving and restoring eventTime lets a listener hand out a nested event. Listeners of the inner
// event see its time, and later listeners of the outer event see the outer time again. Null
// details reach listeners as "".
void feed_event_at(long long unixMs, const char* kind, const char* details) {
    long long outer = eventTime;  // an event handed out by a listener of another
    eventTime = unixMs;
    for (int i = 0; i < events.count; ++i) events.list[i](kind, details ? details : "");
    eventTime = outer;
}

long long feed_event_time() { return eventTime; }

void feed_check(bool begins) {
    for (int i = 0; i < checks.count; ++i) checks.list[i](begins);
}

void feed_alarm(const FeedAlarm& alarm) {
    for (int i = 0; i < alarms.count; ++i) alarms.list[i](alarm);
}

// Any other value, such as 5, becomes kFeedUnknown, so feed_unit only ever returns one of the
// three FeedUnit values.
void feed_set_unit(int u) { unit = (u == kFeedPpm || u == kFeedMv) ? u : kFeedUnknown; }
int feed_unit() { return unit; }

// Every mode except 2 counts as ppm, including values outside 0 to 2.
int unit_of_mode(int mode) { return mode == 2 ? kFeedMv : kFeedPpm; }

const char* unit_name(int u) {
    if (u == kFeedPpm) return "ppm";
    if (u == kFeedMv) return "mV";
    return "";
}
