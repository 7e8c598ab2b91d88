// SPDX-License-Identifier: GPL-3.0-or-later
// The watch: alarm limits on the main reading, seen (the alarm lines, the chart's limits, the
// window's urgency), heard (the tone) and told (desktop notifications), and the alarm when no
// valid reading comes. Off until a limit is set; then it adds no command to the wire.
#pragma once

#include <cstddef>
#include <string>

#include "feed.h"
#include "rules.h"

// The watch's state: one record, changed only by this floor's functions.
struct WatchState {
    WatchRules rules;           // in force: from pavro-watch.ini, or as the dialog applied them
    LimitAlarm limitAlarm;      // the limit alarm's state
    SilenceAlarm silenceAlarm;  // the no-reading alarm's state
    char limitText[160] = {};   // the limit alarm as raised: "HIGH 25.3 ppm > 20 ppm since 14:32:05"
    char limitSince[16] = {};   // clock time the limit alarm began
    char silenceSince[16] = {}; // clock time the no-reading alarm began
    long long limitSinceMs = 0, silenceSinceMs = 0;  // the same [ms since 1970 UTC]: their alarm-raised events' times
    long long normalSinceMs = 0;  // when the last alarm ended: its alarm-cleared event's time
    char lineText[256] = {};      // the alarm line shown
    char fileProblem[512] = {};   // what the settings file said was wrong
    char lastFailure[32] = {};    // the status of the latest failed reading, "" when the latest was good
    bool noUnit = false;          // the latest reading came before the module's settings were read
    int basic[2] = {};            // p1's and psc's heights without the alarm line
    bool shownArmed = false;      // the panels show the alarm line's room
    int seenUnit = kFeedUnknown;  // the unit of the latest valid reading
    const char* clearReason = nullptr;  // why an alarm is being cleared, when not by its readings
    std::string ackBy;            // who acknowledges, when not the button: " by=signal uid=N"
    bool graphShowsFile = false;  // a viewed file is on the recorder's graph, not the recording
    int levelsDrawn = -2;         // the unit whose limits the chart shows; -2 none drawn
    bool toneOn = false;          // the alarm tone sounds
};
const WatchState& watch_state();

// Reads the settings file, arms the watch when a limit is set and starts its clock. A file
// problem is said once on stderr and in the dialog; it never stops the program.
void watch_start();
// The rules in force from now on (the dialog's Apply, a test).
void watch_apply_rules(const WatchRules& r);

// Listeners the feed calls (app/ connects them).
void watch_reading(const FeedReading& reading);
void watch_event(const char* kind, const char* details);
// Time passes: the no-reading alarm, the chart's limits. Run by the watch's ticker.
void watch_tick();

// The alarm line as the operator reads it, "" when all is well.
const char* watch_text();
// What the settings file said was wrong at start, "" when nothing.
const char* watch_file_problem();
// [alarm] of pavro-watch.ini read again (a reload): a group with a wrong key keeps the rules in
// force and `problem` names the key; otherwise new rules apply and "limits-changed" tells what
// changed. True when they changed.
bool watch_reload(char* problem, std::size_t size);
// The settings file was written whole (the dialog): what it said was wrong holds no more.
void watch_file_mended();

// The raised alarms acknowledged as the button does, `by` whom said in the event
// ("by=signal uid=1000"; the service's SIGUSR1).
void watch_acknowledge(const char* by);
// The Acknowledge button; the limits dialog (menu).
int acknowledge_pressed(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
void limits_menu(int menuBar, int menuItem, void* callbackData, int panel);
void limits_dialog();
