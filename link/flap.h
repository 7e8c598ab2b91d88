// SPDX-License-Identifier: GPL-3.0-or-later
// A link that fails and comes back over and over is one story, not two lines a second: the
// first loss and its restoration are told as they happen, the turns after them are counted and
// told once a minute, until a minute passes without a loss. Pure: times are given.
#pragma once

constexpr double kFlapWindow = 60.0;  // [s] the turns of a flapping link are counted this long

struct FlapState {
    bool down = false;             // the link is lost now
    bool story = false;            // a loss was told and a minute without one has not passed yet
    double windowStart = 0.0;      // [s] when the minute being counted began
    long long losses = 0;          // losses counted in that minute
    long long turns = 0;           // losses counted since the story began
    long long sinceMs = 0;         // [ms since 1970 UTC] the loss the story began with
    long long lastRestoredMs = 0;  // [ms since 1970 UTC] the latest restoration
};

enum FlapSay { kFlapQuiet = 0, kFlapLost, kFlapRestored, kFlapFlapping };

// The link lost (`now` Timer() seconds, `nowMs` the wall clock): kFlapLost when it is told.
FlapSay flap_lost(FlapState& s, double now, long long nowMs);
// The link back: kFlapRestored when it is told (the restoration of a told loss).
FlapSay flap_restored(FlapState& s, long long nowMs);
// Time passes: kFlapFlapping when a minute of counting is over and held losses, their number
// in *losses; the next minute's count begins. A minute without a loss ends the story.
FlapSay flap_check(FlapState& s, double now, long long* losses);
