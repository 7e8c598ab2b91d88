// SPDX-License-Identifier: GPL-3.0-or-later
// What happened, and when: the recording info beside a recording file, the viewer's clock time
// and unit from it, the CSV export, and the Event log window.
#include "eventlog.h"
#include "export.h"
#include "info.h"
#include "json.h"
#include "recording_line.h"
#include "sim_fixture.h"

#include <clocale>
#include <cmath>
#include <functional>
#include <regex>

#include <unistd.h>

namespace {

// A filled info shared by the tests below, each of which changes only the fields it is about.
RecordingInfo example() {
    RecordingInfo r;
    r.start = "2026-12-10T14:32:05.123+01:00";
    r.startUnixMs = 1796909525123;
    r.unit = kFeedMv;
    r.displayMode = 2;
    r.interval_s = 0.5;
    r.changes = {{12, 2.0}};
    r.moduleType = 3;
    r.settingsWord = 49;
    r.port = 2;
    r.device = "/dev/ttyUSB0";
    r.programVersion = "0.1.0";
    return r;
}

TEST(RecordingInfoText, ReadsBackAsWrittenAndRefusesWhatIsNoInfoOfThisVersion) {
    // One interruption at 30 samples and 14.5 s, with a local time and its Unix milliseconds.
    const std::vector<Interruption> cut = {{30, 14.5, "2026-12-10T14:40:00.000+01:00", 1796910000000, "", 0}};
    for (bool ended : {false, true}) {
        RecordingInfo r = example();
        r.interruptions = cut;
        r.ended = ended;
        r.end = "2026-12-10T15:00:00.000+01:00";
        r.samples = 40;
        r.endedBy = "panel closed";
        r.bytes = 760;
        r.failed = {{2.0, 3.5}, {7.0, 7.0}};
        // lines_lost is set only for the ended case, so both a zero and a nonzero count go through
        // the round trip.
        r.linesLost = ended ? 3 : 0;
        std::string text = info_text(r), why;
        RecordingInfo back;
        ASSERT_TRUE(info_parse(text.data(), text.size(), &back, &why)) << why << "\n" << text;
        // The parsed info written again gives the same text, so every field written survives
        // parsing.
        EXPECT_EQ(info_text(back), text);
        EXPECT_EQ(back.startUnixMs, r.startUnixMs);
        EXPECT_EQ(back.ended, ended);
    }
    RecordingInfo none = example();
    // An unknown unit and a module type or settings word of -1 are written as JSON null.
    none.unit = kFeedUnknown;
    none.moduleType = none.settingsWord = -1;
    std::string text = info_text(none);
    EXPECT_NE(text.find("\"unit\":null"), std::string::npos) << text;
    EXPECT_NE(text.find("\"settings_word\":null"), std::string::npos) << text;

    RecordingInfo withCut = example();
    withCut.interruptions = cut;
    const std::string good = info_text(withCut);
    // Replaces the first match of from in the good text, expects the parse to fail, and returns
    // the reason given, so each check below changes one thing only.
    auto refused = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        std::size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        t.replace(at, from.size(), to);
        RecordingInfo r;
        std::string why;
        EXPECT_FALSE(info_parse(t.data(), t.size(), &r, &why)) << t;
        return why;
    };
    EXPECT_EQ(refused("\"format\":1", "\"format\":2"), "written by a later version of pavro");
    EXPECT_NE(refused("\"unit\":\"mV\"", "\"unit\":\"%\"").find("unit"), std::string::npos);
    // start_unix_ms must be a whole number; 1.5 is refused.
    EXPECT_NE(refused("\"start_unix_ms\":1796909525123", "\"start_unix_ms\":1.5"), "");
    EXPECT_NE(refused("\"sample\":12", "\"sample\":-1"), "");
    // A list in place of the top-level object is refused.
    EXPECT_NE(refused("{", "["), "");
    EXPECT_EQ(refused("\"last_s\":14.5", "\"last_s\":-1"), "an interruption is not samples, a time and a resumption");
    // The extra key "x" takes the list that followed, so the JSON stays well formed and only the
    // kind of "interruptions" is wrong.
    EXPECT_EQ(refused("\"interruptions\":[", "\"interruptions\":7,\"x\":["), "\"interruptions\" is no list");
    EXPECT_EQ(refused(good, "not json").rfind("no JSON", 0), 0u);
    const std::string runs = "a run of failed samples is not a first and a last time";
    // A run whose first time is after its last, a run of one element, and a negative time all give
    // the same reason.
    EXPECT_EQ(refused("\"failed\":[]", "\"failed\":[[3,2]]"), runs);
    EXPECT_EQ(refused("\"failed\":[]", "\"failed\":[[1]]"), runs);
    EXPECT_EQ(refused("\"failed\":[]", "\"failed\":[[-1,2]]"), runs);
    EXPECT_EQ(refused("\"failed\":[]", "\"failed\":{}"), "\"failed\" is no list");
}

// ----- recordings write it -------------------------------------------------------------------

class Info : public RecorderTest {
protected:
    // Reads the info beside name as JSON, expects the read to return 1 and shows the reason
    // otherwise.
    Json info(const std::string& name) {
        Json j;
        std::string why;
        EXPECT_EQ(JsonReadFile(dir.path(name + ".json").c_str(), 1 << 20, &j, &why), 1) << why;
        return j;
    }
    static double number(const Json& j, const char* key) {
        const Json* v = j.get(key);
        // Gives -1e300 for a key that is missing or not a number, so a missing key fails any
        // comparison with a real value instead of failing to read.
        return v && v->kind == Json::Number ? v->number : -1e300;
    }
    static std::string text(const Json& j, const char* key) {
        const Json* v = j.get(key);
        return v && v->kind == Json::String ? v->text : "<none>";
    }
};

TEST_F(Info, ARecordingToAFileWritesItsInfoAtItsStartAtEachNewIntervalAndAtItsStop) {
    long long before = UnixTimeMs();
    // The file dialog is answered with run1.dat before the commit that asks for it.
    seam::AnswerFileSelect(2, dir.path("run1.dat"));
    seam::Commit(psc, PSC_IDLE_CTRL);
    Json j = info("run1.dat");
    EXPECT_EQ(text(j, "unit"), "ppm");  // the first settings read at the port's confirmation
    EXPECT_EQ(number(j, "settings_word"), 49);
    EXPECT_EQ(number(j, "display_mode"), 1);
    EXPECT_EQ(number(j, "interval_s"), 1);
    EXPECT_EQ(number(j, "port"), 1);
    EXPECT_EQ(text(j, "program_version"), "0.1.0");
    // The start lies between the times taken before and after the start.
    EXPECT_GE(number(j, "start_unix_ms"), static_cast<double>(before));
    EXPECT_LE(number(j, "start_unix_ms"), static_cast<double>(UnixTimeMs()));
    // A local time with milliseconds and a UTC offset.
    EXPECT_TRUE(std::regex_match(text(j, "start"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")));
    EXPECT_EQ(j.get("end"), nullptr);  // still running: no end yet

    seam::Tick(psc, PSC_TIMER);
    SetCtrlVal(psc, PSC_INTERVAL, 2.5);
    // Two commits with 2.5 and two ticks give exactly one change, noted at sample 2.
    seam::Commit(psc, PSC_APPLY);
    seam::Commit(psc, PSC_APPLY);  // the same interval again is no change
    seam::Tick(psc, PSC_TIMER);
    j = info("run1.dat");
    const Json* changes = j.get("interval_changes");
    ASSERT_TRUE(changes && changes->items.size() == 1u) << JsonText(j);
    EXPECT_EQ(number(changes->items[0], "sample"), 2);
    EXPECT_EQ(number(changes->items[0], "interval_s"), 2.5);

    seam::Commit(psc, PSC_STOP);
    j = info("run1.dat");
    // Three samples: one at the start and one for each of the two ticks.
    EXPECT_EQ(number(j, "samples"), 3);
    EXPECT_EQ(text(j, "ended_by"), "stop");
    // bytes is the recording file's size at the stop.
    EXPECT_EQ(number(j, "bytes"), static_cast<double>(dir.read("run1.dat").size()));
    EXPECT_NE(text(j, "end"), "<none>");

    // A recording without a file has no info; closing the panel ends one as such.
    seam::AnswerFileSelect(0, "");
    seam::Commit(psc, PSC_IDLE_CTRL);
    seam::Commit(psc, PSC_STOP);
    // A recording without a file leaves no info under an empty name.
    EXPECT_FALSE(fs::exists(dir.path(".json")));
    seam::AnswerFileSelect(2, dir.path("run2.dat"));
    seam::Commit(psc, PSC_IDLE_CTRL);
    // Closing the panel while a recording runs ends it, and its info says why.
    seam::Close(psc);
    EXPECT_EQ(text(info("run2.dat"), "ended_by"), "panel closed");
}

TEST_F(Info, FailedSamplesAreRunsOfTheirFileTimesAndTheChartLeavesThemAGap) {
    seam::AnswerFileSelect(2, dir.path("fail.dat"));
    seam::Commit(psc, PSC_IDLE_CTRL);
    // Moves the virtual clock to t seconds after the start and fires one timer tick, giving one
    // sample.
    auto sampleAt = [&](double t) {
        seam::SetTime(recording_state().startedAt + t);
        seam::Tick(psc, PSC_TIMER);
    };
    sampleAt(1.04);
    sim::Fault silent;
    silent.silent = true;
    // A silent module makes the samples at 2.05 and 3.0 fail. The fault is cleared and the module
    // waited on before 4.0, so that sample succeeds and ends the run.
    module.setFault("m2", silent);
    sampleAt(2.05);
    sampleAt(3.0);
    module.clearFaults();
    ASSERT_TRUE(module.waitIdle(3.0));
    sampleAt(4.0);
    // Saved as soon as a run ends, before the stop.
    Json j = info("fail.dat");
    const Json* failed = j.get("failed");
    ASSERT_TRUE(failed && failed->items.size() == 1u);
    // The run's first time is what the file line holds: 2.05 written to one decimal, 2.0 here.
    EXPECT_EQ(failed->items[0].items[0].number, 2.0);  // 2.05 as the line holds it: 2.0 or 2.1
    EXPECT_EQ(failed->items[0].items[1].number, 3.0);
    sim::Fault x;
    x.letter = 'x';
    // Letter 'x' from the module makes the 5.25 sample fail alone, a run whose first and last
    // times are equal.
    module.setFault("m2", x);
    sampleAt(5.25);
    seam::Commit(psc, PSC_STOP);
    j = info("fail.dat");
    failed = j.get("failed");
    ASSERT_TRUE(failed && failed->items.size() == 2u) << JsonText(j);
    EXPECT_EQ(failed->items[1].items[0].number, failed->items[1].items[1].number);
    // Every run's times are the file's own, with the value the file gives a failed sample.
    std::string file = dir.read("fail.dat");
    // Each run time appears in the file as a line with the value 0.0, the value the file gives a
    // failed sample.
    for (const Json& run : failed->items)
        for (const Json& t : run.items) {
            char line[64];
            Fmt(line, kRecordingLine, t.number, 0.0);
            EXPECT_NE(file.find(line), std::string::npos) << line << " in\n" << file;
        }
    EXPECT_EQ(file.find(" 2.1\t"), std::string::npos);  // 2.05 is written 2.0 or 2.1: the info follows
    // The chart: no value for a failed sample (a gap), never a line to 0.
    auto plots = seam::Plots(psc, PSC_GRAPH);
    ASSERT_FALSE(plots.empty());
    const auto& y = plots.back().y;
    ASSERT_GE(y.size(), 4u);
    // Failed samples are NaN on the chart, which leaves a gap, while the good sample before them
    // keeps its value.
    EXPECT_TRUE(std::isnan(y[2]) && std::isnan(y[3])) << y[2] << " " << y[3];
    EXPECT_FALSE(std::isnan(y[1]));
    EXPECT_EQ(seam::GapMarks(psc, PSC_GRAPH), std::vector<double>({2.0, 3.0}));  // at each, at the bottom
}

TEST_F(Info, AFileThatCannotBeOpenedOrWrittenIsSaidOnThePanelAndInTheLog) {
    // seen is static so the lambda given to feed_on_event can reach it without a capture.
    static std::vector<std::string> seen;
    seen.clear();
    feed_on_event([](const char* kind, const char* details) { seen.push_back(std::string(kind) + " " + details); });
    // Counts the events whose text begins with prefix.
    auto has = [&](const std::string& prefix) {
        return std::count_if(seen.begin(), seen.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    seam::AnswerFileSelect(2, dir.path("no/such/folder/rec.dat"));
    seam::Commit(psc, PSC_IDLE_CTRL);
    // The open failed, so the recording runs without a file, and the panel's write line shows the
    // system's reason and the path.
    EXPECT_FALSE(recording_state().toFile);
    EXPECT_TRUE(seam::Visible(psc, PSC_WRITE));
    EXPECT_EQ(seam::Label(psc, PSC_WRITE), "Nothing is written (No such file or directory): " +
                                               dir.path("no/such/folder/rec.dat"));
    EXPECT_EQ(has("recording-file-failed file=" + dir.path("no/such/folder/rec.dat") +
                  " reason=No such file or directory"),
              1);
    seam::Commit(psc, PSC_STOP);
    // Root ignores folder permissions, so the read-only case can only be shown for other users.
    if (geteuid() != 0) {  // root writes into a read-only folder all the same
        fs::create_directories(dir.path("locked"));
        fs::permissions(dir.path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        seam::AnswerFileSelect(2, dir.path("locked/rec.dat"));
        seam::Commit(psc, PSC_IDLE_CTRL);
        EXPECT_EQ(seam::Label(psc, PSC_WRITE), "Nothing is written (Permission denied): " + dir.path("locked/rec.dat"));
        seam::Commit(psc, PSC_STOP);
        // Write permission is given back so the folder can be removed afterwards.
        fs::permissions(dir.path("locked"), fs::perms::owner_all);
    } else {
        std::fprintf(stderr, "skipped: a read-only folder, since this test runs as root\n");
    }

    // A full disk: every line lost is counted, the first said once, the info holds the count.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    // Every write to /dev/full fails with "No space left on device", so each line of this
    // recording is lost.
    fs::create_symlink("/dev/full", dir.path("full.dat"));
    seam::AnswerFileSelect(2, dir.path("full.dat"));
    // The link exists, so overwriting it is confirmed.
    seam::AnswerConfirm(1);  // it exists
    seam::Commit(psc, PSC_IDLE_CTRL);
    EXPECT_TRUE(recording_state().toFile);
    seam::Tick(psc, PSC_TIMER);
    seam::Tick(psc, PSC_TIMER);
    // Three lines lost: the one at the start and one for each tick. The reason is logged only
    // once.
    EXPECT_EQ(seam::Label(psc, PSC_WRITE), "Lines lost: 3 not written (No space left on device)");
    EXPECT_EQ(has("recording-write-failed file=" + dir.path("full.dat") + " reason=No space left on device"), 1);
    seam::Commit(psc, PSC_STOP);
    EXPECT_EQ(number(info("full.dat"), "lines_lost"), 3);
    // A new start that opens its file clears the line.
    seam::AnswerFileSelect(2, dir.path("fine.dat"));
    seam::Commit(psc, PSC_IDLE_CTRL);
    // A start whose file opens hides the write line again.
    EXPECT_FALSE(seam::Visible(psc, PSC_WRITE));
    seam::Commit(psc, PSC_STOP);
}

// ----- the viewer uses it --------------------------------------------------------------------

class Clock : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // The recorder panel is shown from the menu before each Clock test.
        show_recorder(m1, MENUBAR_RECORDER_SHOW, nullptr, p1);
    }
    // 30 lines, one a second from 0 s, values 1-30 (e+00 .. e+01); an info that fits unless
    // changed.
    RecordingInfo recorded(const std::string& name) {
        // 30 lines with times 0 to 29 and values 1 to 30. The info fits: 30 samples, the file's
        // byte count, and a start before the file was written.
        std::string s;
        for (int i = 0; i < 30; ++i) {
            char line[64];
            Fmt(line, kRecordingLine, static_cast<double>(i), static_cast<double>(i + 1));
            s += line;
        }
        dir.write(name, s);
        RecordingInfo r = example();
        r.startUnixMs = UnixTimeMs() - 3600 * 1000;  // an hour ago
        r.ended = true;
        r.samples = 30;
        r.bytes = static_cast<long long>(s.size());
        r.endedBy = "stop";
        return r;
    }
    void view(const std::string& name) {
        seam::AnswerFileSelect(1, dir.path(name));
        seam::Commit(psc, PSC_LOAD);
    }
    std::string note() { return seam::GraphNote(psc, PSC_GRAPH); }
    int visible(int control) { return seam::Visible(psc, control) ? 1 : 0; }
    // Export CSV…: the form (the default, or semicolons and decimal commas), then the file dialog.
    void exportTo(int result, const std::string& name, bool comma = false) {
        // The form's answer and the file dialog's answer are queued before the commit that asks
        // them, in the order they are asked.
        seam::AnswerForm({{kCommaLabel, comma ? "1" : "0"}}, true);
        seam::AnswerFileSelect(result, dir.path(name));
        seam::Commit(psc, PSC_EXPORT);
    }
    static constexpr const char* kCommaLabel =
        "Semicolons and decimal commas (for spreadsheets in German and other languages that write 1,5)";
    // Local time text for a Unix time in ms, in the given form. Form 2 carries a date in its first
    // 10 characters, form 0 does not, and form 1 is the CSV's.
    static std::string at(long long ms, int form) {
        char t[64];
        LocalTimeTextAt(ms, t, sizeof t, form);
        return t;
    }
};

TEST_F(Clock, AFittingInfoGivesClockTimesAndTheRecordingsUnit) {
    RecordingInfo r = recorded("a.dat");
    ASSERT_EQ(info_write(dir.path("a.dat").c_str(), r), 0);
    // The mode ring says ppm, but the note and stats say mV: the unit comes from the info.
    SetCtrlVal(p1, P1_MODE, 1);  // the ring says ppm; the recording was in mV
    view("a.dat");
    EXPECT_EQ(note(), "Recorded " + at(r.startUnixMs, 2) + ", in mV");
    EXPECT_TRUE(seam::GraphNoteAbovePlot(psc, PSC_GRAPH));  // never over the trace
    EXPECT_EQ(visible(PSC_TIME_AXIS), 1);
    EXPECT_EQ(visible(PSC_EXPORT), 1);
    std::string stats = seam::Text(psc, PSC_STATS);
    // The end time is shown without its date when it falls on the start's date, and with it
    // otherwise.
    EXPECT_EQ(stats, "30 lines, 0.0 s to 29.0 s (" + at(r.startUnixMs, 2) + " to " +
                         (at(r.startUnixMs, 2).substr(0, 10) == at(r.startUnixMs + 29000, 2).substr(0, 10)
                              ? at(r.startUnixMs + 29000, 0)
                              : at(r.startUnixMs + 29000, 2)) +
                         "); least 1.000 mV, greatest 30.00 mV, mean 15.50 mV");
    // Elapsed is the default; clock time labels the axis with times of day, the data unchanged.
    EXPECT_EQ(seam::GraphXLabel(psc, PSC_GRAPH), "Time [s]");
    SetCtrlVal(psc, PSC_TIME_AXIS, 1);
    seam::Commit(psc, PSC_TIME_AXIS);
    EXPECT_EQ(seam::GraphXLabel(psc, PSC_GRAPH), "Clock time");
    std::vector<std::string> ticks = seam::GraphXTicks(psc, PSC_GRAPH);
    ASSERT_FALSE(ticks.empty());
    for (const std::string& t : ticks) EXPECT_TRUE(std::regex_match(t, std::regex(R"(\d\d:\d\d:\d\d)"))) << t;
    // Clock time changes only the labels; the x data stays in elapsed seconds, ending at 29.0.
    EXPECT_EQ(seam::Plots(psc, PSC_GRAPH)[0].x.back(), 29.0);
    SetCtrlVal(psc, PSC_TIME_AXIS, 0);
    seam::Commit(psc, PSC_TIME_AXIS);
    EXPECT_EQ(seam::GraphXLabel(psc, PSC_GRAPH), "Time [s]");

    // A new load starts elapsed again.
    SetCtrlVal(psc, PSC_TIME_AXIS, 1);
    seam::Commit(psc, PSC_TIME_AXIS);
    view("a.dat");
    EXPECT_EQ(seam::GraphXLabel(psc, PSC_GRAPH), "Time [s]");
    int axis = -1;
    GetCtrlVal(psc, PSC_TIME_AXIS, &axis);
    EXPECT_EQ(axis, 0);

    // An info without an end, of a file not written to for a while: interrupted.
    r.ended = false;
    ASSERT_EQ(info_write(dir.path("a.dat").c_str(), r), 0);
    // An info without an end, for a file last written 10 minutes ago, is taken as an interrupted
    // recording.
    fs::last_write_time(dir.path("a.dat"), fs::file_time_type::clock::now() - std::chrono::minutes(10));
    view("a.dat");
    EXPECT_EQ(note(), "Recorded " + at(r.startUnixMs, 2) + ", in mV; the recording was interrupted (no end in its info)");
    EXPECT_EQ(visible(PSC_TIME_AXIS), 1);
}

TEST_F(Clock, WithoutAFittingInfoTheViewerIsAsBeforeAndSaysWhy) {
    RecordingInfo r = recorded("b.dat");
    const std::string plain =
        "30 lines, 0.0 s to 29.0 s; least 1.000000e+00 ppm O2, greatest 3.000000e+01 ppm O2, mean 1.550000e+01 ppm O2";
    // Each case spoils the info in its own way. The viewer then falls back to elapsed time and to
    // stats in the ring's unit (ppm O2 for mode 0), written in scientific notation.
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string says;
    } cases[] = {
        {"none", [&] { fs::remove(dir.path("b.dat.json")); }, "No recording info (b.dat.json): elapsed time only"},
        {"another recording's",
         [&] {
             RecordingInfo other = r;
             // 31 samples against 30 lines; the bytes still match, so only the count tells the
             // recordings apart.
             other.samples = 31;
             info_write(dir.path("b.dat").c_str(), other);
         },
         "Recording info b.dat.json not used: it tells of 31 samples in " + std::to_string(r.bytes) +
             " bytes, the file has 30 lines in " + std::to_string(r.bytes)},
        {"a later version's",
         [&] {
             std::string t = info_text(r);
             // 10 is the length of "\"format\":1".
             t.replace(t.find("\"format\":1"), 10, "\"format\":7");
             dir.write("b.dat.json", t);
         },
         "Recording info b.dat.json not used: written by a later version of pavro"},
        {"garbled", [&] { dir.write("b.dat.json", "{\"format\":1,"); }, "Recording info b.dat.json not used: no JSON"},
        {"older than its file",
         [&] {
             RecordingInfo later = r;
             // A start an hour ahead makes the file older than the recording its info tells of.
             later.startUnixMs = UnixTimeMs() + 3600 * 1000;
             info_write(dir.path("b.dat").c_str(), later);
         },
         "Recording info b.dat.json not used: the file is older than the recording it tells of"},
    };
    SetCtrlVal(p1, P1_MODE, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        view("b.dat");
        // Only the start of the note is compared.
        EXPECT_EQ(note().substr(0, c.says.size()), c.says);
        EXPECT_EQ(visible(PSC_TIME_AXIS), 0);
        EXPECT_EQ(seam::Text(psc, PSC_STATS), plain);
        EXPECT_EQ(seam::GraphXLabel(psc, PSC_GRAPH), "Time [s]");
    }
}

// ----- CSV export ----------------------------------------------------------------------------

std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
    // Splits rows on CRLF and columns on commas. A row without CRLF fails the test and ends the
    // split. The test c <= line.size() keeps a trailing empty column: "a," gives "a" and "".
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "a row without CRLF";
        if (end == std::string::npos) break;
        std::vector<std::string> cols;
        std::string line = text.substr(at, end - at);
        for (std::size_t c = 0, n; c <= line.size(); c = n + 1) {
            n = line.find(',', c);
            if (n == std::string::npos) n = line.size();
            cols.push_back(line.substr(c, n - c));
        }
        rows.push_back(cols);
        at = end + 2;
    }
    return rows;
}

TEST_F(Clock, TheExportHasARowPerLineInAGermanLocaleTooAndTheRangeInView) {
    const char* saved = std::setlocale(LC_ALL, nullptr);
    std::string keep = saved ? saved : "C";
    // The test runs in a German locale when one exists; the CSV must still use a dot and commas
    // there.
    bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "de_DE");
    // Recorder lines, and lines of other programs as the viewer reads them.
    std::string content = " 0.0\t1.500000e+00 \n 1.0\t-2.250000e-03 \n2 7.5\nno numbers here\n\n 3.5\t1.000000e+01 \n";
    dir.write("c.dat", content);
    RecordingInfo r = example();
    r.startUnixMs = UnixTimeMs() - 60000;
    r.ended = true;
    r.samples = 5;
    r.bytes = static_cast<long long>(content.size());
    ASSERT_EQ(info_write(dir.path("c.dat").c_str(), r), 0);
    view("c.dat");
    exportTo(2, "c.csv");
    auto rows = csv_rows(dir.read("c.csv"));
    // A header and four rows.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"clock_time", "seconds", "value", "unit", "status"}));
    const std::vector<std::pair<std::string, std::string>> plain = {
        {"0.0", "1.500000e+00"}, {"1.0", "-2.250000e-03"}, {"2", "7.5"}, {"3.5", "1.000000e+01"}};
    const double seconds[] = {0.0, 1.0, 2.0, 3.5};
    for (std::size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(rows[i + 1].size(), 5u);
        // Each clock time is the start plus the row's seconds in ms; 3.5 s adds 3500 ms.
        EXPECT_EQ(rows[i + 1][0], at(r.startUnixMs + static_cast<long long>(seconds[i] * 1000), 1));
        // Seconds and values are copied as the file writes them ("2", "7.5"), not reformatted.
        EXPECT_EQ(rows[i + 1][1], plain[i].first);
        EXPECT_EQ(rows[i + 1][2], plain[i].second);
        EXPECT_EQ(rows[i + 1][3], "mV");
        EXPECT_EQ(rows[i + 1][4], "ok");
    }
    // The range in view only.
    seam::ZoomGraph(psc, PSC_GRAPH, 0.5, 2.5);
    exportTo(2, "d.csv");
    rows = csv_rows(dir.read("d.csv"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][1], "1.0");
    EXPECT_EQ(rows[2][1], "2");
    std::setlocale(LC_ALL, keep.c_str());
    // The locale is restored before the skip, so the C-locale export still counts as checked.
    if (!german) GTEST_SKIP() << "no German locale on this machine: exported in the C locale only";
}

TEST_F(Clock, ExportNeverWritesOverARecordingAndGivesANameWithoutEndingItsCsv) {
    info_write(dir.path("run1.dat").c_str(), recorded("run1.dat"));
    dir.write("other.dat", " 0.0\t1.000000e+00 \n");
    info_write(dir.path("other.dat").c_str(), recorded("other.dat"));
    view("run1.dat");
    const std::string kept = dir.read("run1.dat"), otherKept = dir.read("other.dat");
    // The viewed file, then another recording (its info beside it), then a name without ending.
    seam::AnswerForm({}, true);
    seam::AnswerFileSelect(1, dir.path("run1.dat"));
    seam::AnswerFileSelect(1, dir.path("other.dat"));
    seam::AnswerFileSelect(2, dir.path("run1"));
    seam::Commit(psc, PSC_EXPORT);
    auto p = seam::TakePopups();
    int refusals = 0;
    for (const auto& pp : p)
        if (pp.kind == "message" && pp.text.find("That is a recording") == 0) ++refusals;
    EXPECT_EQ(refusals, 2);
    EXPECT_EQ(dir.read("run1.dat"), kept);
    EXPECT_EQ(dir.read("other.dat"), otherKept);
    EXPECT_FALSE(fs::exists(dir.path("run1")));
    ASSERT_TRUE(fs::exists(dir.path("run1.csv")));
    // A header and the 30 lines.
    EXPECT_EQ(csv_rows(dir.read("run1.csv")).size(), 31u);
    // The name with its ending given exists now: overwriting it is asked.
    seam::AnswerForm({}, true);
    seam::AnswerFileSelect(2, dir.path("run1"));
    // run1.csv now exists. Overwriting it is declined, and the dialog shown again is cancelled.
    seam::AnswerConfirm(0);
    seam::AnswerFileSelect(0, "");
    seam::Commit(psc, PSC_EXPORT);
    p = seam::TakePopups();
    EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](const seam::Popup& x) { return x.title == "File already exists !"; }));
}

TEST_F(Clock, TheDecimalCommaFormAndTheStatusOfFailedSamples) {
    std::string content = " 0.0\t1.234567e+01 \n 1.0\t0.000000e+00 \n 2.0\t0.000000e+00 \n 3.0\t-2.500000e-03 \n"
                          " 4.0\t0.000000e+00 \n 5.0\t7.000000e+05 \n";
    dir.write("f.dat", content);
    RecordingInfo r = example();
    r.ended = true;
    r.samples = 6;
    r.bytes = static_cast<long long>(content.size());
    // The failed run is 1.0 to 2.0; the 0 at 4.0 is a real reading and is kept.
    r.failed = {{1.0, 2.0}};  // 4.0 is a true reading of 0
    ASSERT_EQ(info_write(dir.path("f.dat").c_str(), r), 0);
    view("f.dat");
    // The viewer: the failed samples a gap with its marks, out of least and mean, and said.
    auto y = seam::Plots(psc, PSC_GRAPH)[0].y;
    ASSERT_EQ(y.size(), 6u);
    EXPECT_TRUE(std::isnan(y[1]) && std::isnan(y[2]));
    EXPECT_EQ(y[4], 0.0);
    EXPECT_EQ(seam::GapMarks(psc, PSC_GRAPH), std::vector<double>({1.0, 2.0}));
    std::string stats = seam::Text(psc, PSC_STATS);
    // Failed samples are left out of the stats: (12.34567 - 0.0025 + 0 + 700000) / 4 =
    // 175003.0858, shown as 175003.1.
    EXPECT_NE(stats.find("least -0.002500 mV, greatest 700000.0 mV, mean 175003.1 mV"), std::string::npos) << stats;
    EXPECT_NE(stats.find("; 2 failed samples left out"), std::string::npos) << stats;
    // The default table: failed rows have no value; the others are as ever, with their status.
    exportTo(2, "f.csv");
    auto rows = csv_rows(dir.read("f.csv"));
    ASSERT_EQ(rows.size(), 7u);
    // Row 2 is the sample at 1.0: no value, status failed.
    EXPECT_EQ(rows[2][2], "");
    EXPECT_EQ(rows[2][4], "failed");
    EXPECT_EQ(rows[3][4], "failed");
    EXPECT_EQ(rows[5][2], "0.000000e+00");
    EXPECT_EQ(rows[5][4], "ok");
    // Semicolons and decimal commas, fixed point, exactly the file's digits.
    exportTo(2, "g.csv", true);
    std::string g = dir.read("g.csv");
    EXPECT_EQ(g.substr(0, g.find("\r\n")), "clock_time;seconds;value;unit;status");
    // The comma form writes fixed point with only the file's digits: 1.234567e+01 becomes
    // 12,34567, -2.5e-03 becomes -0,0025 and 7e+05 becomes 700000.
    EXPECT_NE(g.find(";0,0;12,34567;mV;ok\r\n"), std::string::npos) << g;
    EXPECT_NE(g.find(";1,0;;mV;failed\r\n"), std::string::npos) << g;
    EXPECT_NE(g.find(";3,0;-0,0025;mV;ok\r\n"), std::string::npos) << g;
    EXPECT_NE(g.find(";4,0;0;mV;ok\r\n"), std::string::npos) << g;
    EXPECT_NE(g.find(";5,0;700000;mV;ok\r\n"), std::string::npos) << g;
    // Read back as what it is: a table, not a recording.
    std::string before = seam::Text(psc, PSC_FILE);
    seam::AnswerFileSelect(1, dir.path("g.csv"));
    seam::Commit(psc, PSC_LOAD);
    EXPECT_EQ(seam::Text(psc, PSC_STATS), dir.path("g.csv") + " is a table (CSV), not a recording: nothing drawn");
    EXPECT_EQ(seam::Text(psc, PSC_FILE), before);
    EXPECT_EQ(seam::Plots(psc, PSC_GRAPH)[0].y.size(), 6u);
}

TEST_F(Clock, ACancelledExportLeavesNoFileAndTheOldOneAsItWas) {
    std::string content;
    // 200000 lines, enough for the export to show a progress window.
    for (int i = 0; i < 200000; ++i) {
        char line[64];
        Fmt(line, kRecordingLine, i / 10.0, static_cast<double>(i % 97));
        content += line;
    }
    dir.write("big.dat", content);
    dir.write("big.csv", "the old table\n");
    view("big.dat");
    // The scripted progress ends in a cancel, as the checks show: big.csv keeps its old text and
    // no .part file is left.
    seam::ProgressScript(0.5, 0.0);
    seam::AnswerConfirm(1);
    exportTo(1, "big.csv");
    EXPECT_TRUE(seam::ProgressShown());
    EXPECT_EQ(dir.read("big.csv"), "the old table\n");
    EXPECT_FALSE(fs::exists(dir.path("big.csv.part")));
    // Not cancelled: written whole, and a small one shows no window.
    exportTo(2, "whole.csv");
    // A header and all 200000 lines.
    EXPECT_EQ(csv_rows(dir.read("whole.csv")).size(), 200001u);
    EXPECT_FALSE(fs::exists(dir.path("whole.csv.part")));
}

TEST_F(Clock, ACancelledLoadOrCloserLookLeavesTheGraphAsItWas) {
    info_write(dir.path("small.dat").c_str(), recorded("small.dat"));
    std::string content;
    for (int i = 0; i < 300000; ++i) {
        char line[64];
        Fmt(line, kRecordingLine, i / 10.0, static_cast<double>(i % 89));
        content += line;
    }
    dir.write("big.dat", content);
    view("small.dat");
    auto plots = seam::Plots(psc, PSC_GRAPH);
    std::string file = seam::Text(psc, PSC_FILE), before = note();
    ASSERT_FALSE(plots.empty());

    // The load of the big file is cancelled: plots, file label and note stay the small file's.
    seam::ProgressScript(0.5, 0.0);
    view("big.dat");
    EXPECT_TRUE(seam::ProgressShown());
    auto after = seam::Plots(psc, PSC_GRAPH);
    ASSERT_EQ(after.size(), plots.size());
    EXPECT_EQ(after[0].x, plots[0].x);
    EXPECT_EQ(after[0].y, plots[0].y);
    EXPECT_EQ(seam::Text(psc, PSC_FILE), file);
    EXPECT_EQ(note(), before);
    // Still the small file's: its export and its clock time.
    exportTo(2, "small.csv");
    EXPECT_EQ(csv_rows(dir.read("small.csv")).size(), 31u);
    EXPECT_EQ(visible(PSC_TIME_AXIS), 1);

    // The big file whole; a closer look cancelled keeps the whole file's points.
    view("big.dat");
    EXPECT_NE(seam::Text(psc, PSC_FILE), file);
    auto whole = seam::Plots(psc, PSC_GRAPH);
    seam::ProgressScript(0.0, 0.0);
    // A zoom cancelled in its progress window keeps the whole file's x values; the next, not
    // cancelled, holds only points inside its range.
    seam::ZoomGraph(psc, PSC_GRAPH, 100.0, 29000.0);
    EXPECT_TRUE(seam::ProgressShown());
    EXPECT_EQ(seam::Plots(psc, PSC_GRAPH)[0].x, whole[0].x);
    seam::ZoomGraph(psc, PSC_GRAPH, 100.0, 28000.0);  // not cancelled: the lines of the range
    auto closer = seam::Plots(psc, PSC_GRAPH)[0].x;
    ASSERT_FALSE(closer.empty());
    EXPECT_GE(closer.front(), 100.0);
    EXPECT_LE(closer.back(), 28000.0);
}

// ----- the Event log window ------------------------------------------------------------------

TEST_F(Clock, TheEventLogWindowShowsTheNewestFirstFiltersCopiesAndFollowsTheFile) {
    event_log("port", "number=1 device=/dev/ttyS0 opened");
    // The control byte \x07 is shown in the window escaped as the text \x07.
    event_log("settings-read", "word=49 reply \x07 raw");
    event_log_menu(m1, MENUBAR_WATCH_EVENTS, nullptr, p1);
    std::string status;
    std::vector<std::string> rows = seam::LogWindowRows("", "", &status);
    // Newest first: the last event logged is row 0.
    ASSERT_GE(rows.size(), 3u);  // the start event, then these two
    EXPECT_NE(rows[0].find("\tsettings-read\tword=49 reply \\x07 raw"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("\tport\t"), std::string::npos) << rows[1];
    EXPECT_NE(status.find(" events in "), std::string::npos) << status;
    EXPECT_EQ(seam::LogWindowRows("port", "", nullptr).size(), 1u);
    // The text filter ignores case: TTYS0 finds ttyS0.
    EXPECT_EQ(seam::LogWindowRows("", "TTYS0", nullptr).size(), 1u);
    std::string copied = seam::LogWindowCopy(0, 0);
    // The copy is taken from the rows as last filtered, so row 0 is the ttyS0 row, followed by a
    // newline.
    EXPECT_EQ(copied, seam::LogWindowRows("", "TTYS0", nullptr)[0] + "\n");

    // New lines appear on top at the window's next look (once a second).
    event_log("zero-reset", "u1=0.5 answer=yes outcome=done");
    seam::RefreshLogWindow();
    rows = seam::LogWindowRows("", "", &status);
    EXPECT_NE(rows[0].find("\tzero-reset\t"), std::string::npos) << rows[0];

    // The log cannot be written (a folder stands in its place): the window says since when.
    fs::remove(dir.path("pavro-events.log"));
    // A folder in the log's place makes writing fail; the event is counted as lost.
    fs::create_directory(dir.path("pavro-events.log"));
    event_log("end", "lost");
    ASSERT_EQ(events_lost(nullptr), 1);
    seam::RefreshLogWindow();
    seam::LogWindowRows("", "", &status);
    EXPECT_NE(status.find("1 events lost since "), std::string::npos) << status;
    fs::remove(dir.path("pavro-events.log"));
    // Once the folder is gone, the next event is written and the lost count goes back to 0.
    event_log("end", "written again");
    EXPECT_EQ(events_lost(nullptr), 0);
    seam::CloseLogWindow();
}

}  // namespace
