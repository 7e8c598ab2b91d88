// SPDX-License-Identifier: GPL-3.0-or-later
// Private to publish/: the state the plant's systems read, as the feed's listeners keep it.
#pragma once

#include "feed.h"

#include <cstdint>
#include <limits>

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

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
