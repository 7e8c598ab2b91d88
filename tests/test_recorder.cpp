// SPDX-License-Identifier: GPL-3.0-or-later
// The strip-chart recorder: control, sampling window and axis, value text, recording file.
#include "sim_fixture.h"

#include <chrono>
#include <cmath>
#include <regex>
#include <thread>

namespace {

// Fixture helpers that drive the recorder panel through the seam layer, with file-dialog answers
// queued before the commit that opens the dialog, and a simulated clock for the timer.
class Recorder : public RecorderTest {
protected:
    // The stored interval reaches the panel timer only through Apply or a start, as the settings
    // test shows, so the helper commits Apply straight away.
    void setInterval(double s) {
        SetCtrlVal(psc, PSC_INTERVAL, s);
        seam::Commit(psc, PSC_APPLY);
    }
    // Starts a recording; with a file name, to that new file in the program folder.
    void start(const std::string& file = "") {
        // The dialog answer must be queued before the commit below, because that commit opens the
        // dialog; answer 0 gives no file, and the recording then runs without one.
        if (file.empty())
            seam::AnswerFileSelect(0, "");
        else
            seam::AnswerFileSelect(2, dir.path(file));
        // Committing the idle control starts the recording and takes its first sample at once.
        seam::Commit(psc, PSC_IDLE_CTRL);
    }
    // One timer-driven sample `t` seconds after the start.
    void sampleAt(double t) {
        // Times are offsets from the recorded start, and the clock must be set before the tick so
        // the sample is stamped with it.
        seam::SetTime(recording_state().startedAt + t);
        seam::Tick(psc, PSC_TIMER);
    }
    std::vector<seam::PlotInfo> plots() { return seam::Plots(psc, PSC_GRAPH); }
    seam::AxisInfo xaxis() { return seam::XAxis(psc, PSC_GRAPH); }
};

// Loading stored settings fills the controls only; the graph's y axis and the timer keep their
// state until Apply commits them.
TEST_F(Recorder, ShowingThePanelLoadsTheStoredSettingsOnly) {
    const RecordingState& r = recording_state();
    // Only the first autoscale flag and the first two scale entries are changed; the rest are
    // copied from the current state, so only these are tested.
    const int autoscale[2] = {0, r.autoscale[1]};
    const double scale[4] = {-1.0, 30.0, r.scale[2], r.scale[3]};
    recording_settings(2.5, autoscale, scale);
    show_recorder(m1, MENUBAR_RECORDER_SHOW, nullptr, p1);
    EXPECT_TRUE(seam::PanelVisible(psc));
    // The interval shows two decimals and the y limit three, e.g. 2.5 as "2.50" and 30 as
    // "30.000".
    EXPECT_EQ(seam::Text(psc, PSC_INTERVAL), "2.50");
    EXPECT_EQ(seam::Text(psc, PSC_YMAX), "30.000");
    EXPECT_EQ(seam::Text(psc, PSC_AUTOSCALE), "0");
    EXPECT_EQ(seam::TimerInterval(psc, PSC_TIMER), 1.0);  // applied only by the scale or a start
    EXPECT_TRUE(seam::YAxis(psc, PSC_GRAPH).autoscale);
    seam::Commit(psc, PSC_APPLY);
    EXPECT_EQ(seam::TimerInterval(psc, PSC_TIMER), 2.5);
    auto y = seam::YAxis(psc, PSC_GRAPH);
    EXPECT_FALSE(y.autoscale);
    EXPECT_EQ(y.min, -1.0);
    EXPECT_EQ(y.max, 30.0);
}

// A start with no file turns live polling off, sends exactly one "m2" for its own sample, and
// switches the panel to the running look.
TEST_F(Recorder, AStartSwitchesPollingOffTakesASampleAndShowsTheRunningLook) {
    set_live_polling(true);
    start();
    EXPECT_FALSE(live_state().polling);
    EXPECT_TRUE(recording_state().running);
    EXPECT_FALSE(recording_state().toFile);
    EXPECT_EQ(seam::Text(psc, PSC_FILE), "no file");
    EXPECT_EQ(sent(), Commands({"m2"}));
    EXPECT_EQ(chart_state().count, 1);
    // One sample gives nothing to draw; the window test shows drawing begins only at the third
    // sample.
    EXPECT_TRUE(plots().empty());
    // The x axis starts at 0 to 100 s.
    EXPECT_EQ(xaxis().min, 0.0);
    EXPECT_EQ(xaxis().max, 100.0);
    EXPECT_TRUE(seam::Dimmed(psc, PSC_IDLE_CTRL));
    EXPECT_FALSE(seam::Dimmed(psc, PSC_VALUE));
    EXPECT_EQ(seam::Color(psc, PSC_RUN_INDICATOR), 0x800000);
    EXPECT_EQ(seam::Color(psc, PSC_IDLE_INDICATOR), 0xA0A0A0);
    std::string text = seam::Text(psc, PSC_VALUE);  // display mode 1 from the module: 12.5 by one digit
    // Nine characters hold the integer part, then the point and one decimal; the decimal digit is
    // not checked because the reading drifts around 12.5, and " ppm O2" closes the 18 characters.
    EXPECT_EQ(text.substr(0, 9), "       12");
    EXPECT_EQ(text[9], '.');
    EXPECT_EQ(text.substr(11), " ppm O2");
    EXPECT_EQ(text.size(), 18u);
    // A second start does nothing: no dialog, nothing reset.
    sampleAt(1);
    // A commit while running leaves the count alone; it rises to 2 only through the timed sample.
    seam::Commit(psc, PSC_IDLE_CTRL);
    EXPECT_EQ(chart_state().count, 2);
    EXPECT_TRUE(seam::TakePopups().size() == 1);  // the first start's dialog only
}

TEST_F(Recorder, NothingSaysARecordingRunsWhileItsFileDialogIsOpenAndNothingIsPolledMeanwhile) {
    // The poll makes the main panel live, and clearing the commands leaves only what the start
    // sends for the check below.
    poll();  // live
    module.clearCommands();
    int looked = 0;
    // The hook runs while the file dialog is open; the counter proves it ran exactly once, so its
    // checks were really made.
    seam::WhileFileDialog([&] {
        ++looked;
        EXPECT_FALSE(seam::Visible(p1, P1_LIVE)) << seam::Label(p1, P1_LIVE);
        EXPECT_EQ(seam::Color(psc, PSC_RUN_INDICATOR), 0xA0A0A0);
        EXPECT_FALSE(live_state().polling) << "no poll while the dialog is open";
    });
    start();
    // Clearing the hook keeps it from running for later dialogs.
    seam::WhileFileDialog(nullptr);
    EXPECT_EQ(looked, 1);
    EXPECT_TRUE(seam::Visible(p1, P1_LIVE));
    EXPECT_NE(seam::Label(p1, P1_LIVE).find("a recording is running"), std::string::npos);
    EXPECT_EQ(seam::Color(psc, PSC_RUN_INDICATOR), 0x800000);
    EXPECT_EQ(sent(), Commands({"m2"}));
}

TEST_F(Recorder, TheMainPanelNoLongerSaysNoConnectionOnceTheRecordersSamplesGetThrough) {
    start();
    sim::Fault silent;
    silent.silent = true;
    // A silent fault makes the module give no reply to "m2", so the sample times out.
    module.setFault("m2", silent);
    sampleAt(1);
    EXPECT_EQ(status(), "NO CONNECTION");
    EXPECT_EQ(seam::Text(psc, PSC_VALUE), "NO CONNECTION");
    module.clearFaults();
    // Wait for the silent exchange to finish before the next samples.
    module.waitIdle(2.0);
    sampleAt(2);
    sampleAt(3);  // a late reply of the silent exchange may take the first
    EXPECT_EQ(status(), "ok");
    EXPECT_TRUE(seam::Visible(p1, P1_LIVE)) << "still not live: the recording polls, not the panel";
    EXPECT_TRUE(seam::Dimmed(p1, P1_SAVE)) << "only a settings read makes saving usable again";
}

// Sample k (the start's being sample 1) reads 10·k, because the reading is set before each timed
// sample. Up to sample 500 the window draws k-1 points, so the newest lags one step. After that,
// 499 points end with the newest. At k=501 the points run ...,4990,5010, skipping 5000, and at
// k=502 slot 497 already holds 5010.
TEST_F(Recorder, TheWindowDrawsKMinusOnePointsThenTheNewest499) {
    answerInProcess();
    start();
    for (int k = 2; k <= 502; ++k) {
        reading = 10.0 * k;
        sampleAt(k - 1);
        auto p = plots();
        if (k <= 2) {
            EXPECT_TRUE(p.empty()) << k;
            continue;
        }
        ASSERT_FALSE(p.empty()) << k;
        std::size_t drawn = p.back().x.size();
        if (k <= 500) {
            ASSERT_EQ(drawn, static_cast<std::size_t>(k - 1)) << k;
            EXPECT_EQ(p.back().y.back(), 10.0 * (k - 1)) << "the newest is drawn one step later";
        } else {
            ASSERT_EQ(drawn, 499u) << k;
            EXPECT_EQ(p.back().y.back(), 10.0 * k) << "the newest is last";
            EXPECT_EQ(p.back().y[497], 10.0 * (k == 501 ? 499 : 501)) << "sample 500 is never drawn";
        }
    }
}

// With a 1 s interval the scroll step is ten intervals, 10 s. The end moves only once a sample
// lies past it: at 100.5 it goes from 100 to 110.
TEST_F(Recorder, TheAxisScrollsInStepsOfTenIntervalsTruncated) {
    start();
    for (int t = 1; t <= 100; ++t) sampleAt(t);
    EXPECT_EQ(xaxis().max, 100.0);  // equality does not scroll
    sampleAt(100.5);
    EXPECT_EQ(xaxis().min, 0.0);  // the computed -388 lies before the oldest sample
    EXPECT_EQ(xaxis().max, 110.0);
    EXPECT_EQ(plots().size(), 1u);  // the scroll removed every recording_state().running, then drew one
    sampleAt(101.5);
    // Between scrolls the count of plots grows by one per sample.
    EXPECT_EQ(plots().size(), 2u);  // between scrolls, each sample adds a recording_state().running
}

// Ten intervals of 0.25 s make 2.5, truncated to a 2 s step. The loop ends at 104 s, and the next
// sample, at 104.25, moves the end to 106.
TEST_F(Recorder, AQuarterSecondIntervalScrollsByTwoSeconds) {
    setInterval(0.25);
    start();
    for (int i = 1; i <= 416; ++i) sampleAt(i * 0.25);
    EXPECT_EQ(xaxis().max, 104.0);  // 100, then +2 (2.5 truncated) at 100.25 and at 102.25
    sampleAt(104.25);
    EXPECT_EQ(xaxis().max, 106.0);
    EXPECT_EQ(xaxis().min, 0.0);
}

// Ten intervals of 0.05 s make 0.5, which truncates to a 0 step, so the end stays at 100 and each
// sample past it redraws the window alone.
TEST_F(Recorder, BelowATenthOfASecondTheAxisEndStaysAndEverySampleRedraws) {
    setInterval(0.05);
    start();
    for (int i = 1; i <= 60; ++i) sampleAt(i * 0.05);
    EXPECT_EQ(plots().size(), 59u);
    for (double t : {100.5, 101.0, 150.0}) {
        sampleAt(t);
        EXPECT_EQ(xaxis().max, 100.0);  // the step truncates to 0: the end stays put
        EXPECT_EQ(plots().size(), 1u);  // and every later sample redraws the window alone
        EXPECT_EQ(xaxis().min, 76.0);   // 100 - 24.95 + 1, truncated, after the oldest sample
    }
}

// One row of the value-text table: display mode, value, and the exact expected text.
struct ValueCase {
    int mode;
    double value;
    const char* text;
};

// Names each parameterised case in gtest's output by its mode and value.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << "mode " << c.mode << " value " << c.value; }

class ValueText : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueText, ShowsTheValueRightAlignedWithItsUnit) {
    // 32 characters hold the longest expected text, " 1.000000e+308 ppm O2", with its terminator.
    char text[32];
    value_text(text, GetParam().value, GetParam().mode);
    EXPECT_STREQ(text, GetParam().text);
}

// Mode 0 is always exponential. Mode 1 right-aligns three significant digits in 11 characters
// (100, 10.0, 1.00, 0.500; -5 gives -5.000). Mode 2 shows one decimal with " mV    ", which is as
// wide as " ppm O2". Modes 3 and 255 show " 0.0 mV    " whatever the value. Values too large for
// the fixed width fall back to exponential.
INSTANTIATE_TEST_SUITE_P(
    Modes, ValueText,
    ::testing::Values(ValueCase{0, 100.0, " 1.000000e+02 ppm O2"}, ValueCase{0, -5.0, " -5.000000e+00 ppm O2"},
                      ValueCase{1, 100.0, "        100 ppm O2"}, ValueCase{1, 10.0, "       10.0 ppm O2"},
                      ValueCase{1, 1.0, "       1.00 ppm O2"}, ValueCase{1, 0.5, "      0.500 ppm O2"},
                      ValueCase{1, -5.0, "     -5.000 ppm O2"}, ValueCase{2, 100.0, "      100.0 mV    "},
                      ValueCase{2, 0.5, "        0.5 mV    "}, ValueCase{3, 100.0, " 0.0 mV    "},
                      ValueCase{255, -5.0, " 0.0 mV    "}, ValueCase{1, 1e308, " 1.000000e+308 ppm O2"},
                      ValueCase{2, -2e20, " -2.000000e+20 mV    "}));

// Each sample writes one line of time with one decimal, a tab and the value in exponential form,
// failed samples included. The file holds the start's sample and those at 12.34, 13 and 14, so
// four lines.
TEST_F(Recorder, EverySampleIsALineFailedOnesIncluded) {
    start("rec.dat");
    EXPECT_TRUE(recording_state().toFile);
    EXPECT_EQ(seam::Text(psc, PSC_FILE), dir.path("rec.dat"));
    sampleAt(12.34);
    sim::Fault silent;
    silent.silent = true;
    module.setFault("m2", silent);
    // The silent sample and the one answered with letter 'x' are each written as 0.000000e+00.
    sampleAt(13.0);
    EXPECT_EQ(seam::Text(psc, PSC_VALUE), "NO CONNECTION");
    EXPECT_EQ(status(), "NO CONNECTION");
    module.clearFaults();
    sim::Fault x;
    x.letter = 'x';
    module.setFault("m2", x);
    sampleAt(14.0);
    // A reply carrying an unexpected letter is shown starting "* x=".
    EXPECT_EQ(seam::Text(psc, PSC_VALUE).substr(0, 4), "* x=");
    seam::Commit(psc, PSC_STOP);
    EXPECT_FALSE(recording_state().toFile);
    std::string content = dir.read("rec.dat");
    auto first = content.substr(0, content.find('\n') + 1);
    EXPECT_EQ(first.substr(0, 7), " 0.0\t1.");  // the start's sample, 12.5 give or take the drift
    EXPECT_EQ(first.substr(first.size() - 6), "e+01 \n");
    EXPECT_NE(content.find(" 12.3\t"), std::string::npos);
    EXPECT_NE(content.find(" 13.0\t0.000000e+00 \n"), std::string::npos);
    EXPECT_NE(content.find(" 14.0\t0.000000e+00 \n"), std::string::npos);
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 4);
    // The idle look after the stop.
    EXPECT_FALSE(seam::Dimmed(psc, PSC_IDLE_CTRL));
    EXPECT_TRUE(seam::Dimmed(psc, PSC_VALUE));
    EXPECT_EQ(seam::Color(psc, PSC_IDLE_INDICATOR), 0x008000);
}

// Three popups follow: the file dialog, the overwrite question and a second file dialog. Declining
// the overwrite brings the dialog back; answering 0 there starts the recording with no file and
// leaves the old content untouched.
TEST_F(Recorder, AnExistingFileIsOverwrittenOnlyWhenTheOperatorSaysSo) {
    dir.write("old.dat", "keep me\n");
    seam::AnswerFileSelect(1, dir.path("old.dat"));
    seam::AnswerConfirm(0);
    seam::AnswerFileSelect(0, "");
    seam::Commit(psc, PSC_IDLE_CTRL);
    auto p = seam::TakePopups();
    ASSERT_EQ(p.size(), 3u);
    auto look = seam::LastFileDialog();
    EXPECT_EQ(look.title, "Filename");
    EXPECT_EQ(look.accept, "OK");
    EXPECT_FALSE(look.newFolder);
    EXPECT_EQ(p[1].title, "File already exists !");
    EXPECT_EQ(p[1].text, "Do you want to overwrite it ?");
    EXPECT_EQ(seam::Text(psc, PSC_FILE), "no file");
    EXPECT_TRUE(recording_state().running);
    EXPECT_EQ(dir.read("old.dat"), "keep me\n");
    seam::Commit(psc, PSC_STOP);
    // This time the overwrite is confirmed, so the old file is replaced by the recording's lines.
    seam::AnswerFileSelect(1, dir.path("old.dat"));
    seam::AnswerConfirm(1);
    seam::Commit(psc, PSC_IDLE_CTRL);
    EXPECT_TRUE(recording_state().toFile);
    EXPECT_EQ(dir.read("old.dat").substr(0, 5), " 0.0\t");
    EXPECT_EQ(dir.read("old.dat").find("keep"), std::string::npos);
}

TEST_F(Recorder, AFileThatCannotBeOpenedLeavesTheRecordingWithoutAFile) {
    // The folder does not exist, so opening fails, yet the recording still runs without a file.
    seam::AnswerFileSelect(2, dir.path("no/such/folder/rec.dat"));
    seam::Commit(psc, PSC_IDLE_CTRL);
    EXPECT_FALSE(recording_state().toFile);
    EXPECT_TRUE(recording_state().running);
    EXPECT_EQ(seam::Text(psc, PSC_FILE), "no file");  // what the panel file gives it
    sim::Fault late;
    late.delay = 0.4;  // the time-out stays 0.6 s: no file was opened
    module.setFault("m2", late);
    sampleAt(1);
    // A reply 0.4 s late still arrives within the 0.6 s time-out.
    EXPECT_NE(seam::Text(psc, PSC_VALUE), "NO CONNECTION");
}

// Closing the recorder panel ends the recording and closes its file after two lines, the start's
// and the one at 1 s.
TEST_F(Recorder, ClosingThePanelEndsTheRecordingButKeepsTheRunningLook) {
    start("r.dat");
    sampleAt(1);
    seam::Close(psc);
    EXPECT_FALSE(seam::PanelVisible(psc));
    EXPECT_FALSE(recording_state().running);
    EXPECT_FALSE(recording_state().toFile);
    sampleAt(2);  // the timer takes no sample now
    std::string content = dir.read("r.dat");
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 2);
    show_recorder(m1, MENUBAR_RECORDER_SHOW, nullptr, p1);
    // Showing the panel again still shows the running look until Stop resets it to idle.
    EXPECT_TRUE(seam::Dimmed(psc, PSC_IDLE_CTRL));
    EXPECT_EQ(seam::Color(psc, PSC_RUN_INDICATOR), 0x800000);
    seam::Commit(psc, PSC_STOP);
    EXPECT_FALSE(seam::Dimmed(psc, PSC_IDLE_CTRL));
    EXPECT_TRUE(live_state().polling);  // the recording over, live polling is back
}

TEST_F(Recorder, LivePollingIsOffAndSaidSoWhileRecordingAndBackWithinOneIntervalAfterTheStop) {
    poll();
    EXPECT_FALSE(seam::Visible(p1, P1_LIVE));
    EXPECT_FALSE(seam::Dimmed(p1, P1_O2));
    start();
    EXPECT_TRUE(seam::Visible(p1, P1_LIVE));
    // The label names when live polling stopped, as hh:mm:ss.
    EXPECT_TRUE(std::regex_match(seam::Label(p1, P1_LIVE),
                                 std::regex(R"(Not live since \d\d:\d\d:\d\d: a recording is running)")))
        << seam::Label(p1, P1_LIVE);
    for (int ctrl : {P1_O2, P1_U1, P1_U3, P1_U5, P1_U6}) EXPECT_TRUE(seam::Dimmed(p1, ctrl)) << ctrl;
    sampleAt(1);
    // Drains the commands sent so far, so the next check sees only what the poll sends.
    sent();
    poll();
    EXPECT_TRUE(sent().empty());  // the main panel's timer polls nothing meanwhile
    seam::Commit(psc, PSC_STOP);
    EXPECT_FALSE(seam::Visible(p1, P1_LIVE));
    // After Stop the main timer fires again within one second.
    EXPECT_LE(seam::TimerRemaining(p1, P1_TIMER), 1.0);
    EXPECT_TRUE(seam::Dimmed(p1, P1_O2));  // still the value from before the recording
    poll();
    EXPECT_EQ(sent(), kPoll);
    EXPECT_FALSE(seam::Dimmed(p1, P1_O2));
    EXPECT_FALSE(seam::Dimmed(p1, P1_U1));
}

TEST_F(Recorder, ARecordingWithoutAConfirmedPortLeavesPollingOffAndSaysWhy) {
    // With no port confirmed, Stop cannot resume polling, and the live label gives the reason
    // instead.
    seam::ForgetPorts();
    start();
    seam::Commit(psc, PSC_STOP);
    EXPECT_FALSE(live_state().polling);
    EXPECT_NE(seam::Label(p1, P1_LIVE).find("no port confirmed yet"), std::string::npos);
}

// The reading rises as 10 + k², so each newest point tests the upper limit. Samples that draw
// nothing are skipped.
TEST_F(Recorder, AutoscaleHoldsTheNewestDrawnSampleInsideAndTheLimitLines) {
    answerInProcess();
    start();
    for (int k = 1; k < 8; ++k) {
        reading = 10.0 + k * k;
        sampleAt(k);
        auto p = plots();
        if (p.empty()) continue;
        auto y = seam::YAxis(psc, PSC_GRAPH);
        double newest = p.back().y.back();
        EXPECT_GT(y.max, newest) << k << ": the newest drawn sample lies on the edge";
        EXPECT_LT(y.min, *std::min_element(p.back().y.begin(), p.back().y.end())) << k;
    }
    double y[2] = {200.0, -20.0};
    const char* texts[2] = {"high 200 ppm", "low -20 ppm"};
    // Limit lines at 200 and -20 widen the autoscaled axis past both.
    SetGraphLevels(psc, PSC_GRAPH, y, texts, 2, 0xC62828);
    auto axis = seam::YAxis(psc, PSC_GRAPH);
    EXPECT_GT(axis.max, 200.0);
    EXPECT_LT(axis.min, -20.0);
}

// Mode 0 draws on a log axis that keeps a positive minimum above its maximum, even after zero and
// negative readings.
TEST_F(Recorder, ModeZeroDrawsOnALogAxisThatCopesWithZeroAndBelow) {
    SetCtrlVal(p1, P1_MODE, 0);
    start();
    EXPECT_TRUE(seam::YAxis(psc, PSC_GRAPH).log);
    sim::Fault x;
    x.letter = 'x';  // values of 0
    module.setFault("m2", x);
    for (int t = 1; t <= 5; ++t) sampleAt(t);
    module.clearFaults();
    module.setReading(-5.0);
    for (int t = 6; t <= 8; ++t) sampleAt(t);
    auto y = seam::YAxis(psc, PSC_GRAPH);
    EXPECT_GT(y.min, 0.0);
    EXPECT_GT(y.max, y.min);
    // Restarting in modes 1 and 2 switches the log axis off.
    for (int mode : {1, 2}) {
        seam::Commit(psc, PSC_STOP);
        SetCtrlVal(p1, P1_MODE, mode);
        start();
        EXPECT_FALSE(seam::YAxis(psc, PSC_GRAPH).log) << mode;
    }
}

// Stop with nothing running sends no command and raises no popup; it only sets the idle look.
TEST_F(Recorder, StopWhileIdleOnlyShowsTheIdleLook) {
    seam::Commit(psc, PSC_STOP);
    EXPECT_FALSE(recording_state().running);
    EXPECT_FALSE(recording_state().toFile);
    EXPECT_FALSE(seam::Dimmed(psc, PSC_IDLE_CTRL));
    EXPECT_TRUE(seam::Dimmed(psc, PSC_VALUE));
    EXPECT_EQ(seam::Color(psc, PSC_IDLE_INDICATOR), 0x008000);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(seam::TakePopups().empty());
    start("r.dat");  // and a recording starts as ever
    EXPECT_TRUE(recording_state().toFile);
    seam::Commit(psc, PSC_STOP);
}

TEST_F(Recorder, ReSynchronisingWhileRecordingLetsTheLivePollAndTheSamplesTakeTurns) {
    start("r.dat");
    sampleAt(1);
    // Resynchronising turns live polling back on while the recording goes on, so main-timer polls
    // and recorder samples then alternate.
    seam::Commit(p1, P1_GO);
    EXPECT_TRUE(live_state().polling);
    EXPECT_TRUE(live_state().recording);
    sent();
    poll();
    EXPECT_EQ(sent(), kPoll);
    sampleAt(2);
    EXPECT_EQ(sent(), Commands({"m2"}));
    poll();
    sampleAt(3);
    EXPECT_EQ(sent(), concat(kPoll, {"m2"}));
    // Four samples: the start's and those at 1, 2 and 3 s, each written as one line.
    EXPECT_EQ(recording_state().samples, 4);
    const std::string lines = dir.read("r.dat");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4);
    seam::Commit(psc, PSC_STOP);
    EXPECT_TRUE(live_state().polling);
    EXPECT_FALSE(live_state().recording);
}

TEST_F(Recorder, ANewIntervalTakesEffectWhileRecording) {
    start();
    for (int t = 1; t <= 100; ++t) sampleAt(t);
    // Applying 2 s while recording retimes the timer at once. The next scroll then steps by ten of
    // the new intervals, from 100 to 120.
    setInterval(2.0);
    EXPECT_EQ(seam::TimerInterval(psc, PSC_TIMER), 2.0);
    sampleAt(101);
    EXPECT_EQ(xaxis().max, 120.0);  // ten of the new intervals
    EXPECT_EQ(xaxis().min, 0.0);
    EXPECT_TRUE(recording_state().running);
}

// Opening a recording file restarts the main timer once; a start without a file leaves it
// untouched.
TEST_F(Recorder, OpeningARecordingFileRestartsTheMainTimer) {
    ASSERT_TRUE(seam::TimerRunning(p1, P1_TIMER));
    const int before = seam::TimerRestarts(p1, P1_TIMER);
    start();  // no file: the timer runs on
    EXPECT_EQ(seam::TimerRestarts(p1, P1_TIMER), before);
    seam::Commit(psc, PSC_STOP);
    const int stopped = seam::TimerRestarts(p1, P1_TIMER);
    start("r.dat");
    EXPECT_EQ(seam::TimerRestarts(p1, P1_TIMER), stopped + 1);
    // More than the interval less 0.2 s remaining shows that the restart has just happened.
    EXPECT_GT(seam::TimerRemaining(p1, P1_TIMER), seam::TimerInterval(p1, P1_TIMER) - 0.2);
}

TEST_F(Recorder, ClosingTheMainPanelWhileRecordingWritesTheSettingsAndEndsAtOnce) {
    start("r.dat");
    sampleAt(1);
    // Closing the main panel exits the process with code 0, so it runs as a death test. It writes
    // the settings file, and both recorded lines reach the file whole.
    EXPECT_EXIT(seam::Close(p1), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(dir.read("pavro.ini"), " 1 1.000000 1 1 0.000000 10.000000 0.000000 10.000000 Lu_2002\n");
    std::string content = dir.read("r.dat");
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 2);  // both lines, none cut short
}

}  // namespace
