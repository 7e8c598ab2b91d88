// SPDX-License-Identifier: GPL-3.0-or-later
// The one state the plant's systems read (MQTT, Modbus, the metrics, the service manager): the
// latest reading, each alarm, the link, the recording, function checks, and one NAMUR NE 107
// status judged from them. Kept from the feed; whoever reads it hears of each change after the
// state took it, so no order among the feed's listeners matters to them.
#pragma once

#include "feed.h"

#include <cstdint>
#include <limits>
#include <string>

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// The plant's state: one record, changed only by this floor's functions.
struct PlantState {
    double value = 0.0;
    bool valid = false;               // the latest main reading was a valid one
    int unit = kFeedUnknown;
    std::uint16_t counter = 0;        // valid readings, wrapping
    long long readings = 0;           // valid readings, for the counter metric
    long long lastValidMs = -1;       // ModbusNowMs() of the last valid reading
    double aux[4] = {kNone, kNone, kNone, kNone};  // u1, u3, u5, u6 of the latest live reading
    bool seen = false;                // a main reading came, valid or not
    bool unitMissing = false;         // the latest reading came before the module's settings were read
    double lastValidAt = -1.0;        // Timer() of the last valid reading [s]; -1 none yet
    // Each alarm as its own raised and cleared events have it.
    int limitAlarm = kAlarmNormal;    // kAlarmHigh or kAlarmLow while raised
    bool limitUnacknowledged = false;
    bool noReadingAlarm = false;
    bool noReadingUnacknowledged = false;
    bool linkDown = false;
    bool recording = false;
    int checks = 0;                   // function checks running
};

const PlantState& plant_state();

// Whether an alarm is raised that nobody acknowledged yet.
inline bool plant_unacknowledged(const PlantState& s) {
    return (s.limitAlarm != kAlarmNormal && s.limitUnacknowledged) || (s.noReadingAlarm && s.noReadingUnacknowledged);
}

// NAMUR NE 107 and its cause in words. 0 good only with a valid reading (one with its unit)
// younger than the age limit; 1 failure (a link failure, no reading yet, the module's settings
// not read, replies of another form, no valid reading within the age limit or the no-reading
// alarm), 2 function check (a settings read or write or a zero-point command in progress),
// 3 out of spec (a limit alarm raised); the first that applies in the order 1, 2, 3. The one
// judge: Modbus, the metrics, MQTT and the service manager's status read it.
struct PlantHealth {
    int ne107;
    const char* cause;  // "" when good
};
PlantHealth plant_health();
int plant_ne107();
// [s] how old the last valid reading may be: [alarm] no_reading_s, 10 with the watch off or
// that alarm off; while recording one interval more.
double plant_age_limit();
// The state in a few words, for a service manager's status line: "12.5 ppm ok", "HIGH 21.3 ppm",
// "NO READING", "NO READING: replies of another form", "NO CONNECTION", "starting".
std::string plant_status_text();

// The feed's listeners that keep the state; app/ adds them, anywhere among the others.
void plant_take_reading(const FeedReading& r);
void plant_take_alarm(const FeedAlarm& a);
void plant_take_event(const char* kind, const char* details);
void plant_take_check(bool begins);

// Who reads the state: each hears what the state took, after it took it; `changed` after any.
struct PlantListener {
    void (*reading)(const FeedReading& r) = nullptr;
    void (*alarm)(const FeedAlarm& a) = nullptr;
    void (*event)(const char* kind, const char* details) = nullptr;
    void (*changed)() = nullptr;
};
// Adds a reader of the state (the same one twice: once); false when no place is left.
bool plant_listen(const PlantListener& listener);
// The state as a new start finds it, nobody reading it.
void plant_state_reset();
