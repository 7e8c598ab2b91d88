// SPDX-License-Identifier: GPL-3.0-or-later
// The watch on the screen, the speaker and the desktop: it takes the readings the feed hands
// it, runs them through the rules, and shows, sounds and tells what they decide.
#include "watch.h"

#include "audit.h"
#include "feed.h"
#include "handles.h"
#include "io.h"
#include "link.h"
#include "live.h"
#include "recorder.h"
#include "settings.h"
#include "viewer.h"
#include "ui.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr double kTick = 0.5;  // [s] between the watch's looks at the clock
constexpr int kBanner = 48;    // [px] the panels grow by while the watch is armed

constexpr int kColourCalm = 0xE3E8EC;   // armed, all well: the empty line
constexpr int kColourAlarm = 0xC62828;  // raised, not acknowledged
constexpr int kColourHeld = 0xF0A800;   // acknowledged, or latched and back inside
constexpr int kColourLimit = 0xC62828;  // the limits on the chart

WatchState state;

bool armed() { return rules_armed(state.rules); }

// Armed, but with no limit for the unit the readings now come in: nothing is watched.
bool unit_unwatched(int unit) {
    const Limits* l = rules_limits(state.rules, unit);
    return armed() && l && !l->hasHigh && !l->hasLow;
}

// A reading's value in four significant digits; a limit as it was written.
void value_text(double v, char* out, std::size_t size) {
    auto [p, ec] = std::to_chars(out, out + size - 1, v, std::chars_format::general, 4);
    *(ec == std::errc() ? p : out) = '\0';
}

void compose_limit_text() {
    char v[32], l[32];
    value_text(state.limitAlarm.value, v, sizeof v);
    number_text(state.limitAlarm.limit, l, sizeof l);
    state.limitSinceMs = UnixTimeMs();
    LocalTimeTextAt(state.limitSinceMs, state.limitSince, sizeof state.limitSince, 0);
    bool high = state.limitAlarm.state == kAlarmHigh;
    const char* unit = unit_name(state.limitAlarm.unit);
    std::snprintf(state.limitText, sizeof state.limitText, "%s %s %s %s %s %s since %s", high ? "HIGH" : "LOW", v, unit,
                  high ? ">" : "<", l, unit, state.limitSince);
}

// Why no valid reading comes, where the program knows.
const char* silence_reason() {
    if (!ComPortConfigured(link_state().port)) return "the serial port is not connected";
    if (!live_state().polling && !live_state().recording) return "live readings are off: Re-synchronise";
    if (!std::strcmp(state.lastFailure, "NO CONNECTION")) return "no answer from the module";
    if (state.noUnit) return "module settings not read";
    if (state.lastFailure[0]) return "the module answers, but not with a reading";
    return "no valid reading";
}

void silence_text(char* out, std::size_t size) {
    char t[32];
    number_text(state.rules.noReadingS, t, sizeof t);
    std::snprintf(out, size, "NO READING for %s s since %s: %s", t, state.silenceSince, silence_reason());
}

// The line: the no-reading alarm first, since it says the limits are not being watched.
void compose_line() {
    state.lineText[0] = '\0';
    if (state.silenceAlarm.raised) {
        silence_text(state.lineText, sizeof state.lineText);
        if (state.silenceAlarm.acknowledged) std::strncat(state.lineText, " (acknowledged)", sizeof state.lineText - std::strlen(state.lineText) - 1);
    } else if (state.limitAlarm.state != kAlarmNormal) {
        std::snprintf(state.lineText, sizeof state.lineText, "%s%s", state.limitText,
                      state.limitAlarm.backInside     ? " (back inside: acknowledge to clear)"
                      : state.limitAlarm.acknowledged ? " (acknowledged)"
                                                 : "");
    } else if (unit_unwatched(state.seenUnit)) {
        std::snprintf(state.lineText, sizeof state.lineText, "NOT WATCHED: the readings are in %s, limits are set for %s only",
                      unit_name(state.seenUnit), unit_name(state.seenUnit == kFeedPpm ? kFeedMv : kFeedPpm));
    }
}

int line_colour() {
    if (state.silenceAlarm.raised) return state.silenceAlarm.acknowledged ? kColourHeld : kColourAlarm;
    if (state.limitAlarm.state == kAlarmNormal) return unit_unwatched(state.seenUnit) ? kColourHeld : kColourCalm;
    return state.limitAlarm.acknowledged || state.limitAlarm.backInside ? kColourHeld : kColourAlarm;
}

void show_line() {
    compose_line();
    int colour = line_colour();
    for (auto [panel, ctrl] : {std::pair{p1, P1_ALARM}, std::pair{psc, PSC_ALARM}}) {
        SetCtrlAttribute(panel, ctrl, ATTR_LABEL_TEXT, state.lineText);
        SetCtrlAttribute(panel, ctrl, ATTR_COLOR, colour);
    }
}

// The tone while an alarm is raised and not acknowledged, where sound is on and there is any.
void sound() {
    bool want = state.rules.sound && ((state.silenceAlarm.raised && !state.silenceAlarm.acknowledged) ||
                                      (state.limitAlarm.state != kAlarmNormal && !state.limitAlarm.acknowledged));
    if (want == state.toneOn) return;
    state.toneOn = want && AlarmTone(1) > 0;
    if (!want) AlarmTone(0);
}

void publish() {
    FeedAlarm a{};
    a.state = state.silenceAlarm.raised ? kAlarmNoReading : state.limitAlarm.state;
    a.acknowledged = state.silenceAlarm.raised ? state.silenceAlarm.acknowledged : state.limitAlarm.acknowledged;
    a.conditionCleared = !state.silenceAlarm.raised && state.limitAlarm.backInside;
    a.value = state.limitAlarm.value;
    a.limit = state.limitAlarm.limit;
    a.unit = state.limitAlarm.unit;
    a.since = a.state == kAlarmNormal ? "" : state.silenceAlarm.raised ? state.silenceSince : state.limitSince;
    a.sinceUnixMs = a.state == kAlarmNormal ? state.normalSinceMs : state.silenceAlarm.raised ? state.silenceSinceMs : state.limitSinceMs;
    a.text = state.lineText;
    a.limitState = state.limitAlarm.state;
    a.limitAcknowledged = state.limitAlarm.acknowledged;
    a.noReading = state.silenceAlarm.raised;
    a.noReadingAcknowledged = state.silenceAlarm.acknowledged;
    feed_alarm(a);
}

// What the operator is shown, heard and told of one change of either alarm.
void announce(WatchChange change, bool silence) {
    if (change == kWatchNone) return;
    char text[256];
    if (change == kWatchRaised && silence) {
        state.silenceSinceMs = UnixTimeMs();
        LocalTimeTextAt(state.silenceSinceMs, state.silenceSince, sizeof state.silenceSince, 0);
    }
    if (change == kWatchRaised && !silence) compose_limit_text();
    long long at = change == kWatchRaised ? (silence ? state.silenceSinceMs : state.limitSinceMs) : UnixTimeMs();
    if (change == kWatchCleared) state.normalSinceMs = at;
    if (silence)
        silence_text(text, sizeof text);
    else if (change == kWatchCleared && state.clearReason)
        std::snprintf(text, sizeof text, "%s (cleared: %s)", state.limitText, state.clearReason);
    else
        std::snprintf(text, sizeof text, "%s", state.limitText);
    show_line();
    sound();
    publish();
    if (change == kWatchRaised) {
        feed_event_at(at, "alarm-raised", text);
        DesktopNotify("Oxygen alarm", text, 1);
        AlertPanel(p1);
    } else if (change == kWatchCleared) {
        feed_event_at(at, "alarm-cleared", text);
        DesktopNotify("Oxygen alarm cleared", text, 0);
    } else if (change == kWatchAcknowledged) {
        feed_event("alarm-ack", (text + state.ackBy + " " + audit_who()).c_str());
    }
}

// The chart shows the limits of the unit its trace is in: the readings' for a recording, a
// viewed file's by its recording info (none without).
void draw_levels(bool force) {
    int unit = !armed() ? -2 : state.graphShowsFile ? viewed_unit() : feed_unit();
    if (unit == state.levelsDrawn && !force) return;
    state.levelsDrawn = unit;
    const Limits* l = rules_limits(state.rules, unit);
    double y[2];
    char text[2][48];
    const char* texts[2] = {text[0], text[1]};
    int n = 0;
    for (bool high : {true, false}) {
        if (!l || !(high ? l->hasHigh : l->hasLow)) continue;
        y[n] = high ? l->high : l->low;
        char v[32];
        number_text(y[n], v, sizeof v);
        std::snprintf(text[n], sizeof text[n], "%s %s %s", high ? "high" : "low", v, unit_name(unit));
        ++n;
    }
    SetGraphLevels(psc, PSC_GRAPH, y, texts, n, kColourLimit);
}

// The alarm lines and their buttons come with the watch and go with it.
void show_armed(bool on) {
    if (on == state.shownArmed) return;
    state.shownArmed = on;
    int panels[2] = {p1, psc};
    int lines[2] = {P1_ALARM, PSC_ALARM};
    int buttons[2] = {P1_ACK, PSC_ACK};
    for (int i = 0; i < 2; ++i) {
        if (!state.basic[i]) GetPanelAttribute(panels[i], ATTR_HEIGHT, &state.basic[i]);
        SetPanelAttribute(panels[i], ATTR_HEIGHT, state.basic[i] + (on ? kBanner : 0));
        SetCtrlAttribute(panels[i], lines[i], ATTR_VISIBLE, on ? 1 : 0);
        SetCtrlAttribute(panels[i], buttons[i], ATTR_VISIBLE, on ? 1 : 0);
    }
}

void tick() { watch_tick(); }

// The readings come in another unit now (the module was read or saved in another display
// mode): an alarm of the old unit ends, saying why, and limits that no longer apply are said.
void unit_changed(int before, int now) {
    char why[160];
    std::snprintf(why, sizeof why, "the readings are in %s now, no longer in %s", unit_name(now), unit_name(before));
    if (state.limitAlarm.state != kAlarmNormal && state.limitAlarm.unit != now) {
        state.clearReason = why;
        announce(limit_reset(state.limitAlarm), false);
        state.clearReason = nullptr;
    }
    if (unit_unwatched(now)) {
        char details[200];
        std::snprintf(details, sizeof details, "unit=%s was=%s: no %s limit is set, the %s limits do not apply",
                      unit_name(now), unit_name(before), unit_name(now), unit_name(before));
        feed_event("watch-disarmed", details);
    }
    draw_levels(false);
}

}  // namespace

const WatchState& watch_state() { return state; }


const char* watch_text() { return state.lineText; }
const char* watch_file_problem() { return state.fileProblem; }
void watch_file_mended() { state.fileProblem[0] = '\0'; }

void watch_start() {
    // Everything from the start: the panels are new.
    state.rules = WatchRules{};
    state.limitAlarm = LimitAlarm{};
    state.silenceAlarm = SilenceAlarm{};
    state.lineText[0] = state.limitText[0] = state.lastFailure[0] = '\0';
    state.noUnit = false;
    state.basic[0] = state.basic[1] = 0;
    state.shownArmed = state.graphShowsFile = false;
    state.seenUnit = kFeedUnknown;
    state.limitSinceMs = state.silenceSinceMs = state.normalSinceMs = 0;
    state.levelsDrawn = -2;
    if (state.toneOn) AlarmTone(0);
    state.toneOn = false;
    WatchRules r = watch_settings_read(state.fileProblem, sizeof state.fileProblem);
    if (state.fileProblem[0]) {
        std::fprintf(stderr, "pavro: %s\n", state.fileProblem);
        feed_event("watch-settings", state.fileProblem);
    }
    watch_apply_rules(r);
    static bool ticking = false;
    if (!ticking) ticking = StartTicker(kTick, tick) == 0;
}

void watch_apply_rules(const WatchRules& r) {
    bool before = armed();
    state.rules = r;
    InfoLimits limits;
    const Limits* by[kInfoLimits / 2] = {&r.ppm, &r.mv};
    for (int u = 0; u < kInfoLimits / 2; ++u) {
        limits.has[2 * u] = by[u]->hasHigh;
        limits.value[2 * u] = by[u]->high;
        limits.has[2 * u + 1] = by[u]->hasLow;
        limits.value[2 * u + 1] = by[u]->low;
    }
    recording_limits(limits);
    if (!armed()) {
        announce(limit_reset(state.limitAlarm), false);
        announce(silence_restart(state.silenceAlarm, Timer()), true);
    } else if (!before) {
        silence_restart(state.silenceAlarm, Timer());
    }
    show_armed(armed());
    draw_levels(true);
    show_line();
    sound();
}

void watch_reading(const FeedReading& r) {
    if (!armed()) return;
    // A reading without a unit (the module's settings not read yet) cannot be judged by any
    // limit: no valid reading, as a failed one.
    if (!r.ok || r.unit == kFeedUnknown) {
        std::snprintf(state.lastFailure, sizeof state.lastFailure, "%s", r.status ? r.status : "");
        state.noUnit = r.ok;
        return;
    }
    state.noUnit = false;
    state.lastFailure[0] = '\0';
    if (r.unit != state.seenUnit && r.unit != kFeedUnknown) {
        int before = state.seenUnit;
        state.seenUnit = r.unit;
        if (before != kFeedUnknown) unit_changed(before, r.unit);
        show_line();
    }
    announce(silence_reading(state.silenceAlarm, r.time), true);
    announce(limit_reading(state.limitAlarm, state.rules, r.value, r.unit, r.time), false);
    draw_levels(false);
}

void watch_event(const char* kind, const char*) {
    bool file = !std::strcmp(kind, "view");
    if (!file && std::strcmp(kind, "recording-start") != 0) return;
    state.graphShowsFile = file;
    draw_levels(false);
}

void watch_tick() {
    if (!armed()) return;
    WatchRules now = state.rules;
    if (recording_state().running) now.noReadingS += recording_state().interval;  // while recording, readings come once an interval
    WatchChange c = silence_check(state.silenceAlarm, now, Timer());
    if (c != kWatchNone) {
        announce(c, true);
    } else if (state.silenceAlarm.raised) {
        char before[sizeof state.lineText];
        std::memcpy(before, state.lineText, sizeof before);
        compose_line();
        if (std::strcmp(before, state.lineText) != 0) show_line();  // the reason changed
    }
    draw_levels(false);
    // Asked again while unacknowledged: the operator may have looked without acknowledging.
    if ((state.silenceAlarm.raised && !state.silenceAlarm.acknowledged) ||
        (state.limitAlarm.state != kAlarmNormal && !state.limitAlarm.acknowledged))
        AlertPanel(p1);
}

int acknowledge_pressed(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    announce(silence_acknowledge(state.silenceAlarm), true);
    WatchChange c = limit_acknowledge(state.limitAlarm);
    if (c == kWatchCleared) {  // a latched alarm, back inside: the acknowledgement ends it
        feed_event("alarm-ack", (state.limitText + state.ackBy + " " + audit_who()).c_str());
    }
    announce(c, false);
    return 0;
}

void watch_acknowledge(const char* by) {
    state.ackBy = by && *by ? std::string(" ") + by : std::string();
    acknowledge_pressed(0, 0, EVENT_COMMIT, nullptr, 0, 0);
    state.ackBy.clear();
}
