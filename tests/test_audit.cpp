// SPDX-License-Identifier: GPL-3.0-or-later
// Who did what and why: reasons off, optional and required (each one entered is the one stored),
// the supervisor PIN refused, locked, accepted, timed out and signed out, never kept in clear;
// an acknowledgement never asks; a broken [audit] is named and keeps the module open.
#include "audit.h"
#include "feed.h"
#include "process.h"
#include "sim_fixture.h"
#include "watch.h"
#include "watch_file.h"

namespace {

// Every event the feed hands to record_event, as "kind: details", in arrival order; SetUp and
// restart() clear it, so a test sees only what its own steps logged.
std::vector<std::string> events;
// The ": " written here is the separator that of() looks for after the kind.
void record_event(const char* kind, const char* details) { events.push_back(std::string(kind) + ": " + details); }

class Audit : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        events.clear();
    }
    // The program started anew with this [audit] group, port 1 confirmed.
    void restart(const std::string& audit) {
        // The [audit] group is written before start_program(), so the program reads it as it
        // starts.
        dir.write("pavro-watch.ini", "[audit]\n" + audit);
        start_program();
        feed_on_event(record_event);
        connect();
        // The port confirmation and a first poll log events of their own; clearing after them
        // leaves only the test's actions.
        poll();
        events.clear();
    }
    // Events of one kind only: rfind(..., 0) == 0 is a prefix test, and the ": " after the kind
    // keeps kinds that share a beginning apart.
    std::vector<std::string> of(const std::string& kind) {
        std::vector<std::string> out;
        for (const std::string& e : events)
            if (e.rfind(kind + ": ", 0) == 0) out.push_back(e);
        return out;
    }
    // The account name as GetUserAndHost reports it, which is what events carry after " user=";
    // the host is not used.
    std::string user() {
        char u[64], h[64];
        GetUserAndHost(u, h);
        return u;
    }
    void save() { seam::Commit(p1, P1_SAVE); }
    // The PIN set through the menu, as the operator would.
    void set_pin(const std::string& pin) {
        // The answer is queued before the menu opens its form, and both entries carry the same
        // PIN, so the two agree.
        seam::AnswerForm({{"New PIN", pin}, {"New PIN again", pin}}, true);
        supervisor_pin_menu(m1, MENUBAR_WATCH_PIN, nullptr, p1);
    }
};

TEST_F(Audit, OffAsksNothingAndTheActionIsLoggedWithWhoDidIt) {
    restart("");
    save();
    EXPECT_TRUE(seam::LastForm().empty());
    ASSERT_EQ(of("settings-written").size(), 1u);
    const std::string e = of("settings-written")[0];
    // Compares the event's last characters with the expected suffix: with no reason given, who did
    // it and the role end the details.
    EXPECT_EQ(e.substr(e.size() - std::string(" user=" + user() + " role=operator").size()), " user=" + user() + " role=operator") << e;
    EXPECT_EQ(e.find("reason="), std::string::npos);
}

TEST_F(Audit, EveryReasonEnteredIsTheOneStoredInTheEventItExplains) {
    restart("reason=optional\nreasons=calibration due, sensor replaced\n");
    // A listed reason, one typed with non-ASCII bytes and a tab, and an empty one, which an
    // optional setting lets through.
    const std::vector<std::string> reasons = {"calibration due", "filter changed by A. M\xc3\xbcller, batch 7\t(see log)", ""};
    for (const std::string& r : reasons) {
        seam::AnswerForm({{"Reason", r}}, true);
        save();
        // The form the save opened has one Reason field, so the reason was asked each time.
        EXPECT_EQ(seam::LastForm().count("Reason"), 1u);
    }
    auto written = of("settings-written");
    ASSERT_EQ(written.size(), reasons.size());
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        const std::string& e = written[i];
        const std::size_t at = e.find(" reason=");
        if (reasons[i].empty()) {
            EXPECT_EQ(at, std::string::npos) << e;
        } else {
            ASSERT_NE(at, std::string::npos) << e;
            // at + 8 skips " reason=", so for this to match, the reason must be the last thing in
            // the details.
            EXPECT_EQ(e.substr(at + 8), reasons[i]);
        }
    }
    // The log keeps it escaped, and the chain's detail after it.
    const std::string log = dir.read("pavro-events.log");
    EXPECT_NE(log.find("reason=filter changed by A. M\\xc3\\xbcller, batch 7\\x09(see log) chain="), std::string::npos);
    // The zero point, the limits and publishing ask and store theirs too.
    seam::AnswerForm({{"Reason", "zero drift"}}, true);
    // Declining the confirmation still logs the event, with answer=no and outcome=not sent, and
    // the reason given before it.
    seam::AnswerConfirm(0);
    seam::Commit(p1, P1_ZERO_ADJUST);
    ASSERT_EQ(of("zero-adjust").size(), 1u);
    EXPECT_NE(of("zero-adjust")[0].find("answer=no outcome=not sent user=" + user() + " role=operator reason=zero drift"),
              std::string::npos)
        << of("zero-adjust")[0];
    // Forms are answered in the order they open: the reason first, then the limits form.
    seam::AnswerForm({{"Reason", "new SOP"}}, true);
    seam::AnswerForm({{"High limit, ppm", "42"}}, true);
    limits_menu(m1, MENUBAR_WATCH_LIMITS, nullptr, p1);
    ASSERT_EQ(of("limits-changed").size(), 1u);
    EXPECT_NE(of("limits-changed")[0].find(" role=operator reason=new SOP"), std::string::npos) << of("limits-changed")[0];
}

TEST_F(Audit, ARequiredReasonRefusesAnEmptyOneAndNothingIsSent) {
    restart("reason=required\nreasons=calibration due\n");
    // Drains what the restart sent, so the check below sees only what the save sent.
    sent();
    // Only spaces: a required reason counts this as empty and refuses it.
    seam::AnswerForm({{"Reason", "  "}}, true);
    save();
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(of("settings-written").empty());
    auto popups = seam::TakePopups();
    ASSERT_FALSE(popups.empty());
    EXPECT_EQ(popups.back().text, "A reason is required: say why, or choose one from the list.");
    seam::AnswerForm({{"Reason", "calibration due"}}, true);
    save();
    EXPECT_FALSE(sent().empty());
    ASSERT_EQ(of("settings-written").size(), 1u);
    EXPECT_NE(of("settings-written")[0].find(" reason=calibration due"), std::string::npos);
    // Cancelled: nothing either.
    seam::AnswerForm({}, false);
    seam::Commit(p1, P1_ZERO_RESET);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(of("zero-reset").empty());
}

TEST_F(Audit, ThePinIsRefusedLockedAcceptedTimedOutAndSignedOutAndNeverKeptInClear) {
    restart("");
    set_pin("4711-secret");
    const std::string file = dir.read("pavro-watch.ini");
    // The settings file holds an argon2id hash of the PIN.
    EXPECT_NE(file.find("supervisor_pin=\"$argon2id$"), std::string::npos) << file;
    // Every regular file under the directory is searched for the PIN in clear.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(ProgramDir::readAt(entry.path().string()).find("4711-secret"), std::string::npos) << entry.path();
    }
    ASSERT_EQ(of("supervisor-pin").size(), 1u);

    seam::UseVirtualTime(true);
    sent();
    // Each wrong PIN logs authority-refused and sends nothing; once kWrongPinsToLock of them are
    // reached, a single authority-locked follows.
    for (int i = 1; i <= kWrongPinsToLock; ++i) {
        seam::AnswerForm({{"Supervisor PIN", "wrong"}}, true);
        save();
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(of("authority-refused").size(), 5u);
    ASSERT_EQ(of("authority-locked").size(), 1u);
    seam::TakePopups();
    save();  // locked: not even asked
    auto popups = seam::TakePopups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_NE(popups[0].text.find("it is asked again in"), std::string::npos) << popups[0].text;
    // Past the lock period, the PIN is asked for again, and the right one is accepted.
    Delay(kPinLock + 1);
    seam::AnswerForm({{"Supervisor PIN", "4711-secret"}}, true);
    save();
    EXPECT_FALSE(sent().empty());
    ASSERT_EQ(of("authority-granted").size(), 1u);
    EXPECT_TRUE(seam::Visible(p1, P1_SIGN_OUT));
    ASSERT_EQ(of("settings-written").size(), 1u);
    EXPECT_NE(of("settings-written")[0].find(" role=supervisor"), std::string::npos) << of("settings-written")[0];
    // Once is enough while actions follow within five minutes.
    Delay(kSupervisorIdle - 10);
    // No PIN form is queued: still within the idle time, the save goes through as supervisor.
    save();
    EXPECT_EQ(of("settings-written").size(), 2u);
    // The idle time runs from the last save: kSupervisorIdle - 10 after it ends nothing, and 11
    // more make kSupervisorIdle + 1, which ends the authority on the next audit_tick().
    Delay(kSupervisorIdle - 10);
    audit_tick();
    EXPECT_TRUE(of("authority-ended").empty());
    Delay(11);
    audit_tick();
    ASSERT_EQ(of("authority-ended").size(), 1u);
    EXPECT_NE(of("authority-ended")[0].find("why=5 minutes without an action"), std::string::npos);
    EXPECT_FALSE(seam::Visible(p1, P1_SIGN_OUT));
    seam::AnswerForm({{"Supervisor PIN", "4711-secret"}}, true);
    save();
    ASSERT_TRUE(seam::Visible(p1, P1_SIGN_OUT));
    // Signing out ends the authority at once, with its own why=.
    seam::Commit(p1, P1_SIGN_OUT);
    EXPECT_NE(of("authority-ended").back().find("why=signed out"), std::string::npos);
    seam::UseVirtualTime(false);
}

TEST_F(Audit, AcknowledgingAnAlarmNeverAsks) {
    restart("reason=required\n");
    set_pin("4711");
    // An alarm at 1 ppm that stays until acknowledged, added to a file that already requires a
    // reason and holds a PIN hash.
    dir.write("pavro-watch.ini", dir.read("pavro-watch.ini") + "[alarm]\nppm_high=1\nlatching=true\n");
    watch_file_reload();
    events.clear();
    for (int i = 0; i < 5; ++i) poll();
    ASSERT_FALSE(of("alarm-raised").empty());
    seam::LastForm();
    // No form is queued: the acknowledgement goes through as operator, asking for neither a reason
    // nor a PIN.
    seam::Commit(p1, P1_ACK);
    ASSERT_FALSE(of("alarm-ack").empty());
    EXPECT_NE(of("alarm-ack")[0].find(" user=" + user() + " role=operator"), std::string::npos) << of("alarm-ack")[0];
}

TEST_F(Audit, ABrokenGroupIsNamedKeepsItsDefaultsAndNeverLocksTheModule) {
    // Neither value is valid: always is not off, optional or required, and 1234 is not a hash.
    // Both are refused and named in problem, and the defaults stay.
    restart("reason=always\nsupervisor_pin=1234\n");
    const AuditState& a = audit_state();
    EXPECT_EQ(a.settings.reason, kReasonOff);
    EXPECT_TRUE(a.settings.pinHash.empty());
    EXPECT_NE(a.problem.find("[audit] reason: always is not off, optional or required, off taken"), std::string::npos);
    EXPECT_NE(a.problem.find("[audit] supervisor_pin: not a PIN hash pavro made, refused"), std::string::npos);
    sent();
    save();  // open to everyone: asked nothing
    EXPECT_FALSE(sent().empty());
}

TEST_F(Audit, AReloadTakesAChangedGroupAndSaysSo) {
    restart("");
    // The file is changed while the program runs; watch_file_reload() takes the new group and logs
    // a reload that names audit.
    dir.write("pavro-watch.ini", "[audit]\nreason=required\nreasons=a, b\n");
    watch_file_reload();
    EXPECT_EQ(audit_state().settings.reason, kReasonRequired);
    EXPECT_EQ(audit_state().settings.reasons, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(of("reload").size(), 1u);
    EXPECT_NE(of("reload")[0].find("audit"), std::string::npos) << of("reload")[0];
}

TEST(AuditTerminal, SetSupervisorPinReadsItTwiceAndKeepsOnlyItsHash) {
    ProgramDir dir;
    const std::string pavro = std::string(PAVRO_BIN_DIR) + "/pavro";
    // The binary runs from a copy in the test directory, and the settings file is read back from
    // there.
    fs::copy_file(pavro, dir.path("pavro"));
    // The PIN goes in twice on stdin; echo status=$? appends the exit status of the pipe's last
    // command, pavro.
    std::string out = commandOutput("printf '2468\\n2468\\n' | '" + dir.path("pavro") + "' --set-supervisor-pin 2>&1; echo status=$?");
    EXPECT_NE(out.find("status=0"), std::string::npos) << out;
    const std::string file = dir.read("pavro-watch.ini");
    EXPECT_NE(file.find("[audit]\nsupervisor_pin=\"$argon2id$"), std::string::npos) << file;
    EXPECT_EQ(file.find("2468"), std::string::npos);
    // Two different PINs give exit status 1 and leave the file exactly as the first run wrote it.
    out = commandOutput("printf '1357\\n9999\\n' | '" + dir.path("pavro") + "' --set-supervisor-pin 2>&1; echo status=$?");
    EXPECT_NE(out.find("the two PINs differ: nothing was changed"), std::string::npos) << out;
    EXPECT_NE(out.find("status=1"), std::string::npos) << out;
    EXPECT_EQ(dir.read("pavro-watch.ini"), file);
}

}  // namespace
