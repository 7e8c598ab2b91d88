// SPDX-License-Identifier: GPL-3.0-or-later
// pavro-verify as a quality-assurance person runs it: every kind of tampering with the event
// log named at its line, a log cut short of a checkpoint, a rotated log checked across its files,
// recordings against their seal.
#include "eventlog.h"
#include "fixture.h"
#include "info.h"
#include "process.h"

namespace {

// Runs the pavro-verify program in the program folder and keeps its exit status. As the tests
// below expect, 0 means intact, 1 means changed or cut short, and 2 means a bad argument or a
// missing file.
class Verify : public ProgramTest {
protected:
    int status = -1;
    std::string run(const std::string& args = "") {
        // Error output is merged in, and the shell appends status=N once the program ends.
        std::string out = commandOutput("cd '" + dir.path() + "' && " + PAVRO_BIN_DIR + "/pavro-verify " + args +
                                        " 2>&1; echo \"status=$?\"");
        // rfind takes the last marker, which is the one the shell echoed. Seven characters skip
        // the marker's own text, and the program's output before it is returned.
        std::size_t at = out.rfind("status=");
        status = std::stoi(out.substr(at + 7));
        return out.substr(0, at);
    }
    // The log of a run: its start, ten events, a checkpoint, two more.
    void some_events() {
        for (int i = 1; i <= 10; ++i) event_log("note", ("n=" + std::to_string(i)).c_str());
        // The checkpoint falls between the tenth and the eleventh note, so the log has lines on
        // both sides of it.
        event_checkpoint();
        event_log("note", "n=11");
        event_log("note", "n=12");
    }
    std::vector<std::string> lines() { return textLines(dir.read("pavro-events.log")); }
    void write(const std::vector<std::string>& ls) {
        std::string text;
        for (const std::string& l : ls) text += l + "\n";
        dir.write("pavro-events.log", text);
    }
    // The line that holds `text`, counted from 1.
    std::size_t at(const std::string& text) {
        auto ls = lines();
        for (std::size_t i = 0; i < ls.size(); ++i)
            if (ls[i].find(text) != std::string::npos) return i + 1;
        return 0;
    }
};

TEST_F(Verify, AnIntactLogIsSaidSoInPlainWordsAndAChangedLineIsNamed) {
    some_events();
    std::string out = run();
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("The event log is intact: "), std::string::npos) << out;
    EXPECT_NE(out.find("The chain runs from its start"), std::string::npos) << out;
    EXPECT_EQ(out.find("chain value"), std::string::npos) << "hex only when asked: " << out;
    EXPECT_NE(run("--verbose").find("chain value "), std::string::npos);

    // The tab before the text and the space after it tie the match to the one note with n=4.
    const std::size_t n = at("\tnote\tn=4 ");
    auto ls = lines();
    // Changing n=4 to n=5 keeps the line's length and form, so only the chain can tell. The
    // verifier must name exactly that line.
    ls[n - 1].replace(ls[n - 1].find("n=4"), 3, "n=5");
    write(ls);
    out = run();
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("The event log was changed: line " + std::to_string(n) +
                       " of pavro-events.log does not follow the line before it: it was changed."),
              std::string::npos)
        << out;
}

TEST_F(Verify, AnInsertedARemovedAndTwoSwappedLinesAreEachNamed) {
    some_events();
    const auto original = lines();
    const std::size_t n = at("\tnote\tn=3 ");

    auto ls = original;
    ls.insert(ls.begin() + static_cast<long>(n), ls[n - 1]);  // a copy of line n after it
    write(ls);
    std::string out = run();
    EXPECT_EQ(status, 1);
    // The copy sits one line below the original, so line n+1 is the one named as inserted.
    EXPECT_NE(out.find("line " + std::to_string(n + 1) + " of pavro-events.log was inserted"), std::string::npos) << out;

    ls = original;
    // Once line n is removed, the old line n+1 moves up to n. That line no longer follows the one
    // before it.
    ls.erase(ls.begin() + static_cast<long>(n) - 1);
    write(ls);
    out = run();
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("line " + std::to_string(n) + " of pavro-events.log does not follow the line before it: 1 line "
                       "before it was removed"),
              std::string::npos)
        << out;

    ls = original;
    // After the swap, the verifier names line n, the first of the pair.
    std::swap(ls[n - 1], ls[n]);
    write(ls);
    out = run();
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("line " + std::to_string(n) + " of pavro-events.log and the line after it are out of order"),
              std::string::npos)
        << out;
}

TEST_F(Verify, ALogCutShortOfACheckpointIsSaidAndOneThatHoldsItPasses) {
    some_events();
    long long count = 0;
    std::string head;
    // Gives the number of chain lines and the current head value. Joined as count:head, they form
    // the checkpoint argument.
    ASSERT_TRUE(event_chain_head(&count, &head));
    const std::string given = "--checkpoint " + std::to_string(count) + ":" + head;
    std::string out = run(given);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("It holds the checkpoint given"), std::string::npos) << out;
    auto ls = lines();
    // Dropping the last two notes leaves count-2 lines, fewer than the checkpoint recorded.
    ls.pop_back();
    ls.pop_back();
    write(ls);
    out = run(given);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("The event log was cut short: the chain holds " + std::to_string(count - 2) + " lines, the "
                       "checkpoint given recorded " + std::to_string(count)),
              std::string::npos)
        << out;
    // A head that is not hex is a usage error: some message, and status 2.
    EXPECT_EQ(run("--checkpoint 12:nothex").empty(), false);
    EXPECT_EQ(status, 2);
}

TEST_F(Verify, ARotatedLogIsOneChainAcrossItsFilesAndOlderLinesAreSaidUnchecked) {
    // A plain start line ahead of everything this run logs. The verifier reports it as of an older
    // form.
    dir.write("pavro-events.log", "2026-01-01T00:00:00.000+00:00\tstart\tversion=0.0.9\n");
    event_log_reset();
    const std::string big(6000, 'z');
    // 6000-byte notes are written until pavro-events.1.log appears. The bound of 2000 ends the
    // loop even if no rotation happens.
    for (int i = 0; i < 2000 && !fs::exists(dir.path("pavro-events.1.log")); ++i) event_log("note", big.c_str());
    event_log("note", "after");
    std::string out = run();
    EXPECT_EQ(status, 0) << out;
    // The files are listed oldest first, as one chain.
    EXPECT_NE(out.find("Event log (pavro-events.1.log, pavro-events.log)"), std::string::npos) << out;
    EXPECT_NE(out.find("The first line is of an older form"), std::string::npos) << out;
    // The older log gone, as rotation lets it go: checked from the checkpoint the newer begins with.
    fs::remove(dir.path("pavro-events.1.log"));
    out = run();
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("The chain is checked from line 1 of pavro-events.log"), std::string::npos) << out;
}

TEST_F(Verify, ARecordingIsCheckedAgainstItsSeal) {
    const std::string text = " 0.0\t1.000000e+00 \n 1.0\t2.000000e+00 \n";
    dir.write("rec.dat", text);
    RecordingInfo info;
    info.start = "2026-12-13T10:00:00.000+01:00";
    info.programVersion = "0.1.0";
    info.ended = true;
    info.end = "2026-12-13T10:00:01.000+01:00";
    info.endedBy = "stop";
    info.samples = 2;
    info.bytes = static_cast<long long>(text.size());
    // The seal records the byte count and the SHA-256 of exactly this text. Any appended or
    // changed byte then differs from it.
    info.sha256 = Sha256Hex(text.data(), text.size());
    ASSERT_EQ(info_write(dir.path("rec.dat").c_str(), info), 0);
    std::string out = run("rec.dat");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("rec.dat is unchanged since it was recorded"), std::string::npos) << out;
    // Bytes beyond the sealed count are reported as added after the end.
    dir.write("rec.dat", text + " 2.0\t3.000000e+00 \n");
    out = run("rec.dat");
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("bytes were added after its end"), std::string::npos) << out;
    std::string one = text;
    // Same length, one byte changed: only the hash differs.
    one[5] = '9';
    dir.write("rec.dat", one);
    EXPECT_NE(run("rec.dat").find("its bytes are not the ones pavro wrote"), std::string::npos);
    EXPECT_EQ(status, 1);
    // A file that does not exist gives status 2.
    run("nothing.dat");
    EXPECT_EQ(status, 2);
}

}  // namespace
