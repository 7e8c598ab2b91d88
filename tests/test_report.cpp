// SPDX-License-Identifier: GPL-3.0-or-later
// The report of a recording: its pure parts (clock times read back, excursions beyond the limits
// of their time), and PDFs of recordings the program made against the simulator, read back with
// poppler's pdftotext, pdfinfo and pdftoppm: the head, the viewer's statistics, every excursion,
// the events of the range and none outside it, the seal; the command line's exit status.
#include "app.h"
#include "eventlog.h"
#include "paper.h"
#include "watch_file.h"
#include "process.h"
#include "report.h"
#include "sim_fixture.h"
#include "viewer.h"
#include "watch.h"

#include <cmath>
#include <fstream>
#include <map>
#include <regex>

namespace {

// ----- pure parts ------------------------------------------------------------------------------

TEST(ReportTime, IsoTimesWithAnOffsetOrZReadBackToTheMillisecondAndOtherTextIsRefused) {
    long long ms = 0;
    // The fraction after the seconds is kept: .250 adds 250 ms.
    ASSERT_TRUE(iso_time_ms("2026-12-13T10:00:00.250+01:00", &ms));
    EXPECT_EQ(ms, 1797152400250LL);
    // 09:00Z and 03:30-05:30 name the same instant as 10:00+01:00, all 09:00 UTC, so each gives
    // the same count without the 250 ms.
    ASSERT_TRUE(iso_time_ms("2026-12-13T09:00:00Z", &ms));
    EXPECT_EQ(ms, 1797152400000LL);
    ASSERT_TRUE(iso_time_ms("2026-12-13T03:30:00-05:30", &ms));
    EXPECT_EQ(ms, 1797152400000LL);
    ASSERT_TRUE(iso_time_ms("2024-02-29T00:00:00+00:00", &ms));  // a leap day
    EXPECT_EQ(ms, 1709164800000LL);
    // Each is refused: empty, a date alone, month 13, an offset without minutes, a word, and
    // trailing text.
    for (const char* bad : {"", "2026-12-13", "2026-13-01T00:00:00Z", "2026-12-13T10:00:00+1", "yesterday",
                            "2026-12-13T10:00:00.5+01:00 trailing"})
        EXPECT_FALSE(iso_time_ms(bad, &ms)) << bad;
    EXPECT_FALSE(iso_time_ms("2026-12-13T10:00:00", &ms)) << "no offset, and local not asked for";
    bool local = false;
    // With `local` supplied, a time without an offset is accepted and flagged as local clock time.
    ASSERT_TRUE(iso_time_ms("2026-12-13T10:00:00", &ms, &local));
    EXPECT_TRUE(local);
    char back[40];
    // Written back as local time it gives the same wall-clock text, so the milliseconds were read
    // in the local zone.
    LocalTimeTextAt(ms, back, sizeof back, 2);
    EXPECT_STREQ(back, "2026-12-13 10:00:00") << "the local clock time it names";

    double s = 0;
    // A plain number is taken as seconds since the start.
    EXPECT_TRUE(report_time("90.5", 1797152400000LL, &s));
    EXPECT_EQ(s, 90.5);
    // An ISO time gives its distance from the start in seconds: 10:01:30+01:00 less 10:00:00+01:00
    // is 90 s.
    EXPECT_TRUE(report_time("2026-12-13T10:01:30+01:00", 1797152400000LL, &s));
    EXPECT_EQ(s, 90.0);
    // A start of -1 stands for no recording info, so only plain seconds can be read.
    EXPECT_FALSE(report_time("2026-12-13T10:01:30+01:00", -1, &s)) << "no info: seconds only";
    EXPECT_FALSE(report_time("soon", 1797152400000LL, &s));
}

// NaN marks a limit as absent: std::isfinite makes its `has` false, so limits_at(t, 20.0) sets
// only the ppm high limit.
InfoLimits limits_at(const char* time, double ppmHigh, double ppmLow = NAN) {
    InfoLimits l;
    l.time = time;
    l.has[0] = std::isfinite(ppmHigh);
    l.value[0] = ppmHigh;
    l.has[1] = std::isfinite(ppmLow);
    l.value[1] = ppmLow;
    return l;
}

// The same instant that iso_time_ms gives for 10:00:00+01:00 in the time test above.
constexpr long long kStart = 1797152400000LL;  // 2026-12-13T10:00:00+01:00

TEST(Excursions, EachStretchBeyondALimitWithItsWorstValueDurationAndTotal) {
    ExcursionFinder f({limits_at("2026-12-13T10:00:00.000+01:00", 20.0, 5.0)}, kStart, kFeedPpm);
    const double values[] = {10, 21, 25, 22, 10, 4, 3, 10, 30, 31};
    // Samples at 0..9 s against a 20 ppm high and a 5 ppm low: 21, 25 and 22 at 1..3 s are high
    // until 4 s; 4 and 3 at 5..6 s are low until 7 s; 30 and 31 at 8..9 s are still high at the
    // end.
    for (int i = 0; i < 10; ++i) f.sample(i, values[i], false);
    // finish() closes the stretch still beyond at the last sample: it ends at 9 s, is marked open
    // and adds 1 s, so total(0) is 3 + 1 = 4.
    f.finish();
    const auto& e = f.found();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].limit, 0);
    EXPECT_EQ(e[0].start, 1.0);
    EXPECT_EQ(e[0].end, 4.0);  // the first sample back within
    EXPECT_EQ(e[0].duration(), 3.0);
    EXPECT_EQ(e[0].worst, 25.0);
    EXPECT_EQ(e[0].worstAt, 2.0);
    EXPECT_FALSE(e[0].open);
    EXPECT_EQ(e[1].limit, 1);  // below the low limit
    EXPECT_EQ(e[1].start, 5.0);
    EXPECT_EQ(e[1].end, 7.0);
    EXPECT_EQ(e[1].worst, 3.0);
    EXPECT_EQ(e[2].start, 8.0);  // still beyond where the range ends
    EXPECT_EQ(e[2].end, 9.0);
    EXPECT_TRUE(e[2].open);
    EXPECT_EQ(f.total(0), 4.0);
    EXPECT_EQ(f.total(1), 2.0);
    EXPECT_TRUE(f.used(0) && f.used(1));
    // Indexes 2 and 3 are the mV pair; with a ppm recording only the ppm pair is used.
    EXPECT_FALSE(f.used(2) || f.used(3)) << "the mV pair is not the recording's unit";
}

TEST(Excursions, TheLimitsInForceAtEachSamplesTimeCountNotTodaysAndAFailedSampleEndsAStretch) {
    // 20 ppm from the start, 30 ppm from 5 s on, none from 8 s on.
    ExcursionFinder f({limits_at("2026-12-13T10:00:00.000+01:00", 20.0), limits_at("2026-12-13T10:00:05.000+01:00", 30.0),
                       limits_at("2026-12-13T10:00:08.000+01:00", NAN)},
                      kStart, kFeedPpm);
    // Traced against 20, then 30, then no limit: 25 at 0..1 s, broken by the failed sample at 2 s;
    // 25 at 3..4 s, within 30 at 5 s; 35 at 6 s, within at 7 s; 99 at 8..9 s has no limit. Total 2
    // + 2 + 1 = 5 s.
    const double values[] = {25, 25, 0, 25, 25, 25, 35, 25, 99, 99};
    const bool failed[] = {false, false, true, false, false, false, false, false, false, false};
    for (int i = 0; i < 10; ++i) f.sample(i, values[i], failed[i]);
    f.finish();
    const auto& e = f.found();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].start, 0.0);
    EXPECT_EQ(e[0].end, 2.0) << "the failed sample is no reading: the stretch ends there";
    EXPECT_EQ(e[1].start, 3.0);
    EXPECT_EQ(e[1].end, 5.0) << "25 ppm is within the 30 ppm that holds from 5 s";
    EXPECT_EQ(e[1].limitValue, 20.0);
    EXPECT_EQ(e[2].start, 6.0);
    EXPECT_EQ(e[2].limitValue, 30.0);
    EXPECT_EQ(e[2].end, 7.0);
    EXPECT_EQ(f.total(0), 5.0);

    // With the unit unknown, neither pair applies, so 50 against a 20 ppm limit finds nothing.
    ExcursionFinder unknown({limits_at("2026-12-13T10:00:00.000+01:00", 20.0)}, kStart, kFeedUnknown);
    unknown.sample(0, 50, false);
    unknown.finish();
    EXPECT_TRUE(unknown.found().empty()) << "a unit not known chooses no pair";
}

TEST(Excursions, TheChartsLimitLinesSpanTheTimeEachLimitHeldWithinTheRange) {
    RecordingInfo info;
    info.startUnixMs = kStart;
    info.unit = kFeedPpm;
    info.limits = {limits_at("2026-12-13T10:00:00.000+01:00", 20.0, 5.0), limits_at("2026-12-13T10:00:10.000+01:00", 30.0)};
    info.limits[1].has[2] = true;  // an mV limit: not the recording's unit
    // Steps for the range 4..60 s: high 20 and low 5 from 4 to 10 s, then high 30 from 10 to 60 s;
    // the second entry has no ppm low and its mV limit is not drawn.
    const auto steps = limit_steps(info, 4.0, 60.0);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].limit, 0);
    EXPECT_EQ(steps[0].from, 4.0);  // the range's beginning
    EXPECT_EQ(steps[0].to, 10.0);   // the next limits' time
    EXPECT_EQ(steps[1].limit, 1);
    EXPECT_EQ(steps[1].value, 5.0);
    EXPECT_EQ(steps[2].value, 30.0);
    EXPECT_EQ(steps[2].from, 10.0);
    EXPECT_EQ(steps[2].to, 60.0);
    // A range from 12 s starts after the first entry gave way at 10 s, leaving only the 30 ppm
    // step.
    EXPECT_EQ(limit_steps(info, 12.0, 60.0).size(), 1u) << "the first limits ended before the range";
    info.unit = kFeedUnknown;
    EXPECT_TRUE(limit_steps(info, 0.0, 60.0).empty());
}

// ----- reports of recordings the program made ----------------------------------------------------

std::string pdf_text(const std::string& pdf) { return commandOutput("pdftotext -layout '" + pdf + "' - 2>&1"); }

// Both poppler tools must be on PATH; the shell's `command -v` finds them.
bool poppler() { return std::system("command -v pdftotext >/dev/null && command -v pdftoppm >/dev/null") == 0; }

// Each space run made one blank, so a table's columns read as words.
std::string squeezed(std::string s) {
    // Only runs of spaces collapse; newlines stay, so a check such as "Samples 12\n" can still
    // anchor on a line end.
    std::string out;
    for (char c : s) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

class Report : public RecorderTest {
protected:
    void SetUp() override {
        // Skipping before RecorderTest::SetUp runs means nothing is started when the tools are
        // missing.
        if (!poppler()) GTEST_SKIP() << "poppler-utils (pdftotext, pdftoppm) are not installed";
        RecorderTest::SetUp();
        // The wall clock starts at kStart, so recording times and the limits' times in the info
        // line up with the fixed times used in the checks.
        seam::StartWallClockAt(kStart);
        answerInProcess();
    }
    void TearDown() override {
        seam::StartWallClockAt(-1);
        RecorderTest::TearDown();
    }
    // Sets the value the next sample reads, moves the clock to t seconds after the recording's
    // start and ticks once, so one sample is taken at exactly t s.
    void sampleAt(double t, double value) {
        reading = value;
        seam::SetTime(recording_state().startedAt + t);
        seam::Tick(psc, PSC_TIMER);
    }
    void setLimits(const std::map<std::string, std::string>& fields) {
        seam::AnswerForm(fields, true);
        limits_dialog();
    }
    // A recording run.dat: 10 ppm, then above 20 ppm for 3 s, the high limit raised to 30 ppm at
    // 7 s, above that for 2 s; stopped at 12 s.
    void record() {
        // Set before the start, so 20 ppm is the recording's first limits entry.
        setLimits({{"High limit, ppm", "20"}});
        reading = 10.0;
        seam::AnswerFileSelect(2, dir.path("run.dat"));
        seam::Commit(psc, PSC_IDLE_CTRL);  // the first sample at 0 s
        // values[0] is never taken from the array: the start samples `reading`, already 10.
        const double values[] = {10, 21, 26, 22, 10, 10, 25, 25, 35, 33, 12, 10};
        for (int i = 1; i < 12; ++i) {
            // The limit is raised before the 7 s sample, so from 7 s on samples are compared with
            // 30 ppm.
            if (i == 7) setLimits({{"High limit, ppm", "30"}});
            sampleAt(i, values[i]);
        }
        seam::Commit(psc, PSC_STOP);
    }
    // The viewer's least, greatest and mean of `name`, each in the report beside its label.
    void expect_viewers_statistics(const std::string& name, const std::string& words) {
        seam::AnswerFileSelect(1, dir.path(name));
        seam::Commit(psc, PSC_LOAD);
        const std::string stats = seam::Text(psc, PSC_STATS);
        for (auto [what, label] : {std::pair<const char*, const char*>{"least ", "Least "},
                                   {"greatest ", "Greatest "}, {"mean ", "Mean "}}) {
            const std::size_t at = stats.find(what);
            ASSERT_NE(at, std::string::npos) << stats;
            const std::size_t from = at + std::strlen(what);
            const std::string value = stats.substr(from, stats.find_first_of(",;", from) - from);
            EXPECT_NE(words.find(label + value), std::string::npos) << label << value << "\n" << stats << "\n" << words;
        }
    }
    // Reports the whole of run.dat by default; with false as the fourth argument the pages come
    // out A4, as pdfinfo shows, and the cut-off test passes true and gets letter.
    ReportOutcome report(const std::string& out, ReportRange range = {}) {
        char folder[kMaxPathname];
        GetProjectDir(folder);
        return report_write(dir.path("run.dat").c_str(), dir.path(out).c_str(), range, false, folder);
    }
};

TEST_F(Report, HoldsTheHeadTheViewersStatisticsEveryExcursionAndTheEventsOfTheRange) {
    // An event logged before the recording starts, which must not be listed.
    event_log("settings-written", "before the recording: not listed");
    seam::SetTime(1005.0);
    record();
    const std::string logged = dir.read("pavro-events.log");
    // Also the raised high limit, 40 ppm, must not appear in the report.
    setLimits({{"High limit, ppm", "40"}});  // after it: neither its limits nor its event count
    ReportOutcome r = report("run.pdf");
    ASSERT_EQ(r.status, kReportWritten) << r.why;
    const std::string text = pdf_text(dir.path("run.pdf"));
    const std::string words = squeezed(text);

    // The head.
    EXPECT_NE(words.find("Start 2026-12-13 "), std::string::npos) << text;
    EXPECT_NE(words.find("(stop)"), std::string::npos) << text;
    EXPECT_NE(words.find("Interval 1.0 s"), std::string::npos) << text;
    // The newline pins the count to exactly 12 samples, 0..11 s.
    EXPECT_NE(words.find("Samples 12\n"), std::string::npos) << text;
    EXPECT_NE(words.find("Seal unchanged since it was recorded"), std::string::npos) << text;
    EXPECT_NE(words.find("port COM1"), std::string::npos) << text;
    EXPECT_NE(words.find("Started by "), std::string::npos) << text;
    EXPECT_NE(words.find("(operator)"), std::string::npos) << "who, from the recording-start event\n" << text;
    EXPECT_EQ(words.find("Started by not known"), std::string::npos) << text;

    expect_viewers_statistics("run.dat", words);
    EXPECT_NE(words.find("Least 10.0"), std::string::npos) << text;
    EXPECT_NE(words.find("Greatest 35.0"), std::string::npos) << text;
    // 35 at 8 s is the greatest sample.
    EXPECT_NE(words.find(" at 8.0 s"), std::string::npos) << text;  // the greatest's time
    EXPECT_NE(words.find("Standard deviation "), std::string::npos) << text;

    // Every excursion, against the limit of its time: 20 ppm until 7 s, then 30 ppm.
    EXPECT_NE(words.find("Above ppm_high: 3 excursions, 6.0 s in total"), std::string::npos) << text;
    EXPECT_NE(words.find("1 1.0 s"), std::string::npos) << text;
    EXPECT_NE(words.find("4.0 s"), std::string::npos) << text;
    // #, start, end, duration, worst, its time, the limit then in force.
    const std::string rows = std::regex_replace(words, std::regex(R"(\(\d\d:\d\d:\d\d\) )"), "");  // clock times off
    EXPECT_NE(rows.find("1 1.0 s 4.0 s 3.0 s 26.00 ppm O2 2.0 s 20.00 ppm O2"), std::string::npos) << text;
    EXPECT_NE(rows.find("2 6.0 s 7.0 s 1.0 s 25.00 ppm O2 6.0 s 20.00 ppm O2"), std::string::npos) << text;
    EXPECT_NE(rows.find("3 8.0 s 10.0 s 2.0 s 35.00 ppm O2 8.0 s 30.00 ppm O2"), std::string::npos) << text;
    EXPECT_EQ(words.find("40.00 ppm O2"), std::string::npos) << "today's limit is not the recording's\n" << text;

    // The events of the range, none outside it.
    EXPECT_NE(text.find("limits-changed"), std::string::npos) << text;
    EXPECT_NE(text.find("recording-start"), std::string::npos) << text;
    EXPECT_NE(text.find("recording-stop"), std::string::npos) << text;
    EXPECT_EQ(text.find("before the recording"), std::string::npos) << text;
    EXPECT_EQ(text.find("ppm_high=40"), std::string::npos) << text;
    EXPECT_EQ(text.find("chain="), std::string::npos) << "the chain is the log's, not the reader's\n" << text;
    const std::size_t raised = std::count(text.begin(), text.end(), '\n') > 0 ? text.find("alarm-raised") : 0;
    // alarm-raised is listed in the report just when the log held one.
    EXPECT_EQ(raised != std::string::npos, logged.find("alarm-raised") != std::string::npos) << text;

    // Every font embedded: pdffonts lists each with "yes" under "emb".
    const std::string fonts = commandOutput("pdffonts '" + dir.path("run.pdf") + "'");
    const auto fontLines = textLines(fonts);
    ASSERT_GT(fontLines.size(), 2u) << fonts;
    for (std::size_t i = 2; i < fontLines.size(); ++i) {
        const std::string& f = fontLines[i];
        EXPECT_NE(f.find(" yes "), std::string::npos) << "not embedded: " << f;
    }

    // The foot and the reviewer's lines; pdfinfo agrees on the pages.
    const std::string info = commandOutput("pdfinfo '" + dir.path("run.pdf") + "'");
    EXPECT_NE(info.find("Page size:       595 x 842 pts (A4)"), std::string::npos) << info;
    // The page count pdfinfo gives, read from its "Pages:" field.
    const std::size_t pages = std::stoul(info.substr(info.find("Pages:") + 6));
    EXPECT_NE(words.find("page 1 of " + std::to_string(pages)), std::string::npos) << text;
    EXPECT_NE(words.find("page " + std::to_string(pages) + " of " + std::to_string(pages)), std::string::npos);
    for (const char* line : {"Reviewed by", "Date", "Signature"}) EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(text.find("pavro 0."), std::string::npos) << text;
}

TEST_F(Report, ARangeHoldsOnlyItsSamplesAndEventsAndTheTraceIsDrawn) {
    record();
    ReportRange range;
    range.whole = false;
    // 7.5 s to 11.5 s holds the samples at 8, 9, 10 and 11 s.
    range.from = 7.5;
    range.to = 11.5;  // beyond the last sample: the stop's event
    ReportOutcome r = report("part.pdf", range);
    ASSERT_EQ(r.status, kReportWritten) << r.why;
    const std::string words = squeezed(pdf_text(dir.path("part.pdf")));
    EXPECT_NE(words.find("Samples 4 (0 failed"), std::string::npos) << words;  // 8, 9, 10, 11 s
    EXPECT_NE(words.find("Least 10.0"), std::string::npos) << words;
    // Only the 8..10 s excursion lies in the range; 1..4 s and 6..7 s come before it.
    EXPECT_NE(words.find("Above ppm_high: 1 excursion, 2.0 s in total"), std::string::npos) << words;
    EXPECT_EQ(words.find("recording-start"), std::string::npos) << "at 0 s: outside the range\n" << words;
    EXPECT_EQ(words.find("limits-changed"), std::string::npos) << "at 7 s: outside the range\n" << words;
    EXPECT_NE(words.find("recording-stop"), std::string::npos) << words;  // at 11 s

    // The trace: the chart's dark blue drawn on the first page.
    ASSERT_EQ(std::system(("pdftoppm -r 50 -f 1 -l 1 '" + dir.path("part.pdf") + "' '" + dir.path("page") + "'").c_str()), 0);
    std::ifstream in(dir.path("page-1.ppm"), std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    std::string pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(magic, "P6");
    // A P6 image with a maximum below 256 holds 3 bytes per pixel.
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(w * h * 3));
    long long blue = 0;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        const auto r8 = static_cast<unsigned char>(pixels[i]), g8 = static_cast<unsigned char>(pixels[i + 1]),
                   b8 = static_cast<unsigned char>(pixels[i + 2]);
        // A pixel counts as the trace's dark blue when red and green are below 90 and blue is
        // above 110; more than 40 of them show the trace was drawn.
        blue += r8 < 90 && g8 < 90 && b8 > 110;
    }
    EXPECT_GT(blue, 40) << "the trace is drawn";
}

TEST_F(Report, AChangedRecordingIsSaidChangedAndACutOffAndResumedOneNamesItsInterruption) {
    record();
    std::string file = dir.read("run.dat");
    // The same one-digit, same-size change as in the seal checks.
    const std::size_t digit = file.find('\t') + 2;
    file[digit] = file[digit] == '1' ? '2' : '1';
    dir.write("run.dat", file);
    ASSERT_EQ(report("changed.pdf").status, kReportWritten);
    EXPECT_NE(squeezed(pdf_text(dir.path("changed.pdf"))).find("Seal changed since it was recorded"), std::string::npos);

    // Cut off, the process gone without a stop, then taken up again.
    seam::AnswerFileSelect(2, dir.path("cut.dat"));
    seam::Commit(psc, PSC_IDLE_CTRL);
    sampleAt(1, 10);
    // cut.dat has samples at 0 s and 1 s and is then closed without a stop.
    CloseFile(recording_state().file);
    start_program();
    connect();
    answerInProcess();
    show_recorder(m1, MENUBAR_RECORDER_SHOW, nullptr, p1);
    ASSERT_TRUE(seam::Visible(psc, PSC_RESUME));
    seam::Commit(psc, PSC_RESUME);
    sampleAt(1, 10);
    seam::Commit(psc, PSC_STOP);
    char folder[kMaxPathname];
    GetProjectDir(folder);
    // true as the fourth argument gives the letter pages that pdfinfo reports below.
    ASSERT_EQ(report_write(dir.path("cut.dat").c_str(), dir.path("cut.pdf").c_str(), {}, true, folder).status,
              kReportWritten);
    const std::string words = squeezed(pdf_text(dir.path("cut.pdf")));
    // The interruption is named with the time, since the start, at which the file was cut off.
    EXPECT_NE(words.find("Interruptions cut off after 1.0 s, resumed 2026-12-13"), std::string::npos) << words;
    EXPECT_NE(words.find("Seal unchanged since it was recorded"), std::string::npos) << words;
    const std::string info = commandOutput("pdfinfo '" + dir.path("cut.pdf") + "'");
    EXPECT_NE(info.find("(letter)"), std::string::npos) << info;
}

TEST_F(Report, TheViewersMenuWritesTheReportOfTheViewedFileAndLogsItsSha256) {
    record();
    // While nothing is viewed the menu has three entries; loading a file adds the report entry
    // last.
    EXPECT_EQ(seam::GraphMenu(psc, PSC_GRAPH).size(), 3u) << "no report while nothing is viewed";
    seam::AnswerFileSelect(1, dir.path("run.dat"));
    seam::Commit(psc, PSC_LOAD);
    const auto menu = seam::GraphMenu(psc, PSC_GRAPH);
    ASSERT_EQ(menu.back(), "Report (PDF)\u2026");
    // Two answers are queued: the recording's own name is refused with a popup, and the second,
    // given without an extension, gets ".pdf".
    seam::AnswerFileSelect(1, dir.path("run.dat"));  // the recording itself: refused, asked again
    seam::AnswerFileSelect(2, dir.path("viewed"));   // ".pdf" added
    // Popups raised so far are cleared, so only those from the menu choice are searched.
    seam::TakePopups();
    seam::ChooseGraphMenu(psc, PSC_GRAPH, "Report (PDF)\u2026");
    bool refused = false;
    for (const seam::Popup& p : seam::TakePopups())
        refused = refused || p.text == "That is a recording: a report is never written over one. Choose another name.";
    EXPECT_TRUE(refused);
    ASSERT_TRUE(fs::exists(dir.path("viewed.pdf")));
    const std::string log = dir.read("pavro-events.log");
    const std::size_t at = log.rfind("\treport\t");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    // whole(0.0-11.0) spans the first to the last sample time.
    EXPECT_NE(line.find("file=" + dir.path("run.dat") + " range=whole(0.0-11.0) output=" + dir.path("viewed.pdf")),
              std::string::npos) << line;
    const std::string sum = commandOutput("sha256sum '" + dir.path("viewed.pdf") + "'");
    // The logged digest matches sha256sum's 64 hex characters for the written PDF.
    EXPECT_NE(line.find("sha256=" + sum.substr(0, 64)), std::string::npos) << line;
}

TEST_F(Report, ALongFileReadInTwoHalvesAtOnceGivesWhatOneReadingFromTheStartGives) {
    // 9 MB: read in halves. One excursion across the middle, the greatest value in the second half.
    std::string text;
    char line[64];
    for (int i = 0; i < 420000; ++i) {
        // Samples every 0.1 s: 25 from i = 190000 to 229999, that is 19000.0 s until it is back
        // within at 23000.0 s, and otherwise 10 to 10.75, never above 20.
        double v = i >= 190000 && i < 230000 ? 25.0 : 10.0 + (i % 7) * 0.125;
        // One sample of 40 at 30000.0 s, back within at 30000.1 s: a 0.1 s excursion, which makes
        // the total 4000 + 0.1 = 4000.1 s.
        if (i == 300000) v = 40.0;
        text.append(line, static_cast<std::size_t>(Fmt(line, " %f[p1]\t%f[e2] \n", i * 0.1, v)));
    }
    // Past 8 MiB, so the report reads the file in two halves and the 4000 s excursion straddles
    // the middle.
    ASSERT_GT(text.size(), 8u << 20);
    dir.write("long.dat", text);
    RecordingInfo info;
    info.start = "2026-12-13T10:00:00.000+01:00";
    info.startUnixMs = kStart;
    info.unit = kFeedPpm;
    info.interval_s = 0.1;
    info.programVersion = "0.1.0";
    info.limits.push_back(limits_at("2026-12-13T10:00:00.000+01:00", 20.0));
    ASSERT_EQ(info_write(dir.path("long.dat").c_str(), info), 0);
    char folder[kMaxPathname];
    GetProjectDir(folder);
    ASSERT_EQ(report_write(dir.path("long.dat").c_str(), dir.path("long.pdf").c_str(), {}, false, folder).status,
              kReportWritten);
    const std::string words = squeezed(pdf_text(dir.path("long.pdf")));
    // 4000 s is 66 min 40 s, shown as 1:06:40.
    EXPECT_NE(words.find("Above ppm_high: 2 excursions, 4000.1 s (1:06:40) in total"), std::string::npos) << words;
    EXPECT_NE(words.find("1 19000.0 s ("), std::string::npos) << "one excursion across the halves\n" << words;
    EXPECT_NE(words.find(") 23000.0 s ("), std::string::npos) << words;
    EXPECT_NE(words.find(") 4000.0 s (1:06:40) 2.500000e+01 ppm O2"), std::string::npos) << words;
    EXPECT_NE(words.find("2 30000.0 s ("), std::string::npos) << words;
    EXPECT_NE(words.find("Greatest 4.000000e+01 ppm O2 at 30000.0 s"), std::string::npos) << words;
    EXPECT_NE(words.find("Samples 420000 (0 failed"), std::string::npos) << words;
    expect_viewers_statistics("long.dat", words);
}

TEST_F(Report, RunsBesideTheProgramStillRecordingAndACancelledOneLeavesNoFile) {
    // The built binary is copied into the test folder so it runs beside that folder's log and
    // settings.
    fs::copy_file(std::string(PAVRO_BIN_DIR) + "/pavro", dir.path("pavro"));
    seam::AnswerFileSelect(2, dir.path("run.dat"));
    seam::Commit(psc, PSC_IDLE_CTRL);
    sampleAt(1, 12.0);
    // The command-line report runs without a display while this process still has run.dat open and
    // recording.
    const std::string out = commandOutput("cd '" + dir.path() + "' && env -u DISPLAY ./pavro --report run.dat --output live.pdf 2>&1; echo status=$?");
    EXPECT_NE(out.find("status=0"), std::string::npos) << out;
    const std::string words = squeezed(pdf_text(dir.path("live.pdf")));
    EXPECT_NE(words.find("End still recording when this report was made"), std::string::npos) << words;
    EXPECT_NE(words.find("Seal not sealed yet: still recording"), std::string::npos) << words;
    sampleAt(2, 13.0);  // the recording goes on, its file its own
    seam::Commit(psc, PSC_STOP);
    // Three lines, samples at 0, 1 and 2 s: the report run left the live file as it was.
    EXPECT_EQ(textLines(dir.read("run.dat")).size(), 3u);

    // A long file's report cancelled in the viewer: no file, nothing aside, the event says so.
    std::string text;
    char line[64];
    for (int i = 0; i < 420000; ++i) text.append(line, static_cast<std::size_t>(Fmt(line, " %f[p1]\t%f[e2] \n", i * 0.1, 10.0)));
    dir.write("long.dat", text);
    seam::AnswerFileSelect(1, dir.path("long.dat"));
    seam::Commit(psc, PSC_LOAD);
    seam::AnswerFileSelect(2, dir.path("long.pdf"));
    seam::ProgressScript(0.3, 0.0);
    seam::ChooseGraphMenu(psc, PSC_GRAPH, "Report (PDF)\u2026");
    EXPECT_TRUE(seam::ProgressShown());
    // A cancelled report leaves neither the output nor its .part file.
    EXPECT_FALSE(fs::exists(dir.path("long.pdf")));
    EXPECT_FALSE(fs::exists(dir.path("long.pdf.part")));
    const std::string log = dir.read("pavro-events.log");
    const std::size_t at = log.rfind("\treport\t");
    ASSERT_NE(at, std::string::npos) << log;
    // The last report event names the output and says it was cancelled.
    EXPECT_NE(log.find("output=" + dir.path("long.pdf") + " cancelled", at), std::string::npos) << log.substr(at);
}

TEST_F(Report, ThePaperIsTheOneReportPageChoosesAndAWrongValueIsNamed) {
    std::string problem;
    dir.write("pavro-watch.ini", "[report]\npage=letter\n");
    // page=letter selects letter and leaves no problem text.
    EXPECT_TRUE(report_letter(&problem));
    EXPECT_EQ(problem, "");
    // The settings file's check reports no unknown key for [report] page.
    EXPECT_TRUE(watch_file_unknown(dir.path("pavro-watch.ini").c_str()).empty()) << "[report] page is known";
    dir.write("pavro-watch.ini", "[report]\npage=a4\n");
    EXPECT_FALSE(report_letter(&problem));
    // A value that is neither a4 nor letter falls back to the locale's paper and the problem names
    // the value.
    dir.write("pavro-watch.ini", "[report]\npage=A3\n");
    EXPECT_EQ(report_letter(&problem), PaperLetterByLocale());
    EXPECT_EQ(problem, "[report] page=A3 is neither a4 nor letter: the locale's paper is used");
    record();
    ASSERT_EQ(report("letter.pdf").status, kReportWritten);  // the test's own paper: A4
    // Set to letter before the menu's report, which reads [report] page and so writes a letter
    // PDF.
    dir.write("pavro-watch.ini", "[report]\npage=letter\n");
    seam::AnswerFileSelect(1, dir.path("run.dat"));
    seam::Commit(psc, PSC_LOAD);
    seam::AnswerFileSelect(2, dir.path("menu.pdf"));
    seam::ChooseGraphMenu(psc, PSC_GRAPH, "Report (PDF)\u2026");
    EXPECT_NE(commandOutput("pdfinfo '" + dir.path("menu.pdf") + "'").find("(letter)"), std::string::npos);
}

TEST_F(Report, TheServicesUnattendedRecordingIsReportedWithItsLimitsAndExcursions) {
    setLimits({{"High limit, ppm", "20"}});
    // A [service] section is appended to the existing settings: a name pattern for the recording
    // and a 1 s interval.
    dir.write("pavro-watch.ini", dir.read("pavro-watch.ini") + "[service]\nrecord=svc-%i.dat\ninterval=1\n");
    reading = 10.0;
    service_record_start();
    ASSERT_TRUE(recording_state().running);
    const std::string path = recording_state().path;
    // 22 and 24 at 1..2 s are above 20 until 3 s: one excursion of 2.0 s.
    const double values[] = {10, 22, 24, 10, 10};
    for (int i = 1; i < 5; ++i) sampleAt(i, values[i]);
    seam::Commit(psc, PSC_STOP);
    char folder[kMaxPathname];
    GetProjectDir(folder);
    ASSERT_EQ(report_write(path.c_str(), dir.path("svc.pdf").c_str(), {}, false, folder).status, kReportWritten);
    const std::string words = squeezed(pdf_text(dir.path("svc.pdf")));
    EXPECT_NE(words.find("Samples 5\n"), std::string::npos) << words;
    EXPECT_NE(words.find("Above ppm_high: 1 excursion, 2.0 s in total"), std::string::npos) << words;
    EXPECT_NE(words.find("Seal unchanged since it was recorded"), std::string::npos) << words;
    // Who started it is known even for the service's unattended recording.
    EXPECT_EQ(words.find("Started by not known"), std::string::npos) << words;
}

// ----- the command line ------------------------------------------------------------------------

class ReportCommand : public ::testing::Test {
protected:
    ProgramDir dir;
    void SetUp() override {
        if (!poppler()) GTEST_SKIP() << "poppler-utils (pdftotext) are not installed";
        fs::copy_file(std::string(PAVRO_BIN_DIR) + "/pavro", dir.path("pavro"));
        std::string text;
        // 100 samples at 0..99 s, values cycling 20 to 29; no info file is written beside them.
        for (int i = 0; i < 100; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, " %d.0\t%e \n", i, 20.0 + i % 10);
            text += line;
        }
        dir.write("rec.dat", text);
    }
    // pavro with `args`, no display: its output and "status=N".
    std::string run(const std::string& args) {
        // env -u removes every display variable so the binary cannot reach a display; "echo
        // status=$?" appends its exit status to the output.
        return commandOutput("cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ./pavro " +
                             args + " 2>&1; echo status=$?");
    }
};

TEST_F(ReportCommand, WritesWithNoDisplayAndTellsWhatWentWrongByItsStatus) {
    std::string out = run("--report rec.dat --output rec.pdf");
    EXPECT_NE(out.find("status=0"), std::string::npos) << out;
    const std::string words = squeezed(pdf_text(dir.path("rec.pdf")));
    // With no rec.dat.json the report says there is no recording info.
    EXPECT_NE(words.find("Recording info no recording info"), std::string::npos) << words;
    EXPECT_NE(words.find("Samples 100 (0 failed"), std::string::npos) << words;
    EXPECT_NE(words.find("seconds since the start"), std::string::npos) << words;
    EXPECT_NE(dir.read("pavro-events.log").find("\treport\tfile=rec.dat range=whole(0.0-99.0) output=rec.pdf sha256="),
              std::string::npos) << dir.read("pavro-events.log");

    // 10 s to 19.5 s holds the samples at 10..19 s, ten in all.
    out = run("--report rec.dat --output part.pdf --from 10 --to 19.5");
    EXPECT_NE(out.find("status=0"), std::string::npos) << out;
    EXPECT_NE(squeezed(pdf_text(dir.path("part.pdf"))).find("Samples 10 (0 failed"), std::string::npos);

    // Wrong options and a range outside: 2; nothing written.
    for (const char* args : {"--report rec.dat", "--output x.pdf", "--report rec.dat --output x.pdf --from",
                             "--report rec.dat --output x.pdf --from later", "--report rec.dat --output x.pdf --from 200 --to 300",
                             "--report rec.dat --output x.pdf --from 50 --to 10"}) {
        out = run(args);
        EXPECT_NE(out.find("status=2"), std::string::npos) << args << "\n" << out;
        EXPECT_FALSE(fs::exists(dir.path("x.pdf"))) << args;
    }
    EXPECT_NE(run("--report rec.dat --output x.pdf --from 200 --to 300").find("lies outside the recording (0.0 s to 99.0 s)"),
              std::string::npos);

    // The recording unreadable, the output unwritable: 1, nothing half-written left.
    out = run("--report gone.dat --output x.pdf");
    EXPECT_NE(out.find("status=1"), std::string::npos) << out;
    fs::create_directory(dir.path("locked"));
    // Read and enter only: no file can be created in the folder.
    fs::permissions(dir.path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    out = run("--report rec.dat --output locked/x.pdf");
    // Root ignores permission bits, so the locked-folder check applies only to other users.
    if (::geteuid() != 0) {
        EXPECT_NE(out.find("status=1"), std::string::npos) << out;
        EXPECT_TRUE(fs::is_empty(dir.path("locked")));
    }
    out = run("--report rec.dat --output no-such-folder/x.pdf");
    EXPECT_NE(out.find("status=1"), std::string::npos) << out;
    // The missing folder is not created to hold the output.
    EXPECT_FALSE(fs::exists(dir.path("no-such-folder")));
    out = run("--report rec.dat --output rec.dat");
    EXPECT_NE(out.find("status=1"), std::string::npos) << out;
    EXPECT_NE(out.find("never written over the recording"), std::string::npos) << out;
    // Owner permissions restored so the folder can be removed with the rest.
    fs::permissions(dir.path("locked"), fs::perms::owner_all);
}

TEST_F(ReportCommand, NeverFollowsALinkLeftWhereItWritesAside) {
    dir.write("victim.txt", "keep");
    // A symbolic link left at the name the report writes aside to points at another file.
    fs::create_symlink(dir.path("victim.txt"), dir.path("out.pdf.part"));
    const std::string out = run("--report rec.dat --output out.pdf");
    EXPECT_NE(out.find("status=0"), std::string::npos) << out;
    // The link's target keeps its contents, and the output is a regular file, not the link.
    EXPECT_EQ(dir.read("victim.txt"), "keep");
    EXPECT_FALSE(fs::is_symlink(dir.path("out.pdf")));
}

TEST_F(ReportCommand, AReportOfARecordingStillBeingWrittenSaysSo) {
    RecordingInfo info;
    info.start = "2026-12-13T10:00:00.000+01:00";
    info.startUnixMs = kStart;
    info.unit = kFeedPpm;
    info.interval_s = 1.0;
    info.programVersion = "0.1.0";
    // Info without `ended` or limits describes a recording still being written.
    ASSERT_EQ(info_write(dir.path("rec.dat").c_str(), info), 0);
    const std::string out = run("--report rec.dat --output live.pdf");
    // The command's output and the PDF's text are searched together, status included.
    const std::string words = squeezed(out + pdf_text(dir.path("live.pdf")));
    EXPECT_NE(words.find("status=0"), std::string::npos) << words;
    EXPECT_NE(words.find("End still recording when this report was made"), std::string::npos) << words;
    EXPECT_NE(words.find("Seal not sealed yet: still recording"), std::string::npos) << words;
    EXPECT_NE(words.find("The recording info keeps no limits"), std::string::npos) << words;
    std::string folder = dir.path();
    // The report names the folder without a trailing slash.
    if (folder.back() == '/') folder.pop_back();
    EXPECT_NE(words.find("Event log: no event log (pavro-events.log) in " + folder), std::string::npos) << words;
}

}  // namespace
