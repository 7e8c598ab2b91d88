// SPDX-License-Identifier: GPL-3.0-or-later
// Private to platform/ and its testing room: the serial room's shared pieces and its seam, where
// a test puts the far end of a port in the same process. The shipped program runs the device.
#pragma once

#include <QString>

class QSerialPort;

#include <string>

namespace platform {

// Moves bytes from `from` into `buffer` (from position n on) up to the terminator (consumed,
// not stored) or `maxCount`; what lies beyond stays in `from`. True when the read is complete.
bool take(std::string& from, char* buffer, int maxCount, int terminator, int& n);

// Another process that has `device` open, in words ("pavro (process 123, instance glovebox1,
// folder /var/lib/pavro/glovebox1)"); "" when none this user may see.
std::string portHolder(const QString& device);
// One line on stderr naming the device that could not be opened and why: the system's reason,
// the group that owns it, or who holds it (`held`: the device was taken by another process).
// Returns the reason as the line gives it ("no such device", "it is in use by ...").
std::string reportOpenFailure(const QString& device, const QSerialPort* sp, bool held);

// Every serial port closed and forgotten, as in a new process.
void forgetPorts();

// The far end of a serial port, in the same process.
struct Line {
    virtual ~Line() = default;
    virtual void write(const std::string& bytes) = 0;  // what the program sends
    virtual void flushIn() = 0;                        // drops what arrived before the latest write
    // Moves received bytes into `buffer` up to `terminator` (consumed, not stored) or
    // `maxCount`; *complete tells whether it got there. Never waits.
    virtual int read(char* buffer, int maxCount, int terminator, bool* complete) = 0;
};
// Null: the device behind the port number.
void useLine(int port, Line* line);

}  // namespace platform
