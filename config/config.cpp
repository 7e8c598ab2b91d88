// SPDX-License-Identifier: GPL-3.0-or-later
// Module settings (read and write) and zero-point calibration.
#include "config.h"

#include "audit.h"
#include "feed.h"
#include "handles.h"
#include "io.h"
#include "link.h"
#include "live.h"
#include "protocol.h"
#include "ui.h"

namespace {
ConfigState state;
}  // namespace

const ConfigState& config_state() { return state; }
const ModuleSettings& module_settings() { return state.module; }
void config_reset() { state = ConfigState{}; }

// ----- settings word ---------------------------------------------------------------------------

// Bits 2, 6 and 7 pass through; 0, 1 and 3 are the flags; 4 and 5 the display mode.
constexpr int kKeptBits = 0xC4;

int mode_of_word(int word) {
    if (!(word & 0x10)) return 2;
    return (word & 0x20) ? 1 : 0;
}

int settings_word(int word, int flag0, int flag1, int flag3, int mode) {
    word &= kKeptBits;
    if (flag0) word |= 1;
    if (flag1) word |= 2;
    if (flag3) word |= 8;
    if (mode != 0) word |= 0x20;
    if (mode != 2) word |= 0x10;
    return word;
}

// ----- settings read ---------------------------------------------------------------------------

// One query of the settings read: build, clear, flush out, write, flush in, read. True when
// the reply echoes the query; only such a reply is parsed, so no other command's reply
// (a late one, above all) ever becomes a setting.
static bool query(Cmd c, int i, Reply& r) {
    char line[kBufSize];
    if (i >= 0)
        Fmt(line, kCommands[c].format, i, kCR);
    else
        Fmt(line, kCommands[c].format, kCR);
    r = exchange(line, ReplyTaken::Own, true);
    return reply_echoes(r.text, r.command);
}

namespace {

// A settings read or write or a zero-point command told to the feed for as long as it runs.
struct FunctionCheck {
    FunctionCheck() { feed_check(true); }
    ~FunctionCheck() { feed_check(false); }
    FunctionCheck(const FunctionCheck&) = delete;
    FunctionCheck& operator=(const FunctionCheck&) = delete;
};

}  // namespace

void read_settings() {
    FunctionCheck check;
    ModuleSettings& m = state.module;
    SetCtrlVal(p1, P1_STATUS, "GET");
    Reply r{};
    for (int i = 0; i <= 8; ++i) {
        bool echoed = query(kCmdS, i, r);
        if (echoed) reply_int(kCmdS, r.text, &m.s[i]);
        if (r.error != 0 || !echoed) return show_link_failure(r);
    }
    // A t12 that fails goes unnoticed; one answered by some other command's reply does not.
    bool echoed = query(kCmdT12, -1, r);
    if (echoed)
        reply_int(kCmdT12, r.text, &m.typeCode);
    else if (r.error == 0)
        return show_link_failure(r);
    for (int i = 1; i <= 3; ++i) {
        echoed = query(kCmdD, i, r);
        if (echoed) reply_double(kCmdD, r.text, &m.d[i]);
        if (r.error != 0 || !echoed) return show_link_failure(r);
    }
    int w = m.s[0];
    SetCtrlVal(p1, P1_FLAG0, (w & 1) ? 1 : 0);
    SetCtrlVal(p1, P1_FLAG1, (w & 2) ? 1 : 0);
    SetCtrlVal(p1, P1_FLAG3, (w & 8) ? 1 : 0);
    SetCtrlVal(p1, P1_MODE, mode_of_word(w));
    SetCtrlVal(p1, P1_D1, m.d[1]);
    SetCtrlVal(p1, P1_D2, m.d[2]);
    SetCtrlVal(p1, P1_D3, m.d[3]);
    SetCtrlVal(p1, P1_S8, m.s[8]);
    SetCtrlVal(p1, P1_S6, m.s[6]);
    state.setpointShown = static_cast<int>(static_cast<unsigned>(m.s[3]) * 10u);  // wraps, never overflows
    SetCtrlVal(p1, P1_SOLLTEMP, state.setpointShown);
    layout_for_module(m.typeCode);
    SetCtrlVal(p1, P1_STATUS, "ok");
    dim_save_settings(false);
    feed_set_unit(unit_of_mode(mode_of_word(w)));
    char details[256];
    Fmt(details, "word=%d s1=%d s2=%d s3=%d s4=%d s5=%d s6=%d s7=%d s8=%d type=%d d1=%f d2=%f d3=%f", m.s[0], m.s[1],
        m.s[2], m.s[3], m.s[4], m.s[5], m.s[6], m.s[7], m.s[8], m.typeCode, m.d[1], m.d[2], m.d[3]);
    feed_event("settings-read", details);
}

// ----- settings write --------------------------------------------------------------------------

// One command of the settings write.
static Reply send_d(int i) {
    char line[kBufSize];
    Fmt(line, kCommands[kCmdDWrite].format, i, state.module.d[i], kCR);
    return exchange_input_flushed_first(line);
}

static Reply send_s(Cmd c, int value) {
    char line[kBufSize];
    if (c == kCmdStore)
        Fmt(line, kCommands[c].format, kCR);
    else
        Fmt(line, kCommands[c].format, value, kCR);
    return exchange(line, ReplyTaken::Own, true);
}

// The settings write as an event: each field sent, before and after, and whether the read-back
// that follows shows what was sent.
static void settings_written_event(const SettingsWrite& w, const std::string& reason) {
    const SettingsWritten &before = w.before, &sent = w.sent;
    const ModuleSettings& m = state.module;
    char details[512];
    if (w.failedAt) {
        Fmt(details, "D1 %f -> %f; D2 %f -> %f; D3 %f -> %f; S0 %d -> %d; S8 %d -> %d; failed at %s", before.d[1],
            sent.d[1], before.d[2], sent.d[2], before.d[3], sent.d[3], before.s0, sent.s0, before.s8, sent.s8,
            w.failedAt);
    } else {
        bool same = m.d[1] == sent.d[1] && m.d[2] == sent.d[2] && m.d[3] == sent.d[3] && m.s[0] == sent.s0 &&
                    m.s[8] == sent.s8;
        Fmt(details, "D1 %f -> %f; D2 %f -> %f; D3 %f -> %f; S0 %d -> %d; S8 %d -> %d; read back: %s", before.d[1],
            sent.d[1], before.d[2], sent.d[2], before.d[3], sent.d[3], before.s0, sent.s0, before.s8, sent.s8,
            same ? "as sent" : "differs");
    }
    feed_event("settings-written", (details + audit_details(reason)).c_str());
}

SettingsWrite write_settings() {
    FunctionCheck check;
    ModuleSettings& m = state.module;
    SettingsWrite w;
    w.before = {{0.0, m.d[1], m.d[2], m.d[3]}, m.s[0], m.s[8]};
    // The write stopped at `at`: the link-failure indication, and where it stopped.
    auto stopped = [&w](const char* at, const Reply& r) {
        w.failedAt = at;
        show_link_failure(r);
        return w;
    };
    SetCtrlVal(p1, P1_STATUS, "SAVE");
    unsigned char f0 = 0, f1 = 0, f3 = 0, mode = 0;
    GetCtrlVal(p1, P1_FLAG0, &f0);
    GetCtrlVal(p1, P1_FLAG1, &f1);
    GetCtrlVal(p1, P1_FLAG3, &f3);
    GetCtrlVal(p1, P1_MODE, &mode);
    m.s[0] = settings_word(m.s[0], f0, f1, f3, mode);
    GetCtrlVal(p1, P1_D1, &m.d[1]);
    GetCtrlVal(p1, P1_D2, &m.d[2]);
    GetCtrlVal(p1, P1_D3, &m.d[3]);
    GetCtrlVal(p1, P1_S8, &m.s[8]);
    w.sent = {{0.0, m.d[1], m.d[2], m.d[3]}, m.s[0], m.s[8]};
    static const char* const kD[] = {"", "D1", "D2", "D3"};
    for (int i = 1; i <= 3; ++i) {
        const Reply r = send_d(i);
        if (r.error != 0) return stopped(kD[i], r);
    }
    Reply r = send_s(kCmdS0, m.s[0]);
    if (r.error != 0) return stopped("S0", r);
    r = send_s(kCmdS8, m.s[8]);
    if (r.error != 0) return stopped("S8", r);
    r = send_s(kCmdStore, 0);
    if (r.error != 0) return stopped("S!S!", r);
    read_settings();
    return w;
}

int save_settings(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    std::string reason;
    if (!audit_allow("Save to module", &reason)) return 0;
    SetComTime(link_state().port, kTimeoutSave);
    const SettingsWrite w = write_settings();
    SetComTime(link_state().port, kTimeoutNormal);
    settings_written_event(w, reason);
    return 0;
}

// ----- zero point ------------------------------------------------------------------------------

constexpr double kZeroWindow = 50.0;  // u1 must lie within ±50, bounds included
constexpr double kZeroWait = 1.0;     // [s] after a successful command

struct ZeroCommand {
    const char* kind;  // of its event
    const char* question;
    Cmd command;
    const char* failure;  // P1_STATUS text when the exchange fails
    const char* action;   // as the operator is asked for a reason
};

static const ZeroCommand kReset = {"zero-reset", "Reset Zero Point ?", kCmdZeroReset, "ERROR NO CONNECT", "Reset zero point"};
static const ZeroCommand kAdjust = {"zero-adjust", "Adjust Zero Point ?", kCmdZeroAdjust, "NO CONNECT", "Adjust zero point"};

// Its event; u1 only as a poll read it since polling was last switched.
static void zero_event(const ZeroCommand& z, bool read, const char* answer, const char* outcome,
                       const std::string& reason) {
    char details[160], u1[40];
    if (read)
        Fmt(u1, "%f", live_state().values.u[1]);
    else
        Fmt(u1, "not-read");
    Fmt(details, "u1=%s answer=%s outcome=%s", u1, answer, outcome);
    feed_event(z.kind, (details + audit_details(reason)).c_str());
}

static void zero_point(const ZeroCommand& z) {
    std::string reason;
    if (!audit_allow(z.action, &reason)) return;
    FunctionCheck check;
    // u1 is tested only as a live poll read it: on an open port a value from before a
    // recording (or none at all) is refused as a failed poll is. Before any port is confirmed
    // the command goes its described way: confirmed, then failed on the port that is not open.
    const LiveState& live = live_state();
    const double u1 = live.values.u[1];
    bool read = live.fresh;
    if (live.lastPollFailed || (!read && ComPortConfigured(link_state().port))) {
        MessagePopup("Calibration", " ERROR !");
        return zero_event(z, read, "none",
                          live.lastPollFailed ? "refused: the last poll failed"
                                              : "refused: no live reading since polling resumed",
                          reason);
    }
    if (u1 > kZeroWindow || u1 < -kZeroWindow) {
        MessagePopup("Calibration", "ERROR OUT OF RANGE !");
        return zero_event(z, read, "none", "refused: u1 out of range", reason);
    }
    if (!ConfirmPopup("CALIBRATION", z.question)) return zero_event(z, read, "no", "not sent", reason);
    SetCtrlVal(p1, P1_BUSY, 1);
    SetCtrlVal(p1, P1_STATUS, "SAVE");
    char line[kBufSize];
    Fmt(line, kCommands[z.command].format, kCR);
    const Reply r = exchange(line);
    if (r.error != 0) {
        SetCtrlVal(p1, P1_STATUS, z.failure);
    } else {
        Delay(kZeroWait);
        SetCtrlVal(p1, P1_STATUS, "ok");
        set_live_polling(true);
    }
    SetCtrlVal(p1, P1_BUSY, 0);
    zero_event(z, read, "yes", r.error != 0 ? "failed: no answer" : "done", reason);
}

int zero_reset(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) zero_point(kReset);
    return 0;
}

int zero_adjust(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) zero_point(kAdjust);
    return 0;
}

void pump() {}

int pump_pressed(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT && live_state().polling) pump();
    return 0;
}
