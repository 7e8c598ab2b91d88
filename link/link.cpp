// SPDX-License-Identifier: GPL-3.0-or-later
// The module protocol: every exchange is one transaction over out_buf and in_buf, built from
// the steps below in the order each site prescribes.
#include "link.h"

#include "feed.h"
#include "flap.h"
#include "handles.h"
#include "io.h"
#include "protocol.h"
#include "ui.h"

#include <cstring>
#include <string>

int com_nummer = 1;
char in_buf[kBufSize];
char out_buf[kBufSize];
char owed[kBufSize];
double wert[8];
int set[13];
double ewert[4];

void clear_in_buf() { std::memset(in_buf, 0, kReplyMax); }

// ----- transaction steps ---------------------------------------------------------------------

void tx_flush_out() { FlushOutQ(com_nummer); }
void tx_write() { ComWrt(com_nummer, out_buf, static_cast<int>(std::strlen(out_buf))); }
void tx_flush_in() { FlushInQ(com_nummer); }

// Reads the reply into in_buf; byte 24 on is never written, so in_buf stays terminated.
// Notes the command as owed when the read times out.
static bool lost;  // the link failed and no exchange has held since

// The command of this exchange as text, without its carriage return.
static void command_text(char (&out)[kBufSize]) {
    std::memcpy(out, out_buf, kBufSize);
    out[std::strcspn(out, "\r")] = '\0';
}

static FlapState flap;  // the story of a link that keeps failing

// Once a minute while the link flaps: how often it failed, since when, and how it stands.
static void flap_summary() {
    long long losses = 0;
    if (flap_check(flap, Timer(), &losses) != kFlapFlapping) return;
    char since[40], restored[40] = "", details[200];
    LocalTimeTextAt(flap.sinceMs, since, sizeof since, 1);
    if (flap.lastRestoredMs > 0) LocalTimeTextAt(flap.lastRestoredMs, restored, sizeof restored, 1);
    Fmt(details, "losses=%s since=%s last_restored=%s now=%s", std::to_string(losses).c_str(), since, restored,
        flap.down ? "down" : "up");
    feed_event("link-flapping", details);
}

static void read_reply() {
    ComRdTerm(com_nummer, in_buf, kReplyMax, kCR);
    if (lost && ReturnRS232Err() == 0) {
        lost = false;
        if (flap_restored(flap, UnixTimeMs()) == kFlapRestored) {
            char details[64], c[kBufSize];
            command_text(c);
            Fmt(details, "command=%s", c);
            feed_event("link-restored", details);
        }
    }
    flap_summary();
    if (ReturnRS232Err() == kRs232Timeout)
        std::memcpy(owed, out_buf, kBufSize);
    else
        owed[0] = '\0';
}

void tx_read_any() { read_reply(); }

void tx_read() {
    char late[kBufSize];
    std::memcpy(late, owed, kBufSize);
    read_reply();
    // The late reply of the command before, which cannot be this command's own: passed
    // over, and this command's reply read within a time-out of its own.
    if (ReturnRS232Err() == 0 && late[0] && reply_of(in_buf, late) && !reply_of(in_buf, out_buf)) {
        clear_in_buf();
        read_reply();
    }
}

void tx_exchange() {
    tx_flush_out();
    tx_write();
    tx_flush_in();
    tx_read();
}

void tx_exchange_any() {
    tx_flush_out();
    tx_write();
    tx_flush_in();
    tx_read_any();
}

// ----- shared routines -----------------------------------------------------------------------

void vollen() {
    Fmt(out_buf, kCommands[kCmdVV].format, kCR);
    tx_exchange();
}

void dimSaveSettings(int dim) { SetCtrlAttribute(p1, P1_SAVE, ATTR_DIMMED, dim); }

// The failure of the exchange in words.
static const char* failure_words(int error) {
    switch (error) {
    case kRs232Timeout: return "time-out";
    case kRs232NotOpen: return ComPortConfigured(com_nummer) ? "port gone" : "port not open";
    case kRs232WriteFailed: return "write not completed";
    case kRs232BadPort: return "no such port number";
    case kRs232CannotOpen: return "port cannot be opened";
    default: return "serial error";
    }
}

void uebertragungsfehler() {
    SetCtrlVal(p1, P1_STATUS, "NO CONNECTION");
    dimSaveSettings(1);
    if (lost) return;
    lost = true;
    if (flap_lost(flap, Timer(), UnixTimeMs()) != kFlapLost) return;
    char details[128], c[kBufSize];
    command_text(c);
    Fmt(details, "command=%s error=%d reason=%s", c, ReturnRS232Err(), failure_words(ReturnRS232Err()));
    feed_event("link-lost", details);
}

bool link_down() { return lost; }

void port_setzen(int port) {
    com_nummer = port;
    lost = false;  // a port confirmed: the story of its link begins afresh
    flap = FlapState{};
}
