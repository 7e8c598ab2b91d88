// SPDX-License-Identifier: GPL-3.0-or-later
// The plant's state kept from the feed, its NE 107 judged, its readers told.
#include "plant_state.h"

#include "modbus_server.h"
#include "recording.h"
#include "settings.h"
#include "watch.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Used when the watch's rules are not armed or their no_reading_s is zero or less.
constexpr double kAgeLimit = 10.0;  // [s] a valid reading's age limit while the watch is off
// plant_status_text compares a cause with this text to show a plain "NO READING" instead of adding
// the cause.
constexpr char kStale[] = "no valid reading";
// A fifth distinct listener is refused by plant_listen.
constexpr int kMaxListeners = 4;

PlantState state;
PlantListener listeners[kMaxListeners];
int listenerCount = 0;

void tell_changed() {
    for (int i = 0; i < listenerCount; ++i)
        if (listeners[i].changed) listeners[i].changed();
}

}  // namespace

const PlantState& plant_state() { return state; }

double plant_age_limit() {
    const WatchRules& rules = watch_state().rules;
    // Example: armed rules with no_reading_s 5 while recording at a 60 s interval give 65 s; the
    // watch off, recording at 2 s, gives 12 s.
    double limit = rules_armed(rules) && rules.noReadingS > 0.0 ? rules.noReadingS : kAgeLimit;
    if (state.recording) limit += recording_state().interval;  // while recording, a reading comes once an interval
    return limit;
}

PlantHealth plant_health() {
    // The checks run in order, so the first one that holds names the cause: a link failure hides a
    // stale reading.
    if (state.linkDown) return {1, "no answer from the module"};
    if (!state.seen) return {1, "no reading yet"};
    if (state.unitMissing) return {1, "module settings not read"};
    if (!state.valid) return {1, "replies of another form"};
    // A lastValidAt below zero means no valid reading ever came, which counts as stale.
    if (state.noReadingAlarm || state.lastValidAt < 0.0 || Timer() - state.lastValidAt > plant_age_limit())
        return {1, kStale};
    if (state.checks > 0) return {2, "function check"};
    if (state.limitAlarm != kAlarmNormal) return {3, "out of spec"};
    return {0, ""};
}

int plant_ne107() { return plant_health().ne107; }

std::string plant_status_text() {
    PlantHealth h = plant_health();
    // These two are tested before the health's cause, so they keep their own words.
    if (state.linkDown) return "NO CONNECTION";
    if (!state.seen) return "starting";
    if (h.ne107 == 1) return !std::strcmp(h.cause, kStale) ? "NO READING" : std::string("NO READING: ") + h.cause;
    char value[64];
    // With %.3g, 21.345 becomes "21.3" and 0.00012 becomes "0.00012".
    std::snprintf(value, sizeof value, "%.3g %s", state.value, unit_name(state.unit));
    if (state.limitAlarm != kAlarmNormal) return std::string(state.limitAlarm == kAlarmHigh ? "HIGH " : "LOW ") + value;
    return std::string(value) + " ok";
}

void plant_take_reading(const FeedReading& r) {
    state.seen = true;
    // Only a failed reading with exactly this status marks the link down; any other reading, an ok
    // one included, clears it.
    state.linkDown = !r.ok && r.status && !std::strcmp(r.status, "NO CONNECTION");
    // A reading without its unit is no measurement anyone may judge.
    state.unitMissing = r.ok && r.unit == kFeedUnknown;
    // A valid reading must be ok, finite and carry a known unit; an unknown unit leaves the last
    // known one in place.
    state.valid = r.ok && std::isfinite(r.value) && r.unit != kFeedUnknown;
    state.value = r.value;
    if (r.unit != kFeedUnknown) state.unit = r.unit;
    if (state.valid) {
        // counter is 16 bits and goes from 65535 back to 0; readings keeps the full count.
        ++state.counter;
        ++state.readings;
        state.lastValidMs = ModbusNowMs();
        state.lastValidAt = r.time;
    }
    // Only readings that carry aux (the live poll's) replace it; the recorder's samples keep the
    // last values.
    if (r.aux)
        for (int i = 0; i < 4; ++i) state.aux[i] = r.aux[i];
    // changed is called before each listener's reading callback.
    tell_changed();
    for (int i = 0; i < listenerCount; ++i)
        if (listeners[i].reading) listeners[i].reading(r);
}

void plant_take_alarm(const FeedAlarm& a) {
    state.limitAlarm = a.limitState;
    state.limitUnacknowledged = a.limitState != kAlarmNormal && !a.limitAcknowledged;
    state.noReadingAlarm = a.noReading;
    state.noReadingUnacknowledged = a.noReading && !a.noReadingAcknowledged;
    tell_changed();
    for (int i = 0; i < listenerCount; ++i)
        if (listeners[i].alarm) listeners[i].alarm(a);
}

void plant_take_event(const char* kind, const char* details) {
    // Any other kind leaves the state as it was, but listeners still hear of it.
    if (!std::strcmp(kind, "link-lost")) state.linkDown = true;
    if (!std::strcmp(kind, "link-restored")) state.linkDown = false;
    if (!std::strcmp(kind, "recording-start") || !std::strcmp(kind, "recording-resume")) state.recording = true;
    if (!std::strcmp(kind, "recording-stop")) state.recording = false;
    // For a "port" event, details must not be null here.
    if (!std::strcmp(kind, "port") && std::strstr(details, " failed")) state.linkDown = true;
    tell_changed();
    for (int i = 0; i < listenerCount; ++i)
        if (listeners[i].event) listeners[i].event(kind, details);
}

void plant_take_check(bool begins) {
    state.checks += begins ? 1 : -1;
    // An extra end never makes the count negative.
    if (state.checks < 0) state.checks = 0;
    tell_changed();
}

bool plant_listen(const PlantListener& listener) {
    for (int i = 0; i < listenerCount; ++i) {
        const PlantListener& l = listeners[i];
        // A listener counts as the same only when all four callbacks match.
        if (l.reading == listener.reading && l.alarm == listener.alarm && l.event == listener.event &&
            l.changed == listener.changed)
            return true;  // added once
    }
    if (listenerCount == kMaxListeners) return false;
    listeners[listenerCount++] = listener;
    return true;
}

void plant_state_reset() {
    state = PlantState{};
    // The listeners are forgotten as well, so readers must call plant_listen again.
    listenerCount = 0;
}
