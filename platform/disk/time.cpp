// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk_seams.h"
#include "io.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <thread>

namespace {
platform::Clock* given = nullptr;  // a test's clock in place of the steady one
long long wallShift = 0;           // [ms] a test's date change
long long wallAtZero = -1;         // [ms since 1970 UTC] a scripted wall clock at the given clock's 0
}  // namespace

void platform::useClock(Clock* c) { given = c; }

double Timer() {
    using namespace std::chrono;
    if (given) return given->now();
    // The origin is fixed on the first call, so the steady clock reads 0 at the first Timer() and
    // counts seconds from there.
    static const steady_clock::time_point origin = steady_clock::now();
    return duration<double>(steady_clock::now() - origin).count();
}

void Delay(double seconds) {
    // The negated test also turns away NaN, zero and negative values.
    if (!(seconds > 0.0)) return;
    if (given) return given->sleep(seconds);
    // One call sleeps at most an hour; a longer request is cut to 3600 s.
    std::this_thread::sleep_for(std::chrono::duration<double>(std::fmin(seconds, 3600.0)));
}

void platform::shiftWallClock(long long ms) { wallShift = ms; }

void platform::scriptWallClock(long long unixMsAtZero) { wallAtZero = unixMsAtZero; }

long long UnixTimeMs() {
    // Used only when a test clock and a script are both set: wallAtZero 1000 with the clock at 2.5
    // s gives 3500 ms, plus any shift.
    if (given && wallAtZero >= 0) return wallAtZero + std::llround(given->now() * 1000.0) + wallShift;
    return QDateTime::currentMSecsSinceEpoch() + wallShift;
}

int LocalTimeText(char* out, std::size_t size, int form) { return LocalTimeTextAt(UnixTimeMs(), out, size, form); }

int LocalTimeTextAt(long long unixMs, char* out, std::size_t size, int form) {
    // With no room even for the terminator, nothing is written and 0 is returned.
    if (!out || size == 0) return 0;
    QDateTime at = QDateTime::fromMSecsSinceEpoch(unixMs);
    QByteArray t;
    if (form == 1) {
        int off = at.offsetFromUtc() / 60;  // [min], written even when 0 ("+00:00")
        char zone[16];
        // An offset of -330 minutes gives "-05:30"; the sign comes from off, and the hours and
        // minutes from its absolute value.
        std::snprintf(zone, sizeof zone, "%c%02d:%02d", off < 0 ? '-' : '+', std::abs(off) / 60, std::abs(off) % 60);
        t = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1() + zone;
    } else if (form == 2) {
        t = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
    } else {
        t = at.toString(QStringLiteral("HH:mm:ss")).toLatin1();
    }
    // Longer text is cut to size - 1 characters so the terminator always fits, and the count
    // returned excludes it.
    std::size_t n = std::min(static_cast<std::size_t>(t.size()), size - 1);
    std::memcpy(out, t.constData(), n);
    out[n] = '\0';
    return static_cast<int>(n);
}
