// SPDX-License-Identifier: GPL-3.0-or-later
// Records an auditor can check: the event log's chain, recomputed line by line by a second tool
// (Python's hashlib), across a rotation, after a restart and at its checkpoints; a recording's
// seal, against sha256sum.
#include "eventlog.h"
#include "info.h"
#include "process.h"
#include "sim_fixture.h"
#include "watch.h"

namespace {

// The chain of `files` (oldest first) as tests/chain_check.py recomputes it.
std::string recomputed(const ProgramDir& dir, const std::vector<std::string>& files) {
    // The script gets the files as separate single-quoted arguments in the order given, oldest
    // first, so a chain that runs across a rotation is recomputed in one pass.
    std::string command = std::string("python3 ") + PAVRO_SOURCE_DIR + "/tests/chain_check.py";
    for (const std::string& f : files) command += " '" + dir.path(f) + "'";
    // Trailing newlines are dropped so the script's answer can be compared as a whole string with
    // head_text(), which ends in the head and no newline.
    std::string out = commandOutput(command);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Puts the program's own view of the chain in the script's form, "intact <count> <head>", so one
// EXPECT_EQ compares both tools; "unknown" when event_chain_head fails can never equal an "intact"
// line.
std::string head_text() {
    long long count = 0;
    std::string head;
    if (!event_chain_head(&count, &head)) return "unknown";
    return "intact " + std::to_string(count) + " " + head;
}

// Each log line is time, tab, kind, tab, details; the kind is the text between the first two tabs,
// or the rest of the line when no second tab follows.
std::vector<std::string> kinds(const std::string& log) {
    std::vector<std::string> out;
    for (const std::string& l : textLines(log)) {
        auto t1 = l.find('\t'), t2 = l.find('\t', t1 + 1);
        out.push_back(l.substr(t1 + 1, t2 - t1 - 1));
    }
    return out;
}

class Chain : public ProgramTest {};

TEST_F(Chain, EveryLineIsChainedFromZerosAndASecondToolAgrees) {
    // Details holding a tab, a backslash and non-ASCII bytes: whatever form they take in the log,
    // the second tool must reach the same head from the file as written.
    event_log("limits-changed", "ppm_high=100 reason=tab\there \\ and caf\xc3\xa9");
    event_log("note", "");  // no details: the chain detail stands alone after the kind's tab
    const std::string log = dir.read("pavro-events.log");
    // A fresh log opens with an audit-start line, the first link from which the rest are chained.
    EXPECT_EQ(kinds(log).front(), "audit-start");
    EXPECT_NE(log.find("\tnote\tchain="), std::string::npos) << log;
    // Both tools agree on the count and on the head.
    EXPECT_EQ(recomputed(dir, {"pavro-events.log"}), head_text());
    // The count equals the number of lines in the file, so every line, audit-start included, is a
    // link; rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(head_text().rfind("intact " + std::to_string(textLines(log).size()) + " ", 0), 0u);
}

TEST_F(Chain, ANewProcessGoesOnFromTheLogsLastLine) {
    event_log("zero-reset", "answer=yes");
    const std::string before = head_text();
    // With the in-memory chain state dropped, the next event_log must read the log's last line to
    // learn where the chain stands.
    event_log_reset();  // as a new process finds the log
    event_log("start", "again");
    std::vector<std::string> k = kinds(dir.read("pavro-events.log"));
    // Only one audit-start: the second process carried the chain on instead of starting a new one.
    EXPECT_EQ(std::count(k.begin(), k.end(), "audit-start"), 1);
    EXPECT_EQ(recomputed(dir, {"pavro-events.log"}), head_text());
    EXPECT_NE(head_text(), before);
}

TEST_F(Chain, ALineAddedByHandIsNoLinkAndTheChainBeginsAnewSayingWhy) {
    event_log("zero-reset", "answer=yes");
    // The appended line has no chain= field, so it is not a link.
    std::ofstream(dir.path("pavro-events.log"), std::ios::app) << "2026-01-01T00:00:00.000+00:00\tnote\tby hand\n";
    event_log("zero-adjust", "answer=yes");
    std::string log = dir.read("pavro-events.log");
    // The next event_log finds no chain on the last line and opens a new chain with an audit-start
    // that gives the reason.
    EXPECT_NE(log.find("\taudit-start\treason=the log's last lines hold no chain chain="), std::string::npos) << log;
    // The script sees the break the hand-added line made and reports "broken" rather than
    // "intact".
    EXPECT_EQ(recomputed(dir, {"pavro-events.log"}).rfind("broken ", 0), 0u);
}

TEST_F(Chain, ARotatedLogBeginsWithACheckpointAndTheChainRunsAcrossBothFiles) {
    // 6000-byte details fill the log quickly; the loop stops at the first rotation and is capped
    // at 2000 lines, so a rotation that never comes fails the ASSERT below instead of running on.
    const std::string big(6000, 'y');
    for (int i = 0; i < 2000 && !fs::exists(dir.path("pavro-events.1.log")); ++i) event_log("note", big.c_str());
    ASSERT_TRUE(fs::exists(dir.path("pavro-events.1.log")));
    const std::string older = recomputed(dir, {"pavro-events.1.log"});
    ASSERT_EQ(older.rfind("intact ", 0), 0u) << older;
    const std::string log = dir.read("pavro-events.log");
    // The script's "intact <count> <head>": the count runs from position 7, just past "intact ",
    // to the next space, and the head follows the last space.
    const auto count = older.substr(7, older.find(' ', 7) - 7);
    const auto head = older.substr(older.rfind(' ') + 1);
    // Position 29 is the tab right after a 29-character time stamp, so the checkpoint is the new
    // file's first line and carries the old file's count and head.
    EXPECT_EQ(log.find("\tcheckpoint\tcount=" + count + " head=" + head + " chain="), 29u) << log.substr(0, 300);
    // Given both files oldest first, the script follows the chain through the checkpoint to the
    // live head.
    EXPECT_EQ(recomputed(dir, {"pavro-events.1.log", "pavro-events.log"}), head_text());
}

TEST_F(Chain, ACheckpointEveryHourAndItsCountAndHeadAreTheLineBefore) {
    // Virtual time lets Delay move the clock without waiting.
    seam::UseVirtualTime(true);
    event_checkpoint_if_due();  // the hour counts from here
    event_log("zero-reset", "answer=yes");
    const std::string before = head_text();
    // 3599 s is one second short of the hour, so no checkpoint is written yet.
    Delay(3599);
    event_checkpoint_if_due();
    EXPECT_EQ(kinds(dir.read("pavro-events.log")).back(), "zero-reset");
    // Two seconds more make 3601 s, past the hour.
    Delay(2);
    event_checkpoint_if_due();
    const std::string log = dir.read("pavro-events.log");
    EXPECT_EQ(kinds(log).back(), "checkpoint");
    // `before` was taken after zero-reset, so the checkpoint's count and head are those of the
    // line before it, not of itself.
    const std::string count = before.substr(7, before.find(' ', 7) - 7), head = before.substr(before.rfind(' ') + 1);
    EXPECT_NE(log.find("\tcheckpoint\tcount=" + count + " head=" + head + " chain="), std::string::npos) << log;
    // The checks above are EXPECTs, which don't return early, so virtual time is switched off
    // again on every outcome they give.
    seam::UseVirtualTime(false);
}

// ----- sealed recordings ----------------------------------------------------------------------

std::string sha256sum(const std::string& path) {
    // sha256sum prints the hex digest, then spaces and the path; the digest is everything up to
    // the first space.
    std::string out = commandOutput("sha256sum '" + path + "'");
    return out.substr(0, out.find(' '));
}

class Seal : public RecorderTest {
protected:
    // info_read returns 1 on success and puts a reason in `why` otherwise; the info is returned
    // either way, so a failure shows as a failed EXPECT plus whatever the fields hold.
    RecordingInfo info_of(const std::string& name) {
        RecordingInfo info;
        std::string why;
        EXPECT_EQ(info_read(dir.path(name).c_str(), &info, &why), 1) << why;
        return info;
    }
    // Queues `name` as the answer to the next file selection, loads it into the viewer and returns
    // the graph's note, where the seal verdict appears.
    std::string viewed(const std::string& name) {
        seam::AnswerFileSelect(1, dir.path(name));
        seam::Commit(psc, PSC_LOAD);
        return seam::GraphNote(psc, PSC_GRAPH);
    }
    // Starting the recording takes the first sample, so `samples` samples need samples - 1 timer
    // ticks: record("run.dat", 4) is the start plus 3 ticks.
    void record(const std::string& name, int samples) {
        seam::AnswerFileSelect(2, dir.path(name));
        seam::Commit(psc, PSC_IDLE_CTRL);
        for (int i = 1; i < samples; ++i) seam::Tick(psc, PSC_TIMER);
    }
};

TEST_F(Seal, AStoppedRecordingIsSealedAsSha256sumSeesItAndOneByteChangedIsSaid) {
    record("run.dat", 4);
    // The stop seals the file: hash and size go into the info.
    seam::Commit(psc, PSC_STOP);
    RecordingInfo info = info_of("run.dat");
    const std::string file = dir.read("run.dat");
    EXPECT_EQ(info.sha256, sha256sum(dir.path("run.dat")));
    EXPECT_EQ(info.bytes, static_cast<long long>(file.size()));
    // The hash is also written, as a JSON string, into the run.dat.json beside the recording.
    EXPECT_NE(dir.read("run.dat.json").find("\"sha256\": \"" + info.sha256 + "\""), std::string::npos)
        << dir.read("run.dat.json");
    std::string note = viewed("run.dat");
    EXPECT_NE(note.find("; sealed: unchanged since it was recorded"), std::string::npos) << note;

    std::string changed = file;
    // Swapping a '1' and a '2' leaves the size unchanged, so only the hash can tell the file
    // changed.
    changed[changed.find('\t') + 2] = changed[changed.find('\t') + 2] == '1' ? '2' : '1';  // one digit, same size
    dir.write("run.dat", changed);
    note = viewed("run.dat");
    EXPECT_NE(note.find("; changed since it was recorded"), std::string::npos) << note;
    EXPECT_EQ(note.find("sealed: unchanged"), std::string::npos) << note;
    // A copy of the first line appended: the viewer names the extra line as not used and the seal
    // no longer matches.
    dir.write("run.dat", file + file.substr(0, file.find('\n') + 1));  // a line more
    note = viewed("run.dat");
    EXPECT_NE(note.find(" not used: "), std::string::npos) << note;
    EXPECT_NE(note.find("; changed since it was recorded"), std::string::npos) << note;
}

TEST_F(Seal, AResumedRecordingHashesWhatItHeldFirstAndIsSealedWhole) {
    record("rec.dat", 3);
    // Closing the file without a stop leaves it unsealed, as a process that ended mid-recording
    // would.
    CloseFile(recording_state().file);  // cut off: the process gone without a stop
    const std::string held = dir.read("rec.dat");
    // A copy of what the file held at the cut, so its digest can still be taken after rec.dat
    // grows.
    dir.write("held.dat", held);
    start_program();
    connect();
    show_recorder(m1, MENUBAR_RECORDER_SHOW, nullptr, p1);
    // The restarted program finds the unsealed recording and offers to resume it.
    ASSERT_TRUE(seam::Visible(psc, PSC_RESUME));
    seam::Commit(psc, PSC_RESUME);
    for (int i = 0; i < 2; ++i) seam::Tick(psc, PSC_TIMER);
    seam::Commit(psc, PSC_STOP);
    RecordingInfo info = info_of("rec.dat");
    // The resume is recorded as one interruption, carrying the digest and size of the part held
    // before it.
    ASSERT_EQ(info.interruptions.size(), 1u);
    EXPECT_EQ(info.interruptions[0].sha256, sha256sum(dir.path("held.dat")));
    EXPECT_EQ(info.interruptions[0].bytes, static_cast<long long>(held.size()));
    // The final seal covers the whole file, the part before the cut included.
    EXPECT_EQ(info.sha256, sha256sum(dir.path("rec.dat")));
    EXPECT_EQ(info.bytes, static_cast<long long>(dir.read("rec.dat").size()));
    EXPECT_NE(viewed("rec.dat").find("; sealed: unchanged since it was recorded"), std::string::npos);
}

TEST_F(Seal, ALongSealedFileIsLeftToPavroVerifySoItsLoadTakesNoSecondsMore) {
    std::string text;
    // 70 MiB is reserved up front so the appends below don't reallocate on the way past 64 MiB.
    text.reserve(70u << 20);
    long long lines = 0;
    char line[64];
    // Lines are added until the text is just over 64 MiB; snprintf's return gives each line's
    // length.
    while (text.size() <= (64u << 20)) {
        const int n = std::snprintf(line, sizeof line, " %lld.0\t1.250000e+01 \n", lines++);
        text.append(line, static_cast<std::size_t>(n));
    }
    dir.write("long.dat", text);
    RecordingInfo info;
    info.start = "2026-12-13T10:00:00.000+01:00";
    info.startUnixMs = 1796893200000;
    info.programVersion = "0.1.0";
    info.ended = true;
    info.end = info.start;
    info.endedBy = "stop";
    info.samples = lines;
    info.bytes = static_cast<long long>(text.size());
    // Since this digest can never match, a note without the word "changed" shows the viewer did
    // not hash the file.
    info.sha256 = std::string(64, 'a');  // not this file's: it is not looked at
    ASSERT_EQ(info_write(dir.path("long.dat").c_str(), info), 0);
    const std::string note = viewed("long.dat");
    EXPECT_NE(note.find("; sealed: 64 MB are checked by pavro-verify, not here"), std::string::npos) << note;
    EXPECT_EQ(note.find("changed"), std::string::npos) << note;
}

TEST_F(Seal, TheInfoKeepsTheLimitsInForceAtItsStartAndFromEachChange) {
    seam::AnswerForm({{"High limit, ppm", "20"}}, true);
    limits_dialog();
    // The recording starts with a 20 ppm high limit in force, its first limits entry at
    // info.start.
    record("run.dat", 2);
    // A change made during the recording, a high limit of 25 ppm and a low limit of -3 mV, becomes
    // its second entry.
    seam::AnswerForm({{"High limit, ppm", "25"}, {"Low limit, mV", "-3"}}, true);
    limits_dialog();
    // One tick after the change keeps it inside the recording before the stop.
    seam::Tick(psc, PSC_TIMER);
    seam::Commit(psc, PSC_STOP);
    seam::AnswerForm({{"High limit, ppm", "30"}}, true);  // after the stop: not the recording's
    limits_dialog();
    RecordingInfo info = info_of("run.dat");
    ASSERT_EQ(info.limits.size(), 2u) << dir.read("run.dat.json");
    EXPECT_EQ(info.limits[0].time, info.start);
    EXPECT_TRUE(info.limits[0].has[0]);
    EXPECT_EQ(info.limits[0].value[0], 20.0);
    // Index 0 holds the ppm high limit; only it was set at the start, so the other three are
    // absent.
    EXPECT_FALSE(info.limits[0].has[1] || info.limits[0].has[2] || info.limits[0].has[3]);
    EXPECT_EQ(info.limits[1].value[0], 25.0);
    EXPECT_TRUE(info.limits[1].has[3]);
    EXPECT_EQ(info.limits[1].value[3], -3.0);
    EXPECT_GE(info.limits[1].time, info.limits[0].time);
    // A limit that is not set is written as JSON null.
    EXPECT_NE(dir.read("run.dat.json").find("\"ppm_low\": null"), std::string::npos) << dir.read("run.dat.json");
}

TEST(SealText, AnInfoWithASealReadsBackAndOneThatIsNoSha256IsRefused) {
    RecordingInfo info;
    info.start = "2026-12-13T10:00:00.000+01:00";
    info.programVersion = "0.1.0";
    info.ended = true;
    info.end = info.start;
    info.endedBy = "stop";
    info.bytes = 3;
    info.sha256 = Sha256Hex("abc", 3);
    EXPECT_EQ(info.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");  // FIPS 180-2's
    RecordingInfo back;
    // A round trip: the info is turned into text and parsed back.
    std::string why, text = info_text(info);
    ASSERT_TRUE(info_parse(text.data(), text.size(), &back, &why)) << why;
    EXPECT_EQ(back.sha256, info.sha256);
    // With the same digest, a byte count of 3, as recorded, reads unchanged and a count of 4 reads
    // changed.
    EXPECT_STREQ(seal_words(back, 3, info.sha256), "sealed: unchanged since it was recorded");
    EXPECT_STREQ(seal_words(back, 4, info.sha256), "changed since it was recorded");
    // Limits that are no numbers are refused too.
    info.limits.push_back(InfoLimits{"2026-12-13T10:00:00.000+01:00", {true, false, false, false}, {20.0, 0, 0, 0}});
    std::string withLimits = info_text(info);
    ASSERT_TRUE(info_parse(withLimits.data(), withLimits.size(), &back, &why)) << why;
    ASSERT_EQ(back.limits.size(), 1u);
    EXPECT_TRUE(back.limits[0].same(info.limits[0]));
    const std::size_t at = withLimits.find("\"ppm_high\":");
    ASSERT_NE(at, std::string::npos) << withLimits;
    // The ppm_high value, up to the next comma or closing brace, is replaced by a string, which
    // the parser must refuse by name.
    withLimits.replace(at, withLimits.find_first_of(",}", at) - at, "\"ppm_high\": \"x\"");
    EXPECT_FALSE(info_parse(withLimits.data(), withLimits.size(), &back, &why)) << withLimits;
    EXPECT_EQ(why, "a limit \"ppm_high\" is no number");
    // 64 'G's have the length of a digest but are not hex, so the parser refuses them.
    text.replace(text.find(info.sha256), 64, std::string(64, 'G'));
    EXPECT_FALSE(info_parse(text.data(), text.size(), &back, &why));
    EXPECT_EQ(why, "\"sha256\" is no SHA-256");
}

}  // namespace
