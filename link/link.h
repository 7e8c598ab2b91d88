// SPDX-License-Identifier: GPL-3.0-or-later
// Module link: one exchange of a command line and its reply, returned as a value. The reply
// buffer, the command owed a late reply and the story of a failing link are this floor's own.
#pragma once

#include "flap.h"

constexpr int kBufSize = 25;   // a reply or a command line: 24 characters and a terminating zero
constexpr int kReplyMax = 24;  // a reply is read up to 24 bytes

// Serial time-outs [s]: normal, while settings are written, from a recording file's opening.
constexpr double kTimeoutNormal = 0.6;
constexpr double kTimeoutSave = 2.0;
constexpr double kTimeoutRecording = 0.3;

// How an exchange takes its reply.
enum class ReplyTaken {
    Own,    // a reply that can only be the late one of the command before (whose read timed
            // out) is passed over and the read made once more: this can cost one more time-out
    First,  // whatever arrives first is the reply (the live poll)
};

// What an exchange returns: the line sent, the reply buffer as the read left it, and how the
// read ended. A short reply read into a buffer not cleared carries the tail of the one before.
struct Reply {
    char command[kBufSize];  // the command line as sent, its carriage return included
    char text[kBufSize];     // the reply buffer after the read; byte 24 is always zero
    int error;               // 0 when a reply came, else the serial error (kRs232Timeout ...)
};

// The link's state: one record, changed only by this floor's functions.
struct LinkState {
    int port = 1;               // serial port number: the port of every exchange
    char reply[kBufSize] = {};  // the reply buffer every read fills; byte 24 stays zero
    char owed[kBufSize] = {};   // a command whose read timed out: its reply may yet come, late
    bool lost = false;          // the link failed and no exchange has held since
    FlapState flap;             // the story of a link that keeps failing
};
const LinkState& link_state();
// The port of every later exchange (the operator's confirmation, the settings file): the story
// of its failures begins afresh; the buffers keep what they hold.
void link_start(int port);
// The link as a new start finds it: port 1, the buffers empty, no reply owed, nothing lost.
void link_reset();

// The reply buffer's 24 bytes set to zero, so the next reply is read alone into it.
void clear_reply();
// Flush out, write, flush in, read: the exchange of every site but the D writes. `clear`: the
// reply buffer is cleared before the line goes out.
Reply exchange(const char* line, ReplyTaken taken = ReplyTaken::Own, bool clear = false);
// The D writes' order: flush out, clear the reply buffer, flush in, write, read.
Reply exchange_input_flushed_first(const char* line);
// One VV exchange, not cleared before; neither the reply nor the link state is examined.
Reply synchronise();

// A failed exchange told: the first loss of a link as an event, the turns of a flapping one
// counted. Paints nothing: what the operator sees of it is live/'s.
void link_failed(const Reply& r);
// The link failed and no exchange has held since.
bool link_down();
