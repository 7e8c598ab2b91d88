// SPDX-License-Identifier: GPL-3.0-or-later
// The module protocol: every exchange is one transaction built from the steps below in the
// order each site prescribes, and returns its reply.
#include "link.h"

#include "feed.h"
#include "io.h"
#include "protocol.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

LinkState state;

// A command line copied whole into a buffer of its own, zero-filled behind it.
void copy_line(const char* line, char (&out)[kBufSize]) {
    std::memset(out, 0, kBufSize);
    std::memcpy(out, line, std::min<std::size_t>(std::strlen(line), kReplyMax));
}

// The command line without its carriage return.
void command_text(const char* line, char (&out)[kBufSize]) {
    copy_line(line, out);
    out[std::strcspn(out, "\r")] = '\0';
}

// Once a minute while the link flaps: how often it failed, since when, and how it stands.
void flap_summary() {
    long long losses = 0;
    FlapState& flap = state.flap;
    if (flap_check(flap, Timer(), &losses) != kFlapFlapping) return;
    char since[40], restored[40] = "", details[200];
    LocalTimeTextAt(flap.sinceMs, since, sizeof since, 1);
    if (flap.lastRestoredMs > 0) LocalTimeTextAt(flap.lastRestoredMs, restored, sizeof restored, 1);
    Fmt(details, "losses=%s since=%s last_restored=%s now=%s", std::to_string(losses).c_str(), since, restored,
        flap.down ? "down" : "up");
    feed_event("link-flapping", details);
}

// Reads the reply into the buffer; byte 24 on is never written, so it stays terminated.
// Notes the command as owed when the read times out.
void read_reply(const char* line) {
    ComRdTerm(state.port, state.reply, kReplyMax, kCR);
    if (state.lost && ReturnRS232Err() == 0) {
        state.lost = false;
        if (flap_restored(state.flap, UnixTimeMs()) == kFlapRestored) {
            char details[64], c[kBufSize];
            command_text(line, c);
            Fmt(details, "command=%s", c);
            feed_event("link-restored", details);
        }
    }
    flap_summary();
    if (ReturnRS232Err() == kRs232Timeout)
        copy_line(line, state.owed);
    else
        state.owed[0] = '\0';
}

void read_own_reply(const char* line) {
    char late[kBufSize];
    std::memcpy(late, state.owed, kBufSize);
    read_reply(line);
    // The late reply of the command before, which cannot be this command's own: passed
    // over, and this command's reply read within a time-out of its own.
    if (ReturnRS232Err() == 0 && late[0] && reply_of(state.reply, late) && !reply_of(state.reply, line)) {
        clear_reply();
        read_reply(line);
    }
}

void write_line(const char* line) { ComWrt(state.port, line, static_cast<int>(std::strlen(line))); }

Reply reply_to(const char* line) {
    Reply r{};
    copy_line(line, r.command);
    std::memcpy(r.text, state.reply, kBufSize);
    r.error = ReturnRS232Err();
    return r;
}

// The failure of the exchange in words.
const char* failure_words(int error) {
    switch (error) {
    case kRs232Timeout: return "time-out";
    case kRs232NotOpen: return ComPortConfigured(state.port) ? "port gone" : "port not open";
    case kRs232WriteFailed: return "write not completed";
    case kRs232BadPort: return "no such port number";
    case kRs232CannotOpen: return "port cannot be opened";
    default: return "serial error";
    }
}

}  // namespace

const LinkState& link_state() { return state; }

void link_start(int port) {
    state.port = port;
    state.lost = false;  // a port confirmed: the story of its link begins afresh
    state.flap = FlapState{};
}

void link_reset() { state = LinkState{}; }

void clear_reply() { std::memset(state.reply, 0, kReplyMax); }

Reply exchange(const char* line, ReplyTaken taken, bool clear) {
    if (clear) clear_reply();
    FlushOutQ(state.port);
    write_line(line);
    FlushInQ(state.port);
    if (taken == ReplyTaken::First)
        read_reply(line);
    else
        read_own_reply(line);
    return reply_to(line);
}

Reply exchange_input_flushed_first(const char* line) {
    FlushOutQ(state.port);
    clear_reply();
    FlushInQ(state.port);  // input is flushed before the write here
    write_line(line);
    read_own_reply(line);
    return reply_to(line);
}

Reply synchronise() {
    char line[kBufSize];
    Fmt(line, kCommands[kCmdVV].format, kCR);
    return exchange(line);
}

void link_failed(const Reply& r) {
    if (state.lost) return;
    state.lost = true;
    if (flap_lost(state.flap, Timer(), UnixTimeMs()) != kFlapLost) return;
    char details[128], c[kBufSize];
    command_text(r.command, c);
    Fmt(details, "command=%s error=%d reason=%s", c, r.error, failure_words(r.error));
    feed_event("link-lost", details);
}

bool link_down() { return state.lost; }
