// SPDX-License-Identifier: GPL-3.0-or-later
// The clock seam scripted: a virtual clock that Timer() reads and Delay() advances, and the
// event loop ended after a time.
#include "testing.h"

#include "disk_seams.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Timer() reads it and Delay() advances it, so timed sequences run at once and exactly.
struct VirtualClock : platform::Clock {
    double t = 0.0;
    double now() override { return t; }
    void sleep(double seconds) override { t += seconds; }
};
VirtualClock virtualClock;

}  // namespace

namespace seam {

void UseVirtualTime(bool on) { platform::useClock(on ? &virtualClock : nullptr); }
void SetTime(double seconds) { virtualClock.t = seconds; }

void ShiftWallClock(long long ms) { platform::shiftWallClock(ms); }

void StartWallClockAt(long long unixMs) {
    platform::scriptWallClock(unixMs < 0 ? -1 : unixMs - std::llround(virtualClock.t * 1000.0));
}

long long ChosenHourToday() {
    int h = 10, m = 0, s = 0;
    if (const char* chosen = std::getenv("PAVRO_TEST_CLOCK")) std::sscanf(chosen, "%d:%d:%d", &h, &m, &s);
    QDateTime at(QDate::currentDate(), QTime(h, m, s));
    return at.toMSecsSinceEpoch();
}

void ProcessEvents() { QCoreApplication::processEvents(); }

void QuitAfter(double seconds) {
    QTimer::singleShot(static_cast<int>(seconds * 1000), qApp, [] { QCoreApplication::exit(0); });
}

}  // namespace seam
