// SPDX-License-Identifier: GPL-3.0-or-later
// The recording core alone: no panel is loaded and no module answers; the file, its info,
// naming and the interval follow from the core's own calls.
#include "feed.h"
#include "fixture.h"
#include "recording.h"
#include "recording_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds the kind of each event the feed reports, in order; the details are dropped, so tests
// compare only the sequence of kinds. SetUp clears it for each test.
std::vector<std::string> events;
void note_event(const char* kind, const char*) { events.emplace_back(kind); }

class RecordingCore : public ::testing::Test {
protected:
    // Virtual time goes on first, so startedAt and SetTime are under the test's control. The feed
    // and the recording are then emptied, and note_event is hooked last, so no event from an
    // earlier test is counted.
    void SetUp() override {
        seam::UseVirtualTime(true);
        feed_clear();
        recording_reset();
        events.clear();
        feed_on_event(note_event);
    }
    // Closes any file still open before resetting the state, then drops the feed's handlers and
    // gives the real clock back to the next test.
    void TearDown() override {
        recording_close();
        recording_reset();
        feed_clear();
        seam::UseVirtualTime(false);
    }
    ProgramDir dir;
};

TEST_F(RecordingCore, ARecordingToAFileWritesEveryLineAndItsInfoWithoutAScreen) {
    const std::string path = dir.path("run.dat");
    ASSERT_TRUE(recording_open(path.c_str()));
    // Display mode 1 here is what info.displayMode reads back below.
    recording_begin(1);
    recording_running(true);
    recording_started_event();
    const double start = recording_state().startedAt;
    // The samples at 1.0 and 2.0 are passed as failed with a value of 0, and 0.0 and 3.0 as good,
    // which gives four samples and one failed run.
    EXPECT_TRUE(recording_sample(0.0, 12.5, true));
    seam::SetTime(start + 1.0);
    EXPECT_TRUE(recording_sample(1.0, 0.0, false));
    EXPECT_TRUE(recording_sample(2.0, 0.0, false));
    EXPECT_TRUE(recording_sample(3.0, 13.0, true));
    EXPECT_EQ(recording_state().samples, 4);
    recording_stops("stop");
    recording_close();
    recording_running(false);

    // The expected lines are built with the same format the core writes. l0 must open the file
    // (rfind at 0) and l1 may stand anywhere.
    char l0[64], l1[64], l3[64];
    Fmt(l0, kRecordingLine, 0.0, 12.5);
    Fmt(l1, kRecordingLine, 1.0, 0.0);
    Fmt(l3, kRecordingLine, 3.0, 13.0);
    const std::string file = dir.read("run.dat");
    EXPECT_EQ(file.rfind(l0, 0), 0u) << file;
    EXPECT_NE(file.find(l1), std::string::npos) << file;
    // The length from the last match of l3 to the end equals l3's own length only when l3 is the
    // file's last line.
    EXPECT_EQ(file.size() - file.rfind(l3), std::string(l3).size()) << file;

    RecordingInfo info;
    std::string why;
    ASSERT_EQ(info_read(path.c_str(), &info, &why), 1) << why;
    EXPECT_TRUE(info.ended);
    EXPECT_EQ(info.endedBy, "stop");
    EXPECT_EQ(info.samples, 4);
    EXPECT_EQ(info.displayMode, 1);
    ASSERT_EQ(info.failed.size(), 1u);  // two failed samples in a row are one run
    EXPECT_EQ(info.failed[0].first_s, 1.0);
    EXPECT_EQ(info.failed[0].last_s, 2.0);
    // The info's byte count is the file's size once it is closed.
    EXPECT_EQ(info.bytes, static_cast<long long>(file.size()));
    EXPECT_EQ(events, (std::vector<std::string>{"recording-start", "recording-stop"}));
}

TEST_F(RecordingCore, ANameThatHoldsSomethingGivesTheNextFreeNameBesideIt) {
    dir.write("run.dat", "kept\n");
    // run.dat is taken by a file and run-2 by an info alone, so the next free name is run-3.dat.
    dir.write("run-2.dat.json", "{}");  // an info alone takes its name too
    ASSERT_TRUE(recording_take_free_name(dir.path("run.dat").c_str()));
    EXPECT_EQ(std::string(recording_state().path), dir.path("run-3.dat"));
    ASSERT_TRUE(recording_open(recording_state().path));
    EXPECT_EQ(dir.read("run.dat"), "kept\n");
    // An entry the operator chose to keep is never opened over without being asked.
    recording_close();
    // An existing name is refused outright. The refusal is the only event, so taking a free name
    // and opening it raise none.
    EXPECT_FALSE(recording_open(dir.path("run.dat").c_str()));
    EXPECT_EQ(events, (std::vector<std::string>{"recording-file-failed"}));
    EXPECT_EQ(dir.read("run.dat"), "kept\n");

    // A base name matches itself, or itself with a dash and a number before the same ending. A
    // leading zero, an empty number, another ending or trailing letters do not match.
    for (const char* same : {"/d/run.dat", "/d/run-2.dat", "/d/run-17.dat"})
        EXPECT_TRUE(named_after(same, "/d/run.dat")) << same;
    for (const char* other : {"/d/run-02.dat", "/d/run-.dat", "/d/run-2.csv", "/d/runx.dat", "/d/run-2a.dat"})
        EXPECT_FALSE(named_after(other, "/d/run.dat")) << other;
}

TEST_F(RecordingCore, AnIntervalChangedWhileRecordingToAFileIsNotedAtItsSample) {
    // The cases give the valid range as above 0 and up to 86400 s inclusive.
    EXPECT_FALSE(interval_valid(0.0));
    EXPECT_FALSE(interval_valid(86400.5));
    EXPECT_TRUE(interval_valid(86400.0));
    // Returns true only when the interval actually changes, so the same 2.0 a second time is
    // false.
    EXPECT_TRUE(recording_interval(2.0));  // idle: taken, nothing to note
    EXPECT_FALSE(recording_interval(2.0));
    const std::string path = dir.path("run.dat");
    ASSERT_TRUE(recording_open(path.c_str()));
    recording_begin(0);
    recording_running(true);
    recording_sample(0.0, 1.0, true);
    recording_sample(2.0, 1.0, true);
    // After two samples the change is noted at sample 2, while the info's interval_s keeps the
    // interval the recording began with.
    EXPECT_TRUE(recording_interval(5.0));
    RecordingInfo info;
    std::string why;
    ASSERT_EQ(info_read(path.c_str(), &info, &why), 1) << why;
    EXPECT_EQ(info.interval_s, 2.0);
    ASSERT_EQ(info.changes.size(), 1u);
    EXPECT_EQ(info.changes[0].sample, 2);
    EXPECT_EQ(info.changes[0].interval_s, 5.0);
}

}  // namespace

namespace {

TEST_F(RecordingCore, EachReadingOfTheRecordingsScheduleIsALineAndALiveOneIsNone) {
    // Readings from the feed now reach the recording through recording_take_reading.
    feed_on_reading(recording_take_reading);
    const std::string path = dir.path("run.dat");
    ASSERT_TRUE(recording_open(path.c_str()));
    // Sent before recording_begin, this reading is dropped: the file ends with a single line.
    feed_reading({9.0, true, kFeedPpm, kSourceRecorder, "ok", nullptr, Timer(), Timer()});  // before the start: none
    recording_begin(0);
    const double start = recording_state().startedAt;
    seam::SetTime(start + 2.3);  // the line takes the time its exchange began, not its end
    // The last field is the time the exchange began. The line takes start + 2.0 minus startedAt,
    // which is 2.0 s, not the 2.3 s of the clock.
    feed_reading({10.0, true, kFeedPpm, kSourceRecorder, "ok", nullptr, Timer(), start + 2.0});
    EXPECT_EQ(recording_state().sampleAt, 2.0);
    const double aux[4] = {1, 2, 3, 4};
    // A reading from the live source does not count as a sample, so samples stays 1.
    feed_reading({11.0, true, kFeedPpm, kSourceLive, "ok", aux, Timer(), Timer()});
    EXPECT_EQ(recording_state().samples, 1);
    char line[64];
    Fmt(line, kRecordingLine, 2.0, 10.0);
    // The file holds exactly one line: 2.0 s and 10.0.
    EXPECT_EQ(dir.read("run.dat"), line);
}

}  // namespace
