// SPDX-License-Identifier: GPL-3.0-or-later
// The watch on the screen, the speaker and the desktop: it takes the readings the feed hands
// it, runs them through the rules, and shows, sounds and tells what they decide.
#include "watch.h"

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

WatchRules watch_rules;
LimitAlarm limit_alarm;
SilenceAlarm silence_alarm;

namespace {

constexpr double kTick = 0.5;  // [s] between the watch's looks at the clock
constexpr int kBanner = 48;    // [px] the panels grow by while the watch is armed

constexpr int kColourCalm = 0xE3E8EC;   // armed, all well: the empty line
constexpr int kColourAlarm = 0xC62828;  // raised, not acknowledged
constexpr int kColourHeld = 0xF0A800;   // acknowledged, or latched and back inside
constexpr int kColourLimit = 0xC62828;  // the limits on the chart

char limitText[160];    // the limit alarm as raised: "HIGH 25.3 ppm > 20 ppm since 14:32:05"
char limitSince[16];    // clock time the limit alarm began
char silenceSince[16];  // clock time the no-reading alarm began
long long limitSinceMs, silenceSinceMs;  // the same [ms since 1970 UTC]: their alarm-raised events' times
long long normalSinceMs;                 // when the last alarm ended: its alarm-cleared event's time
char lineText[256];     // the alarm line shown
char fileProblem[512];  // what the settings file said was wrong
char lastFailure[32];   // the status of the latest failed reading, "" when the latest was good
bool noUnit = false;    // the latest reading came before the module's settings were read: no unit
int basic[2];           // p1's and psc's heights without the alarm line
bool shownArmed = false;
int seenUnit = kFeedUnknown;       // the unit of the latest valid reading
const char* clearReason = nullptr; // why an alarm is being cleared, when not by its readings
std::string ackBy;                 // who acknowledges, when not the button: " by=signal uid=N"
bool graphShowsFile = false;  // a viewed file is on the recorder's graph, not the recording
int levelsDrawn = -2;         // the unit whose limits the chart shows; -2 none drawn
bool toneOn = false;

bool armed() { return rules_armed(watch_rules); }

// Armed, but with no limit for the unit the readings now come in: nothing is watched.
bool unit_unwatched(int unit) {
    const Limits* l = rules_limits(watch_rules, unit);
    return armed() && l && !l->hasHigh && !l->hasLow;
}

// A reading's value in four significant digits; a limit as it was written.
void value_text(double v, char* out, std::size_t size) {
    auto [p, ec] = std::to_chars(out, out + size - 1, v, std::chars_format::general, 4);
    *(ec == std::errc() ? p : out) = '\0';
}

void compose_limit_text() {
    char v[32], l[32];
    value_text(limit_alarm.value, v, sizeof v);
    number_text(limit_alarm.limit, l, sizeof l);
    limitSinceMs = UnixTimeMs();
    LocalTimeTextAt(limitSinceMs, limitSince, sizeof limitSince, 0);
    bool high = limit_alarm.state == kAlarmHigh;
    const char* unit = unit_name(limit_alarm.unit);
    std::snprintf(limitText, sizeof limitText, "%s %s %s %s %s %s since %s", high ? "HIGH" : "LOW", v, unit,
                  high ? ">" : "<", l, unit, limitSince);
}

// Why no valid reading comes, where the program knows.
const char* silence_reason() {
    if (!ComPortConfigured(link_state().port)) return "the serial port is not connected";
    if (!live_state().polling && !recording_state().running) return "live readings are off: Re-synchronise";
    if (!std::strcmp(lastFailure, "NO CONNECTION")) return "no answer from the module";
    if (noUnit) return "module settings not read";
    if (lastFailure[0]) return "the module answers, but not with a reading";
    return "no valid reading";
}

void silence_text(char* out, std::size_t size) {
    char t[32];
    number_text(watch_rules.noReadingS, t, sizeof t);
    std::snprintf(out, size, "NO READING for %s s since %s: %s", t, silenceSince, silence_reason());
}

// The line: the no-reading alarm first, since it says the limits are not being watched.
void compose_line() {
    lineText[0] = '\0';
    if (silence_alarm.raised) {
        silence_text(lineText, sizeof lineText);
        if (silence_alarm.acknowledged) std::strncat(lineText, " (acknowledged)", sizeof lineText - std::strlen(lineText) - 1);
    } else if (limit_alarm.state != kAlarmNormal) {
        std::snprintf(lineText, sizeof lineText, "%s%s", limitText,
                      limit_alarm.backInside     ? " (back inside: acknowledge to clear)"
                      : limit_alarm.acknowledged ? " (acknowledged)"
                                                 : "");
    } else if (unit_unwatched(seenUnit)) {
        std::snprintf(lineText, sizeof lineText, "NOT WATCHED: the readings are in %s, limits are set for %s only",
                      unit_name(seenUnit), unit_name(seenUnit == kFeedPpm ? kFeedMv : kFeedPpm));
    }
}

int line_colour() {
    if (silence_alarm.raised) return silence_alarm.acknowledged ? kColourHeld : kColourAlarm;
    if (limit_alarm.state == kAlarmNormal) return unit_unwatched(seenUnit) ? kColourHeld : kColourCalm;
    return limit_alarm.acknowledged || limit_alarm.backInside ? kColourHeld : kColourAlarm;
}

void show_line() {
    compose_line();
    int colour = line_colour();
    for (auto [panel, ctrl] : {std::pair{p1, P1_ALARM}, std::pair{psc, PSC_ALARM}}) {
        SetCtrlAttribute(panel, ctrl, ATTR_LABEL_TEXT, lineText);
        SetCtrlAttribute(panel, ctrl, ATTR_COLOR, colour);
    }
}

// The tone while an alarm is raised and not acknowledged, where sound is on and there is any.
void sound() {
    bool want = watch_rules.sound && ((silence_alarm.raised && !silence_alarm.acknowledged) ||
                                      (limit_alarm.state != kAlarmNormal && !limit_alarm.acknowledged));
    if (want == toneOn) return;
    toneOn = want && AlarmTone(1) > 0;
    if (!want) AlarmTone(0);
}

void publish() {
    FeedAlarm a{};
    a.state = silence_alarm.raised ? kAlarmNoReading : limit_alarm.state;
    a.acknowledged = silence_alarm.raised ? silence_alarm.acknowledged : limit_alarm.acknowledged;
    a.conditionCleared = !silence_alarm.raised && limit_alarm.backInside;
    a.value = limit_alarm.value;
    a.limit = limit_alarm.limit;
    a.unit = limit_alarm.unit;
    a.since = a.state == kAlarmNormal ? "" : silence_alarm.raised ? silenceSince : limitSince;
    a.sinceUnixMs = a.state == kAlarmNormal ? normalSinceMs : silence_alarm.raised ? silenceSinceMs : limitSinceMs;
    a.text = lineText;
    a.limitState = limit_alarm.state;
    a.limitAcknowledged = limit_alarm.acknowledged;
    a.noReading = silence_alarm.raised;
    a.noReadingAcknowledged = silence_alarm.acknowledged;
    feed_alarm(a);
}

// What the operator is shown, heard and told of one change of either alarm.
void announce(WatchChange change, bool silence) {
    if (change == kWatchNone) return;
    char text[256];
    if (change == kWatchRaised && silence) {
        silenceSinceMs = UnixTimeMs();
        LocalTimeTextAt(silenceSinceMs, silenceSince, sizeof silenceSince, 0);
    }
    if (change == kWatchRaised && !silence) compose_limit_text();
    long long at = change == kWatchRaised ? (silence ? silenceSinceMs : limitSinceMs) : UnixTimeMs();
    if (change == kWatchCleared) normalSinceMs = at;
    if (silence)
        silence_text(text, sizeof text);
    else if (change == kWatchCleared && clearReason)
        std::snprintf(text, sizeof text, "%s (cleared: %s)", limitText, clearReason);
    else
        std::snprintf(text, sizeof text, "%s", limitText);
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
        feed_event("alarm-ack", (text + ackBy).c_str());
    }
}

// The chart shows the limits of the unit its trace is in: the readings' for a recording, a
// viewed file's by its recording info (none without).
void draw_levels(bool force) {
    int unit = !armed() ? -2 : graphShowsFile ? viewed_unit() : feed_unit();
    if (unit == levelsDrawn && !force) return;
    levelsDrawn = unit;
    const Limits* l = rules_limits(watch_rules, unit);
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
    if (on == shownArmed) return;
    shownArmed = on;
    int panels[2] = {p1, psc};
    int lines[2] = {P1_ALARM, PSC_ALARM};
    int buttons[2] = {P1_ACK, PSC_ACK};
    for (int i = 0; i < 2; ++i) {
        if (!basic[i]) GetPanelAttribute(panels[i], ATTR_HEIGHT, &basic[i]);
        SetPanelAttribute(panels[i], ATTR_HEIGHT, basic[i] + (on ? kBanner : 0));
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
    if (limit_alarm.state != kAlarmNormal && limit_alarm.unit != now) {
        clearReason = why;
        announce(limit_reset(limit_alarm), false);
        clearReason = nullptr;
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

const char* watch_text() { return lineText; }
const char* watch_file_problem() { return fileProblem; }
void watch_file_mended() { fileProblem[0] = '\0'; }

void watch_start() {
    // Everything from the start: the panels are new.
    watch_rules = WatchRules{};
    limit_alarm = LimitAlarm{};
    silence_alarm = SilenceAlarm{};
    lineText[0] = limitText[0] = lastFailure[0] = '\0';
    noUnit = false;
    basic[0] = basic[1] = 0;
    shownArmed = graphShowsFile = false;
    seenUnit = kFeedUnknown;
    limitSinceMs = silenceSinceMs = normalSinceMs = 0;
    levelsDrawn = -2;
    if (toneOn) AlarmTone(0);
    toneOn = false;
    WatchRules r = watch_settings_read(fileProblem, sizeof fileProblem);
    if (fileProblem[0]) {
        std::fprintf(stderr, "pavro: %s\n", fileProblem);
        feed_event("watch-settings", fileProblem);
    }
    watch_einstellen(r);
    static bool ticking = false;
    if (!ticking) ticking = StartTicker(kTick, tick) == 0;
}

void watch_einstellen(const WatchRules& r) {
    bool before = armed();
    watch_rules = r;
    if (!armed()) {
        announce(limit_reset(limit_alarm), false);
        announce(silence_restart(silence_alarm, Timer()), true);
    } else if (!before) {
        silence_restart(silence_alarm, Timer());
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
        std::snprintf(lastFailure, sizeof lastFailure, "%s", r.status ? r.status : "");
        noUnit = r.ok;
        return;
    }
    noUnit = false;
    lastFailure[0] = '\0';
    if (r.unit != seenUnit && r.unit != kFeedUnknown) {
        int before = seenUnit;
        seenUnit = r.unit;
        if (before != kFeedUnknown) unit_changed(before, r.unit);
        show_line();
    }
    announce(silence_reading(silence_alarm, r.time), true);
    announce(limit_reading(limit_alarm, watch_rules, r.value, r.unit, r.time), false);
    draw_levels(false);
}

void watch_event(const char* kind, const char*) {
    bool file = !std::strcmp(kind, "view");
    if (!file && std::strcmp(kind, "recording-start") != 0) return;
    graphShowsFile = file;
    draw_levels(false);
}

void watch_tick() {
    if (!armed()) return;
    WatchRules now = watch_rules;
    if (recording_state().running) now.noReadingS += recording_state().interval;  // while recording, readings come once an interval
    WatchChange c = silence_check(silence_alarm, now, Timer());
    if (c != kWatchNone) {
        announce(c, true);
    } else if (silence_alarm.raised) {
        char before[sizeof lineText];
        std::memcpy(before, lineText, sizeof before);
        compose_line();
        if (std::strcmp(before, lineText) != 0) show_line();  // the reason changed
    }
    draw_levels(false);
    // Asked again while unacknowledged: the operator may have looked without acknowledging.
    if ((silence_alarm.raised && !silence_alarm.acknowledged) ||
        (limit_alarm.state != kAlarmNormal && !limit_alarm.acknowledged))
        AlertPanel(p1);
}

int acknowledge_pressed(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    announce(silence_acknowledge(silence_alarm), true);
    WatchChange c = limit_acknowledge(limit_alarm);
    if (c == kWatchCleared) {  // a latched alarm, back inside: the acknowledgement ends it
        feed_event("alarm-ack", (limitText + ackBy).c_str());
    }
    announce(c, false);
    return 0;
}

void watch_acknowledge(const char* by) {
    ackBy = by && *by ? std::string(" ") + by : std::string();
    acknowledge_pressed(0, 0, EVENT_COMMIT, nullptr, 0, 0);
    ackBy.clear();
}
