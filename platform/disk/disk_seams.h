// SPDX-License-Identifier: GPL-3.0-or-later
// Private to platform/ and its testing room: where a test puts its own clocks and its own disk
// in place of the machine's. The shipped program runs the real side only.
#pragma once

namespace platform {

// The clock Timer() and Delay() use.
struct Clock {
    virtual ~Clock() = default;
    virtual double now() = 0;  // [s] from a fixed origin
    virtual void sleep(double seconds) = 0;
};
// Null: the steady clock and a real sleep.
void useClock(Clock* clock);

// The wall clock UnixTimeMs() reads, moved by `ms` (a test's date change without waiting for
// it). 0: the machine's.
void shiftWallClock(long long ms);
// The wall clock scripted: `unixMsAtZero` plus the given clock's time, so a test starts it at
// the hour it chooses and moves it with Delay(). Negative: the machine's (the shift still holds).
void scriptWallClock(long long unixMsAtZero);

// The device's side of KeepFileSynced: what a sync of an open file does.
struct Disk {
    virtual ~Disk() = default;
    virtual int datasync(int fd) = 0;  // as fdatasync
};
// Null: fdatasync. Taken by the syncing thread at its next sync.
void useDisk(Disk* disk);

}  // namespace platform
