// SPDX-License-Identifier: GPL-3.0-or-later
// Module settings and zero-point calibration.
#include "feed.h"
#include "sim_fixture.h"

namespace {

// mode_of_word looks at bits 4 and 5: bit 4 alone is mode 0, both together are mode 1, and
// anything else, including neither, is mode 2; settings_word sets them back from the mode.
TEST(SettingsWord, ModeBitsReadAndWriteBothWays) {
    EXPECT_EQ(mode_of_word(16), 0);
    EXPECT_EQ(mode_of_word(48), 1);
    EXPECT_EQ(mode_of_word(32), 2);
    EXPECT_EQ(mode_of_word(0), 2);
    EXPECT_EQ(settings_word(0, 0, 0, 0, 2), 32);
    EXPECT_EQ(settings_word(0, 0, 0, 0, 0), 16);
    EXPECT_EQ(settings_word(0, 0, 0, 0, 1), 48);
    // 65535 saved with every control as read: bits 8 and above go, 0-7 stay.
    EXPECT_EQ(settings_word(65535, 1, 1, 1, mode_of_word(65535)), 255);
    // Bits 2, 6 and 7 pass through whatever the operator does.
    EXPECT_EQ(settings_word(0xC4, 0, 0, 0, 0) & 0xC4, 0xC4);
    // 0x3B has bits 0, 1, 3, 4 and 5 set and none of 2, 6 or 7; with the flags off and mode 0,
    // only bit 4 (16) is left.
    EXPECT_EQ(settings_word(0x3B, 0, 0, 0, 0), 16);
}

using ModuleSettings = ModuleTest;

// A save sends D1 to D3 in %.3e, then S0 and S8, then the store command S!S!, and then reads every
// setting back.
TEST_F(ModuleSettings, ASaveWritesReadsBackAndLeavesTheNormalTimeOut) {
    connect();
    SetCtrlVal(p1, P1_D1, 1.23456);
    SetCtrlVal(p1, P1_S8, 77);
    SetCtrlVal(p1, P1_FLAG3, 1);
    sim::Fault slow;
    slow.delay = 1.0;  // within the save's 2.0 s, not within 0.6 s
    module.setFault("D1", slow);
    seam::Commit(p1, P1_SAVE);
    // S0 is 57 = 49 + 8: the flag adds 8 to the module's word 0x31 (49); D1 1.23456 goes out
    // rounded as 1.235e+00.
    EXPECT_EQ(sent(), concat({"D11.235e+00", "D22.000e+02", "D3-5.000e-01", "S057", "S877", "S!S!"}, kSettingsRead));
    EXPECT_EQ(status(), "ok");
    EXPECT_EQ(value(P1_D1), 1.235);  // what the module stored
    EXPECT_TRUE(module.state().stored);
    // With the save done, polling is back to its shorter time-out, which a 0.7 s delay on u1
    // exceeds.
    module.clearFaults();
    sim::Fault late;
    late.delay = 0.7;
    module.setFault("u1", late);
    poll();
    EXPECT_EQ(status(), "NO CONNECTION");
}

// D2 never answers: the write stops there, so neither D3 nor the store is sent; the 9.0 entered
// stays for another try, and the module keeps D1 at 15.
TEST_F(ModuleSettings, AFailedWriteStopsAtTheFailingCommandAndKeepsTheEntries) {
    connect();
    SetCtrlVal(p1, P1_D3, 9.0);
    sim::Fault silent;
    silent.silent = true;
    module.setFault("D2", silent);
    seam::Commit(p1, P1_SAVE);
    EXPECT_EQ(sent(), Commands({"D11.500e+01", "D22.000e+02"}));
    EXPECT_EQ(status(), "NO CONNECTION");
    EXPECT_TRUE(seam::Dimmed(p1, P1_SAVE));
    EXPECT_EQ(value(P1_D3), 9.0);
    EXPECT_EQ(module.state().d[1], 15.0);
}

// A first read leaves s[4] at -1. The second read ends at a silent s4 after s3 came back as 75:
// what was read before the failure is kept in module_settings(), but no control is updated, so S8
// still shows the operator's 99.
TEST_F(ModuleSettings, AReadThatFailsAtS4ChangesNoControl) {
    connect();
    sim::Fault minusOne;  // s3 and s4 read as -1 first
    minusOne.reply = "s3 -1";
    module.setFault("s3", minusOne);
    minusOne.reply = "s4 -1";
    module.setFault("s4", minusOne);
    seam::Commit(p1, P1_GO);
    module.clearFaults();
    sent();
    SetCtrlVal(p1, P1_S8, 99);
    sim::Fault silent;
    silent.silent = true;
    module.setFault("s4", silent);
    seam::Commit(p1, P1_GO);
    // A read starts with VV and stops at the query that failed.
    EXPECT_EQ(sent(), Commands({"VV", "s0", "s1", "s2", "s3", "s4"}));
    EXPECT_EQ(module_settings().s[3], 75);
    EXPECT_EQ(module_settings().s[4], -1);
    EXPECT_EQ(seam::Text(p1, P1_S8), "99");
    EXPECT_EQ(status(), "NO CONNECTION");
    EXPECT_TRUE(seam::Dimmed(p1, P1_SAVE));
}

// A t12 that never answers is tolerated: the read still ends ok and Save stays enabled, while the
// type code and the layout keep the 3 the first read gave.
TEST_F(ModuleSettings, AModuleThatNeverAnswersT12StillCompletesTheRead) {
    connect();
    sim::Fault three;  // the module type read as 3 first
    three.reply = "t123";
    module.setFault("t12", three);
    seam::Commit(p1, P1_GO);
    module.clearFaults();
    sent();
    sim::Fault silent;
    silent.silent = true;
    module.setFault("t12", silent);
    seam::Commit(p1, P1_GO);
    EXPECT_EQ(sent(), concat({"VV"}, kSettingsRead));
    EXPECT_EQ(status(), "ok");
    EXPECT_FALSE(seam::Dimmed(p1, P1_SAVE));
    EXPECT_EQ(module_settings().typeCode, 3);
    EXPECT_FALSE(seam::Visible(p1, P1_U3));  // the layout follows the previous code
}

using ZeroPoint = ModuleTest;

// u1 as the module answers it, exactly this value.
sim::Fault u1Reads(const std::string& value) {
    // The reply the simulator gives u1 in place of its own: the letter u, then the value.
    sim::Fault f;
    f.reply = "u" + value;
    return f;
}

// Three refusals in turn. A failed m2 makes the reading unusable even though u1 read 80.0, so the
// first popup is the plain error, not out of range; -50.01 is out of range; -50.0 is in range, so
// the confirmation is asked and declined.
TEST_F(ZeroPoint, RefusalsSendNothingAndTheFirstReasonWins) {
    connect();
    poll();
    sent();
    sim::Fault x;  // a poll whose m2 reply has another form fails
    x.letter = 'x';
    module.setFault("m2", x);
    module.setFault("u1", u1Reads("80.0"));
    poll();
    module.clearFaults();
    sent();
    seam::Commit(p1, P1_ZERO_ADJUST);
    EXPECT_TRUE(sent().empty());
    module.setFault("u1", u1Reads("-50.01"));
    poll();
    sent();
    seam::Commit(p1, P1_ZERO_RESET);
    EXPECT_TRUE(sent().empty());
    seam::AnswerConfirm(0);
    module.setFault("u1", u1Reads("-50.0"));
    poll();
    sent();
    seam::Commit(p1, P1_ZERO_RESET);
    auto p = seam::TakePopups();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].text, " ERROR !");
    EXPECT_EQ(p[1].title, "Calibration");
    EXPECT_EQ(p[1].text, "ERROR OUT OF RANGE !");
    EXPECT_EQ(p[2].title, "CALIBRATION");
    EXPECT_EQ(p[2].text, "Reset Zero Point ?");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(status(), "ok");
}

// 50.0 is in range: with polling held and the confirmation answered yes, D!D! goes out, the
// command takes at least a second, and polling is switched on again.
TEST_F(ZeroPoint, AConfirmedCommandWaitsASecondAndSwitchesPollingOn) {
    connect();
    poll();
    sent();
    module.setFault("u1", u1Reads("50.0"));
    poll();
    sent();
    live_hold();
    seam::AnswerConfirm(1);
    double t = Timer();
    seam::Commit(p1, P1_ZERO_ADJUST);
    EXPECT_GE(Timer() - t, 1.0);
    EXPECT_EQ(sent(), Commands({"D!D!"}));
    EXPECT_EQ(seam::TakePopups()[0].text, "Adjust Zero Point ?");
    EXPECT_EQ(status(), "ok");
    EXPECT_TRUE(live_state().polling);
    EXPECT_EQ(seam::Text(p1, P1_BUSY), "0");
    EXPECT_EQ(module.state().zeroAdjusts, 1);
}

// With the module silent, the reset (D?D?) and the adjust (D!D!) each fail with their own status
// text; polling stays off and Save stays enabled.
TEST_F(ZeroPoint, AFailedCommandShowsItsOwnTextAndNoIndication) {
    connect();
    poll();
    sent();
    live_hold();
    sim::Fault silent;
    silent.silent = true;
    module.setFault("*", silent);
    seam::AnswerConfirm(1);
    seam::Commit(p1, P1_ZERO_RESET);
    EXPECT_EQ(status(), "ERROR NO CONNECT");
    seam::AnswerConfirm(1);
    seam::Commit(p1, P1_ZERO_ADJUST);
    EXPECT_EQ(status(), "NO CONNECT");
    EXPECT_FALSE(live_state().polling);
    EXPECT_FALSE(seam::Dimmed(p1, P1_SAVE));
    EXPECT_EQ(seam::Text(p1, P1_BUSY), "0");
    EXPECT_EQ(sent(), Commands({"D?D?", "D!D!"}));
}

TEST_F(ZeroPoint, AU1NotReadSincePollingWasSwitchedOnIsNeitherUsedNorLogged) {
    // The lambda captures nothing, so the events reach the test through a static vector; only the
    // zero-point kinds are kept.
    static std::vector<std::string> seen;
    seen.clear();
    feed_on_event([](const char* kind, const char* details) {
        if (!std::strncmp(kind, "zero-", 5)) seen.push_back(std::string(kind) + " " + details);
    });
    connect();  // polling on, nothing polled yet: u1 is the 0.0 of the start
    seam::Commit(p1, P1_ZERO_ADJUST);
    set_live_polling(false, kLiveRecording);  // polled, then switched off: what was read is no longer live
    seam::Commit(p1, P1_ZERO_RESET);
    // Of the two polls, only one sends commands: what was sent below is kPoll exactly once.
    poll();
    set_live_polling(true);
    poll();
    set_live_polling(true);  // switched on while on: what the poll read stays good
    // The third request has a u1 read while polling was on, so it reaches the confirmation,
    // declined here, and its event gives u1's value instead of not-read.
    seam::AnswerConfirm(0);
    seam::Commit(p1, P1_ZERO_RESET);
    auto p = seam::TakePopups();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].text, " ERROR !");
    EXPECT_EQ(p[1].text, " ERROR !");
    EXPECT_EQ(p[2].text, "Reset Zero Point ?");
    EXPECT_EQ(sent(), kPoll);
    ASSERT_EQ(seen.size(), 3u);
    // Who asked: the account and its role end each zero-point event.
    char user[64], host[64];
    GetUserAndHost(user, host);
    const std::string who = std::string(" user=") + user + " role=operator";
    EXPECT_EQ(seen[0], "zero-adjust u1=not-read answer=none outcome=refused: no live reading since polling resumed" + who);
    EXPECT_EQ(seen[1], "zero-reset u1=not-read answer=none outcome=refused: no live reading since polling resumed" + who);
    EXPECT_EQ(seen[2].rfind("zero-reset u1=", 0), 0u) << seen[2];
    EXPECT_EQ(seen[2].find("not-read"), std::string::npos) << seen[2];
    EXPECT_NE(seen[2].find("answer=no"), std::string::npos) << seen[2];
}

TEST_F(ZeroPoint, BeforeThePortIsConfirmedItAsksAndThenFailsAsNoConnect) {
    // With no port confirmed, each zero command still asks, then fails without sending anything;
    // the reset is logged with answer=yes, and the log separates kind and details with a tab.
    seam::ForgetPorts();  // as in a new process: no port confirmed yet
    for (int ctrl : {P1_ZERO_ADJUST, P1_ZERO_RESET}) {
        seam::AnswerConfirm(1);
        seam::Commit(p1, ctrl);
        auto p = seam::TakePopups();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].title, "CALIBRATION");
        EXPECT_EQ(status(), ctrl == P1_ZERO_ADJUST ? "NO CONNECT" : "ERROR NO CONNECT");
        EXPECT_FALSE(live_state().polling);
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_NE(dir.read("pavro-events.log").find("zero-reset\tu1=not-read answer=yes outcome=failed: no answer"),
              std::string::npos);
}

// The pump button sends no command and shows no popup, whether polling is live or held.
TEST_F(ZeroPoint, ThePumpDoesNothingVisible) {
    connect();
    seam::Commit(p1, P1_PUMP);
    live_hold();
    seam::Commit(p1, P1_PUMP);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(seam::TakePopups().empty());
}

}  // namespace

namespace {

// A module that answers one command after the time-out: its reply must never become the
// value of the command after it.
using LateReplies = ModuleTest;

// Delays one command's reply by the given seconds and sets the reply text.
sim::Fault lateBy(double seconds, const std::string& reply = "") {
    sim::Fault f;
    f.delay = seconds;
    f.reply = reply;
    return f;
}

// t12 answers 0.7 s late: the read tolerates the time-out, and the late reply is not taken as
// D1's. The next save sends the module's own S0 49 and S8 3.
TEST_F(LateReplies, AT12ReplyAfterItsTimeOutIsNotTakenForD1AndTheNextSaveWritesTheModulesValues) {
    module.setFault("t12", lateBy(0.7, "t1221"));
    seam::Type(p4, P4_PORT, "1");
    EXPECT_EQ(module.commands(), concat({"VV"}, kSettingsRead));
    EXPECT_EQ(status(), "ok");
    EXPECT_FALSE(seam::Dimmed(p1, P1_SAVE));
    EXPECT_EQ(module_settings().typeCode, 1);  // the time-out at t12 is tolerated: the type keeps its value
    EXPECT_EQ(value(P1_D1), 15.0);
    EXPECT_EQ(value(P1_D2), 200.0);
    EXPECT_EQ(value(P1_D3), -0.5);
    module.clearFaults();
    module.clearCommands();
    seam::Commit(p1, P1_SAVE);
    EXPECT_EQ(sent(), concat({"D11.500e+01", "D22.000e+02", "D3-5.000e-01", "S049", "S83", "S!S!"}, kSettingsRead));
    EXPECT_EQ(module.state().d[1], 15.0);
}

// VV answers late with 7: s[0] keeps the module's 0x31, whose bits 4 and 5 make mode 1, and the
// save writes 49 back.
TEST_F(LateReplies, AVVReplyAfterItsTimeOutDoesNotBecomeTheSettingsWord) {
    connect();
    module.setFault("VV", lateBy(0.7, "VV 7"));
    seam::Commit(p1, P1_GO);
    EXPECT_EQ(status(), "ok");
    EXPECT_EQ(module_settings().s[0], 0x31);
    EXPECT_EQ(seam::Text(p1, P1_MODE), "1");
    module.clearFaults();
    sent();
    seam::Commit(p1, P1_SAVE);
    // The module's own word goes back.
    EXPECT_EQ(sent(), concat({"D11.500e+01", "D22.000e+02", "D3-5.000e-01", "S049", "S83", "S!S!"}, kSettingsRead));
    EXPECT_EQ(module.state().s[0], 0x31);
}

// For each query, a first read leaves d[2] at -1, then the query gets an in-time reply that echoes
// d1. The read fails at that query, D1 keeps the operator's 7.0, and d[2] stays -1: the read
// either stopped before d2 or refused d2's reply.
TEST_F(LateReplies, ASettingsReplyThatAnswersAnotherCommandFailsTheReadAndChangesNoControl) {
    connect();
    for (const char* query : {"s0", "t12", "d2"}) {
        module.clearFaults();
        module.setFault("d2", lateBy(0.0, "d2 -1"));  // d2 read as -1 first
        seam::Commit(p1, P1_GO);
        module.clearFaults();
        SetCtrlVal(p1, P1_D1, 7.0);
        module.setFault(query, lateBy(0.0, "d1 9.999e+02"));  // in time, but the wrong echo
        seam::Commit(p1, P1_GO);
        EXPECT_EQ(status(), "NO CONNECTION") << query;
        EXPECT_TRUE(seam::Dimmed(p1, P1_SAVE)) << query;
        EXPECT_EQ(value(P1_D1), 7.0) << query;
        EXPECT_EQ(module_settings().d[2], -1.0) << query;  // d2's reply was not parsed
        EXPECT_EQ(sent().back(), query);     // the read ends at the failing query
    }
    module.clearFaults();
    seam::Commit(p1, P1_GO);
    EXPECT_EQ(status(), "ok");
    EXPECT_FALSE(seam::Dimmed(p1, P1_SAVE));
    EXPECT_EQ(value(P1_D1), 15.0);
}

// A poll fails on a late u3; the recorder's first sample must take the module's reply to its own
// query, not the late one.
TEST_F(LateReplies, TheRecordersFirstSampleAfterAPollsTimeOutTakesItsOwnReply) {
    connect();
    module.setFault("u3", lateBy(0.7));
    poll();
    ASSERT_EQ(status(), "NO CONNECTION");
    module.clearFaults();
    seam::ChooseMenuItem(m1, MENUBAR_RECORDER_SHOW);
    seam::AnswerFileSelect(0, "");
    seam::Commit(psc, PSC_IDLE_CTRL);
    EXPECT_GT(chart_state().value, 10.0);  // the module's reading, not the u3 reply nor 0 for a mismatch
    EXPECT_EQ(seam::Text(psc, PSC_VALUE).find('*'), std::string::npos) << seam::Text(psc, PSC_VALUE);
    seam::Commit(psc, PSC_STOP);
}

}  // namespace
