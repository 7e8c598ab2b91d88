// SPDX-License-Identifier: GPL-3.0-or-later
// The sampler and the recording core with nobody at the recorder: one schedule at a time on the
// link, each sample a reading stamped with its exchange's start, a recording made, renamed and
// ended by the core with the recorder panel never shown nor drawn on.
#include "recording_line.h"
#include "sim_fixture.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> events;
void note_event(const char* kind, const char* details) { events.push_back(std::string(kind) + " " + details); }

std::vector<FeedReading> readings;
void note_reading(const FeedReading& r) { readings.push_back(r); }

// The service's namer, as a test sets it.
std::string wanted;
const char* namer() { return wanted.c_str(); }

// Port 1 confirmed, the clock virtual from 1000 s, and of the listeners only the recording core's
// and the test's own: no main panel, no chart, no recorder panel, no watch or plant.
class Unattended : public ConnectedTest {
protected:
    void SetUp() override {
        ConnectedTest::SetUp();
        feed_clear();
        feed_on_reading(recording_take_reading);
        feed_on_reading(note_reading);
        feed_on_event(note_event);
        events.clear();
        readings.clear();
        // The module answers in-process; each answer takes `answerTakes` of the virtual clock.
        seam::AnswerPort(1, [this](const std::string& command) {
            seam::SetTime(Timer() + answerTakes);
            return std::string(command[0] == 'u' ? "u1.000\r" : "M=12.5\r");
        });
        OpenComConfig(1, "", 9600, 0, 8, 1, 512, 512);  // the port confirmed, now in-process
        fileShown = seam::Text(psc, PSC_FILE);
    }
    void TearDown() override {
        recording_namer(nullptr);
        recording_end("stop");
        ConnectedTest::TearDown();
    }
    double answerTakes = 0.0;  // [s]
    std::string fileShown;     // the recorder panel's file name before the test
    // One tick of the recording's clock `t` seconds after the recording's time 0.
    void tickAt(double t) {
        seam::SetTime(recording_state().startedAt + t);
        seam::Tick(psc, PSC_TIMER);
    }
    std::string line(double t) {
        char l[64];
        Fmt(l, kRecordingLine, t, 12.5);
        return l;
    }
    bool logged(const std::string& kind) {
        for (const auto& e : events)
            if (e.compare(0, kind.size() + 1, kind + " ") == 0) return true;
        return false;
    }
};

TEST_F(Unattended, TheCoreRecordsWithTheRecorderPanelNeverShownNorDrawnOn) {
    const std::string path = dir.path("rec.dat");
    ASSERT_EQ(record_to(path.c_str()), 0);
    EXPECT_TRUE(live_state().recording);
    EXPECT_FALSE(live_state().polling);
    EXPECT_TRUE(recording_state().running);
    tickAt(1.0);
    tickAt(2.0);
    EXPECT_EQ(dir.read("rec.dat"), line(0.0) + line(1.0) + line(2.0));
    EXPECT_EQ(recording_state().samples, 3);
    // The main panel's timer polls nothing while the recording's schedule runs.
    module.clearCommands();
    seam::Tick(p1, P1_TIMER);
    EXPECT_TRUE(module.commands().empty());
    EXPECT_FALSE(seam::PanelVisible(psc));
    EXPECT_EQ(seam::Text(psc, PSC_FILE), fileShown);
    EXPECT_TRUE(seam::Plots(psc, PSC_GRAPH).empty());
    EXPECT_TRUE(recording_end("stop"));
    EXPECT_TRUE(live_state().polling);
    EXPECT_FALSE(live_state().recording);
    // Its clock ticks on and samples nothing once the recording ended.
    tickAt(3.0);
    EXPECT_EQ(recording_state().samples, 3);
    EXPECT_TRUE(logged("recording-start"));
    EXPECT_TRUE(logged("recording-stop"));
    RecordingInfo info;
    std::string why;
    ASSERT_EQ(info_read(path.c_str(), &info, &why), 1) << why;
    EXPECT_EQ(info.endedBy, "stop");
    EXPECT_EQ(info.samples, 3);
}

TEST_F(Unattended, EachSampleIsStampedWithItsExchangesStartHoweverLongTheModuleTakes) {
    answerTakes = 0.4;
    ASSERT_EQ(record_to(dir.path("slow.dat").c_str()), 0);
    const double zero = recording_state().startedAt;
    tickAt(1.0);
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[1].since, zero + 1.0);
    EXPECT_EQ(readings[1].time, zero + 1.4);  // its reply's time, which the watch and plant age by
    EXPECT_EQ(dir.read("slow.dat"), line(0.0) + line(1.0));
    // The live poll's reading too: seven exchanges, stamped with the first one's start.
    recording_end("stop");
    readings.clear();
    const double before = Timer();
    seam::Tick(p1, P1_TIMER);
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].source, kSourceLive);
    EXPECT_EQ(readings[0].since, before);
    EXPECT_NEAR(readings[0].time, before + 7 * 0.4, 1e-9);
}

TEST_F(Unattended, ANewNameFromTheNamerBeginsTheNextFileWithTheSampleThatFoundIt) {
    wanted = dir.path("day1.dat");
    recording_namer(namer);
    ASSERT_EQ(record_to(wanted.c_str()), 0);
    const double zero = recording_state().startedAt;
    tickAt(1.0);
    wanted = dir.path("day2.dat");
    events.clear();
    tickAt(2.0);
    EXPECT_EQ(recording_state().startedAt, zero + 2.0);
    tickAt(1.0);
    EXPECT_EQ(dir.read("day1.dat"), line(0.0) + line(1.0));
    EXPECT_EQ(dir.read("day2.dat"), line(0.0) + line(1.0)) << "the file's time 0 is its first sample's start";
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].substr(0, events[0].find(' ')), "recording-stop");
    EXPECT_NE(events[0].find("new file"), std::string::npos) << events[0];
    EXPECT_TRUE(logged("recording-start"));
    EXPECT_EQ(std::string(recording_state().path), dir.path("day2.dat"));
    RecordingInfo first;
    std::string why;
    ASSERT_EQ(info_read(dir.path("day1.dat").c_str(), &first, &why), 1) << why;
    EXPECT_EQ(first.endedBy, "new file");
    EXPECT_EQ(first.samples, 2);
}

}  // namespace
