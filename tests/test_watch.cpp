// SPDX-License-Identifier: GPL-3.0-or-later
// The watch in the program against the module simulator: limits raised and cleared by real
// polls, the no-reading alarm and its reasons, acknowledgement, the chart's limits, the
// settings file and the dialog.
#include "feed.h"
#include "settings.h"
#include "sim_fixture.h"
#include "watch.h"

#include <regex>
#include <sys/stat.h>

namespace {

// Filled by capture once restart has hooked it to the feed. restart empties it after the program
// has started, so events told during the start are not in it.
std::vector<std::string> events;  // "kind: details" of every event since the program started
// The "kind: details" form is what kinds, said and the limits-changed search below split or match
// on.
void capture(const char* kind, const char* details) { events.push_back(std::string(kind) + ": " + details); }

// Gives the kind part (the text before the first colon) of each event whose text starts with
// prefix, in the order told. Prefix "alarm" gives "alarm-raised" for "alarm-raised: HIGH ...", and
// also matches alarm-ack and alarm-cleared.
std::vector<std::string> kinds(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& e : events)
        if (e.rfind(prefix, 0) == 0) out.push_back(e.substr(0, e.find(':')));
    return out;
}

class Watch : public ModuleTest {
protected:
    // The program started anew with this watch file beside it.
    void restart(const std::string& watchFile) {
        // The file is written before start_program so that the start reads it. events is cleared
        // after the start, which is why a problem named at start is not among the events (see the
        // faulty-file test).
        dir.write("pavro-watch.ini", watchFile);
        start_program();
        events.clear();
        feed_on_event(capture);
    }
    std::string line() { return watch_text(); }
    // The colour of the alarm line on p1. The tests compare it before a raise, while raised, and
    // while held or not watched.
    int colour() { return seam::Color(p1, P1_ALARM); }
    void polls(int n) {
        for (int i = 0; i < n; ++i) poll();
    }
};

// An alarm line for a reading of 24 or 25 ppm, with or without decimals, above the 20 ppm limit,
// ending in a time of day as hh:mm:ss.
const std::regex kHigh(R"(HIGH 2[45](\.\d+)? ppm > 20 ppm since \d\d:\d\d:\d\d)");

TEST_F(Watch, WithoutALimitThePanelsAreAsEverAndNothingIsRaised) {
    // The heights and hidden controls with no watch file yet, against which the armed panel's 588
    // below is compared.
    EXPECT_EQ(seam::PanelHeight(p1), 540);
    EXPECT_EQ(seam::PanelHeight(psc), 710);
    EXPECT_FALSE(seam::Visible(p1, P1_ALARM));
    EXPECT_FALSE(seam::Visible(psc, PSC_ACK));
    // An empty ppm_high is no limit. With no limit armed, even a short no-reading time raises
    // nothing.
    restart("[alarm]\nppm_high=\nno_reading_s=1\n");
    EXPECT_EQ(seam::PanelHeight(p1), 540);
    connect();
    module.setReading(500);
    polls(2);
    watch_tick();
    EXPECT_EQ(line(), "");
    EXPECT_TRUE(kinds("alarm").empty());
}

TEST_F(Watch, AReadingAcrossTheHighLimitRaisesAfterNAndClearsWithTheHysteresis) {
    // With readings=2 and hysteresis=2, a raise needs two readings above 20 in a row, and a clear
    // needs two below 20 - 2 = 18.
    restart("[alarm]\nppm_high=20\nreadings=2\nhysteresis=2\n");
    // An armed limit makes p1 48 taller, from 540 to 588, for the alarm line.
    EXPECT_EQ(seam::PanelHeight(p1), 588);
    EXPECT_TRUE(seam::Visible(p1, P1_ALARM));
    EXPECT_TRUE(seam::Visible(psc, PSC_ACK));
    connect();
    module.setReading(15);
    poll();
    module.setReading(25);
    poll();
    // 15 then 25 is one reading beyond the limit, one short of the two required.
    EXPECT_EQ(line(), "");
    EXPECT_EQ(colour(), 0xE3E8EC);
    // The second 25 in a row raises.
    poll();
    EXPECT_TRUE(std::regex_match(line(), kHigh)) << line();
    // The same text shows on p1 and on the recorder panel.
    EXPECT_EQ(seam::Label(p1, P1_ALARM), line());
    EXPECT_EQ(seam::Label(psc, PSC_ALARM), line());
    EXPECT_EQ(colour(), 0xC62828);
    EXPECT_EQ(watch_state().limitAlarm.state, kAlarmHigh);
    module.setReading(19);  // inside the limit, not by the hysteresis
    // Three polls at 19 do not clear.
    polls(3);
    EXPECT_EQ(watch_state().limitAlarm.state, kAlarmHigh);
    module.setReading(15);
    // 15 is below 18, but one such reading is not yet two in a row. The next poll clears.
    poll();
    EXPECT_EQ(watch_state().limitAlarm.state, kAlarmHigh);
    poll();
    EXPECT_EQ(line(), "");
    // One raise and one clear across all the polls: the readings at 19 told nothing.
    EXPECT_EQ(kinds("alarm"), std::vector<std::string>({"alarm-raised", "alarm-cleared"}));
    // The watch sends nothing of its own: eight polls, nothing else.
    Commands expected;
    // One poll at 15, two at 25, three at 19 and two at 15 make the 8 polls.
    for (int i = 0; i < 8; ++i) expected = concat(expected, kPoll);
    EXPECT_EQ(sent(), expected);
}

TEST_F(Watch, AFailedReadingNeitherRaisesNorClears) {
    restart("[alarm]\nppm_high=20\nreadings=2\n");
    connect();
    // With readings=2, this 25 is the first beyond the limit.
    module.setReading(25);
    poll();
    sim::Fault x;
    x.letter = 'x';
    module.setFault("m2", x);  // the poll's main reading becomes 0: no measurement
    poll();
    module.clearFaults();
    // setReading(25) still holds, so this is the second reading beyond. The failed poll between
    // them neither reset the run nor counted in it.
    poll();
    EXPECT_EQ(watch_state().limitAlarm.state, kAlarmHigh) << "the failed reading did not break the run";
    module.setFault("m2", x);
    // Three polls that read 0 under the fault. 0 is below 20, yet nothing clears.
    polls(3);
    EXPECT_EQ(watch_state().limitAlarm.state, kAlarmHigh) << "zeros that are no readings do not clear it";
}

TEST_F(Watch, NoValidReadingForTSecondsRaisesNoReadingAndSaysWhy) {
    seam::UseVirtualTime(true);
    // The virtual clock stands at 100 s, so the program's start below is at 100.
    seam::SetTime(100);
    // The program starts with no port remembered. The line below then names an unconnected serial
    // port as the reason.
    seam::ForgetPorts();
    restart("[alarm]\nppm_high=20\nno_reading_s=10\n");
    // 9.5 s without a reading is under the 10 s: nothing yet.
    seam::SetTime(109.5);
    watch_tick();
    EXPECT_EQ(line(), "");
    // At 110, 10 s after the start at 100, the alarm is raised: reaching the time is enough.
    seam::SetTime(110);
    watch_tick();
    EXPECT_TRUE(std::regex_match(line(), std::regex(R"(NO READING for 10 s since \d\d:\d\d:\d\d: )"
                                                    R"(the serial port is not connected)")))
        << line();
    EXPECT_EQ(colour(), 0xC62828);

    connect();
    module.setReading(10);
    // A valid reading ends the no-reading alarm at once.
    poll();
    EXPECT_EQ(line(), "");

    // A recording started and stopped: live polling comes back, and with it the readings.
    show_recorder(m1, MENUBAR_RECORDER_SHOW, nullptr, p1);
    seam::AnswerFileSelect(0, "");
    seam::Commit(psc, PSC_IDLE_CTRL);
    seam::Commit(psc, PSC_STOP);
    EXPECT_TRUE(live_state().polling);
    // The time is counted from the latest valid reading: 9 s after this poll is still under 10.
    seam::SetTime(Timer() + 5);
    poll();
    seam::SetTime(Timer() + 9);
    watch_tick();
    EXPECT_EQ(line(), "");

    // Polling again, but the module does not answer: the reason follows.
    seam::Commit(p1, P1_GO);
    sim::Fault silent;
    silent.silent = true;
    module.setFault("*", silent);
    poll();
    // The failed poll does not restart the count. 11 s since the last valid reading raises the
    // alarm, now with the module's silence as the reason.
    seam::SetTime(Timer() + 11);
    watch_tick();
    EXPECT_NE(line().find("no answer from the module"), std::string::npos) << line();
    // Raised while unconnected, cleared by the reading, then raised again for no answer.
    EXPECT_EQ(kinds("alarm"), std::vector<std::string>({"alarm-raised", "alarm-cleared", "alarm-raised"}));
    // Real time again for the tests that follow.
    seam::UseVirtualTime(false);
}

TEST_F(Watch, AcknowledgeHoldsAnAlarmAndEndsALatchedOneThatIsBackInside) {
    // Only a low limit is set. With no readings key, one reading beyond raises, as the first poll
    // shows.
    restart("[alarm]\nppm_low=5\nlatching=true\n");
    connect();
    module.setReading(2);
    poll();
    EXPECT_EQ(line().rfind("LOW 2", 0), 0u) << line();
    module.setReading(10);
    poll();
    // Latched: back inside, the alarm stays until acknowledged, in a colour apart from the raised
    // one.
    EXPECT_NE(line().find("(back inside: acknowledge to clear)"), std::string::npos) << line();
    EXPECT_EQ(colour(), 0xF0A800);
    seam::Commit(psc, PSC_ACK);
    EXPECT_EQ(line(), "");
    // Acknowledging a latched alarm that is back inside tells the ack and the clear together.
    EXPECT_EQ(kinds("alarm"), std::vector<std::string>({"alarm-raised", "alarm-ack", "alarm-cleared"}));

    // Acknowledged while still beyond: held, and it ends by itself once back inside.
    module.setReading(2);
    poll();
    seam::Commit(p1, P1_ACK);
    EXPECT_NE(line().find("(acknowledged)"), std::string::npos) << line();
    EXPECT_EQ(colour(), 0xF0A800);
    seam::Commit(p1, P1_ACK);  // nothing more to acknowledge
    module.setReading(10);
    poll();
    EXPECT_EQ(line(), "");
    // Raised, ack and cleared twice make six, so the second press told nothing.
    EXPECT_EQ(kinds("alarm").size(), 6u);
}

TEST_F(Watch, TheChartDrawsTheLimitsOfTheReadingsUnitAndNoneForAViewedFile) {
    // Limits in ppm (high and low) and in mV (high only). The chart draws those of the unit the
    // readings come in.
    restart("[alarm]\nppm_high=20\nppm_low=2\nmv_high=500\n");
    show_recorder(m1, MENUBAR_RECORDER_SHOW, nullptr, p1);
    EXPECT_TRUE(seam::GraphLevels(psc, PSC_GRAPH).empty()) << "the unit is not known yet";
    connect();
    seam::AnswerFileSelect(0, "");
    seam::Commit(psc, PSC_IDLE_CTRL);
    // Once connected the unit is ppm: two levels, high first, and the mV limit is not drawn.
    auto levels = seam::GraphLevels(psc, PSC_GRAPH);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].y, 20);
    EXPECT_EQ(levels[0].text, "high 20 ppm");
    EXPECT_EQ(levels[1].text, "low 2 ppm");
    seam::Commit(psc, PSC_STOP);

    // A two-line file of time and value. A viewed file gets no limit lines.
    dir.write("old.dat", " 0.0\t1.0000000E+01 \n 1.0\t1.2000000E+01 \n");
    seam::AnswerFileSelect(1, dir.path("old.dat"));
    seam::Commit(psc, PSC_LOAD);
    EXPECT_TRUE(seam::GraphLevels(psc, PSC_GRAPH).empty());

    // The module saved in mV: its limits, from the next recording on.
    SetCtrlVal(p1, P1_MODE, 2);
    seam::Commit(p1, P1_SAVE);
    EXPECT_EQ(feed_unit(), kFeedMv);
    seam::AnswerFileSelect(0, "");
    seam::Commit(psc, PSC_IDLE_CTRL);
    levels = seam::GraphLevels(psc, PSC_GRAPH);
    // Only mv_high is set, so there is one level.
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].text, "high 500 mV");
}

TEST_F(Watch, ReadingsInAnotherUnitEndTheOldUnitsAlarmWithAReasonAndSayWhatIsNotWatched) {
    restart("[alarm]\nppm_high=20\n");
    connect();
    module.setReading(25);
    // One reading of 25 raises against ppm_high=20.
    poll();
    ASSERT_EQ(line().rfind("HIGH 2", 0), 0u) << line();
    // The module saved in mV: no mV limit, so nothing is watched now, and the operator is told.
    SetCtrlVal(p1, P1_MODE, 2);
    seam::Commit(p1, P1_SAVE);
    poll();
    // After the switch to mV nothing is armed, so the line says so instead of going blank, in the
    // same colour as a held alarm.
    EXPECT_EQ(line(), "NOT WATCHED: the readings are in mV, limits are set for ppm only");
    EXPECT_EQ(colour(), 0xF0A800);
    // The unit change ends the ppm alarm with a clear and raises nothing.
    EXPECT_EQ(kinds("alarm"), std::vector<std::string>({"alarm-raised", "alarm-cleared"}));
    // said gives the first event of that kind in full, or an empty string. The colon after the
    // kind stops a longer kind that begins the same way from matching.
    auto said = [](const std::string& kind) {
        for (const std::string& e : events)
            if (e.rfind(kind + ":", 0) == 0) return e;
        return std::string();
    };
    EXPECT_NE(said("alarm-cleared").find("(cleared: the readings are in mV now, no longer in ppm)"), std::string::npos)
        << said("alarm-cleared");
    EXPECT_EQ(said("watch-disarmed"),
              "watch-disarmed: unit=mV was=ppm: no mV limit is set, the ppm limits do not apply");
    // Back in ppm: watched again.
    SetCtrlVal(p1, P1_MODE, 1);
    seam::Commit(p1, P1_SAVE);
    module.setReading(10);
    poll();
    EXPECT_EQ(line(), "");
}

TEST_F(Watch, EnterAppliesTheDialogAndEscapeCancelsIt) {
    // The program starts with an empty watch file, which is then removed, so a file found below
    // can only come from the dialog.
    restart("");
    fs::remove(dir.path("pavro-watch.ini"));
    seam::KeysToNextForm({"Escape"});
    limits_menu(m1, MENUBAR_WATCH_LIMITS, nullptr, p1);
    // Escape cancels: no file is written.
    EXPECT_FALSE(fs::exists(dir.path("pavro-watch.ini")));
    seam::KeysToNextForm({"Return"});
    limits_menu(m1, MENUBAR_WATCH_LIMITS, nullptr, p1);
    // Return applies the form as it stands, writing the [alarm] group.
    EXPECT_NE(dir.read("pavro-watch.ini").find("[alarm]\n"), std::string::npos);
    // The focus on another field than the first, or on the check box: Enter applies all the same.
    fs::remove(dir.path("pavro-watch.ini"));
    // Six Tabs move the focus off the first field before Return.
    seam::KeysToNextForm({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Return"});
    limits_menu(m1, MENUBAR_WATCH_LIMITS, nullptr, p1);
    EXPECT_TRUE(fs::exists(dir.path("pavro-watch.ini")));
}

TEST_F(Watch, TheDialogLogsEachChangeBeforeAndAfterAndWhoMadeIt) {
    restart("[alarm]\nppm_high=20\n");
    // Two fields are changed and the form is applied.
    seam::AnswerForm({{"High limit, ppm", "25"}, {"Low limit, mV", "-3"}}, true);
    limits_menu(m1, MENUBAR_WATCH_LIMITS, nullptr, p1);
    seam::AnswerForm({}, true);  // applied as it stands: nothing changed, nothing said
    limits_menu(m1, MENUBAR_WATCH_LIMITS, nullptr, p1);
    std::vector<std::string> changed;
    for (const std::string& e : events)
        if (e.rfind("limits-changed:", 0) == 0) changed.push_back(e);
    // Only the first dialog told a change.
    ASSERT_EQ(changed.size(), 1u);
    char user[64], host[64];
    GetUserAndHost(user, host);
    // One event covers both keys: old -> new for each, joined by "; ", with a key that had no
    // value written as none, then the user from GetUserAndHost and the role.
    EXPECT_EQ(changed[0], std::string("limits-changed: ppm_high 20 -> 25; mv_low none -> -3 user=") + user + " role=operator");
}

// ----- settings file and dialog -----------------------------------------------------------

TEST_F(Watch, TheDialogWritesItsGroupAndKeepsEveryOtherLine) {
    // Lines outside the watch's group, a comment and another group, which the write must keep.
    const std::string others = "# provisioned\n[mqtt]\nhost=broker.example\nport=1883\n";
    fs::create_directories(dir.path("etc"));
    std::ofstream(dir.path("etc/watch.ini")) << others + "\n[alarm]\nppm_high=99\n";
    // pavro-watch.ini is a link to the file in etc. The dialog's write must land in that file and
    // leave the link in place.
    fs::create_symlink(dir.path("etc/watch.ini"), dir.path("pavro-watch.ini"));
    start_program();
    EXPECT_EQ(watch_state().rules.ppm.high, 99);
    // A decimal comma reads as every numeric field reads it; the file keeps the point.
    seam::AnswerForm({{"High limit, ppm", "20,5"}, {"Low limit, mV", "-3"}, {"Readings in a row", "3"},
                      {"Latching: stays raised until acknowledged", "1"}, {"No reading after [s]", "30"}},
                     true);
    limits_menu(m1, MENUBAR_WATCH_LIMITS, nullptr, p1);
    EXPECT_TRUE(fs::is_symlink(dir.path("pavro-watch.ini")));
    // The [alarm] group is written first with every key: empty for no limit, the defaults
    // hysteresis=0 and sound=true filled in, and "20,5" stored as 20.5. The lines that stood
    // outside the group follow after a [General] header.
    EXPECT_EQ(dir.read("etc/watch.ini"), "[alarm]\nppm_high=20.5\nppm_low=\nmv_high=\nmv_low=-3\nreadings=3\n"
                                         "hysteresis=0\nlatching=true\nno_reading_s=30\nsound=true\n\n[General]\n" +
                                             others + "\n");
    // No .new file is left beside the target.
    EXPECT_FALSE(fs::exists(dir.path("etc/watch.ini.new")));
    // Read back as it was applied.
    WatchRules applied = watch_state().rules;
    start_program();
    EXPECT_EQ(watch_state().rules.ppm.high, applied.ppm.high);
    EXPECT_TRUE(watch_state().rules.mv.hasLow);
    EXPECT_FALSE(watch_state().rules.ppm.hasLow);
    EXPECT_EQ(watch_state().rules.readings, 3);
    EXPECT_TRUE(watch_state().rules.latching);
    EXPECT_EQ(watch_state().rules.noReadingS, 30);
    EXPECT_STREQ(watch_file_problem(), "");
    // The settings line is no business of the watch.
    EXPECT_FALSE(fs::exists(dir.path("pavro.ini")));
}

TEST_F(Watch, TheDialogSaysWhatIsWrongAndKeepsTheOldSettings) {
    restart("[alarm]\nppm_high=20\n");
    struct Case {
        std::map<std::string, std::string> fields;
        const char* says;
    };
    // Each case gives the fields typed and the message expected. They include a letter O for a
    // zero, two commas, a thousands point, a low limit above the high one in each unit, negatives,
    // a count of 0 or 2.5, and inf.
    const Case cases[] = {
        {{{"High limit, ppm", "2O"}}, "High limit, ppm: not a number (leave it empty for no limit)."},
        {{{"High limit, ppm", "20,5,1"}}, "High limit, ppm: not a number (leave it empty for no limit)."},
        {{{"High limit, ppm", "1.000,5"}}, "High limit, ppm: not a number (leave it empty for no limit)."},
        {{{"Low limit, ppm", "30"}}, "The low limit in ppm lies above the high limit."},
        {{{"High limit, mV", "1"}, {"Low limit, mV", "2"}}, "The low limit in mV lies above the high limit."},
        {{{"No reading after [s]", "-1"}}, "The time without a reading must not be negative."},
        {{{"Readings in a row", "0"}}, "Readings in a row: a whole number from 1 to 1000."},
        {{{"Readings in a row", "2.5"}}, "Readings in a row: a whole number from 1 to 1000."},
        {{{"Hysteresis", "-0.5"}}, "The hysteresis must not be negative."},
        {{{"Hysteresis", "inf"}}, "Hysteresis: not a number."},
    };
    const std::string before = dir.read("pavro-watch.ini");
    for (const Case& c : cases) {
        seam::AnswerForm(c.fields, true);
        limits_dialog();
        auto shown = seam::TakePopups();
        // Two popups each time; the message is the second.
        ASSERT_EQ(shown.size(), 2u) << c.says;
        EXPECT_EQ(shown[1].text, c.says);
        // The rules and the file stay as they were after each bad case.
        EXPECT_EQ(watch_state().rules.ppm.high, 20);
        EXPECT_FALSE(watch_state().rules.ppm.hasLow);
        EXPECT_EQ(dir.read("pavro-watch.ini"), before);
    }
    // Cancel changes nothing either.
    seam::AnswerForm({{"High limit, ppm", ""}}, false);
    limits_dialog();
    EXPECT_TRUE(watch_state().rules.ppm.hasHigh);
    // Before a connection, the form's untitled text says the unit is not known. After connecting
    // it names ppm.
    EXPECT_EQ(seam::LastForm()[""].rfind("The unit of the readings is not known", 0), 0u);
    connect();
    seam::AnswerForm({}, false);
    limits_dialog();
    EXPECT_EQ(seam::LastForm()[""].rfind("The readings are in ppm", 0), 0u);
}

TEST_F(Watch, AFaultyFileIsUsedWhereItReadsAndNamedOnceAndNeverStopsTheProgram) {
    // Bad values for ppm_high, readings and latching; mv_high and sound read well.
    restart("[alarm]\nppm_high=abc\nmv_high=400\nreadings=2.5\nlatching=perhaps\nsound=false\n");
    EXPECT_FALSE(watch_state().rules.ppm.hasHigh);
    EXPECT_EQ(watch_state().rules.mv.high, 400);
    // A bad value falls back for its key alone: readings 1 and latching false, while mv_high 400
    // and sound false apply.
    EXPECT_EQ(watch_state().rules.readings, 1);
    EXPECT_FALSE(watch_state().rules.latching);
    EXPECT_FALSE(watch_state().rules.sound);
    std::string problem = watch_file_problem();
    // The problem names the file and each bad key, but not the good mv_high.
    EXPECT_NE(problem.find(dir.path("pavro-watch.ini")), std::string::npos) << problem;
    for (const char* key : {"ppm_high", "readings", "latching"})
        EXPECT_NE(problem.find(key), std::string::npos) << key;
    EXPECT_EQ(problem.find("mv_high"), std::string::npos);
    EXPECT_EQ(kinds("watch-settings").size(), 0u) << "said at start, before this test listened";

    // A low limit above the high one arms nothing and is named as the problem.
    restart("[alarm]\nppm_low=9\nppm_high=3\n");
    EXPECT_FALSE(rules_armed(watch_state().rules));
    EXPECT_NE(std::string(watch_file_problem()).find("ppm_low lies above the high limit"), std::string::npos);

    std::string garbage;
    // 4096 arbitrary bytes as the whole file: the program still starts and arms nothing.
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919) & 0xFF);
    restart(garbage);
    EXPECT_FALSE(rules_armed(watch_state().rules));

    fs::remove(dir.path("pavro-watch.ini"));
    // A directory where the file should be: the problem says so, and the main panel is still
    // shown.
    fs::create_directory(dir.path("pavro-watch.ini"));
    start_program();
    EXPECT_NE(std::string(watch_file_problem()).find("is not all readable"), std::string::npos);
    EXPECT_TRUE(seam::PanelVisible(p1));
}

TEST(WatchNumbers, TakeOnlyPlainNumbersAndWriteThemBackExactly) {
    double v = 0;
    // Accepted: plain decimals, spaces around them, either sign, an exponent, and a point with no
    // digits on one side.
    for (const char* good : {"20", " 20.5 ", "-3", "+4", "1e-6", ".5", "5."}) EXPECT_TRUE(number_from_text(good, &v)) << good;
    // Refused: empty or blank text, a letter, a decimal comma, inf and nan, hex, two signs, two
    // numbers, and 1e999, beyond a double's range.
    for (const char* bad : {"", " ", "2O", "20,5", "inf", "nan", "-inf", "0x10", "+-1", "1 2", "1e999"})
        EXPECT_FALSE(number_from_text(bad, &v)) << bad;
    // number_text writes each value so that number_from_text reads back the same double, 0.1 and
    // 123456789.125 included.
    for (double x : {20.0, 0.1, -3.25, 1e-6, 123456789.125}) {
        char t[32];
        number_text(x, t, sizeof t);
        ASSERT_TRUE(number_from_text(t, &v));
        EXPECT_EQ(v, x);
    }
}

}  // namespace
