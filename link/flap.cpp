// SPDX-License-Identifier: GPL-3.0-or-later
#include "flap.h"

FlapSay flap_lost(FlapState& s, double now, long long nowMs) {
    if (s.down) return kFlapQuiet;
    s.down = true;
    if (s.story) {
        ++s.losses;
        ++s.turns;
        return kFlapQuiet;
    }
    // A new story: the minute's count starts now at zero, so this first loss is told rather than
    // counted, and the latest restoration time is kept.
    s = FlapState{true, true, now, 0, 0, nowMs, s.lastRestoredMs};
    return kFlapLost;
}

FlapSay flap_restored(FlapState& s, long long nowMs) {
    if (!s.down) return kFlapQuiet;
    s.down = false;
    s.lastRestoredMs = nowMs;
    // Only the first loss's restoration is told; once a later loss is counted in turns,
    // restorations stay quiet.
    return s.turns == 0 ? kFlapRestored : kFlapQuiet;
}

FlapSay flap_check(FlapState& s, double now, long long* losses) {
    if (!s.story || now - s.windowStart < kFlapWindow) return kFlapQuiet;
    s.windowStart = now;
    if (s.losses == 0) {  // a minute without a loss: the story is over, its end told as it comes
        s.story = false;
        s.turns = 0;
        return kFlapQuiet;
    }
    *losses = s.losses;
    // Zeroed so the next minute counts alone.
    s.losses = 0;
    return kFlapFlapping;
}
