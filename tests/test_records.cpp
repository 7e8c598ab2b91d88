// SPDX-License-Identifier: GPL-3.0-or-later
// Records an auditor can check: the event log's chain, recomputed line by line by a second tool
// (Python's hashlib), across a rotation, after a restart and at its checkpoints.
#include "eventlog.h"
#include "fixture.h"
#include "process.h"

namespace {

// The chain of `files` (oldest first) as tests/chain_check.py recomputes it.
std::string recomputed(const ProgramDir& dir, const std::vector<std::string>& files) {
    std::string command = std::string("python3 ") + PAVRO_SOURCE_DIR + "/tests/chain_check.py";
    for (const std::string& f : files) command += " '" + dir.path(f) + "'";
    std::string out = commandOutput(command);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string head_text() {
    long long count = 0;
    std::string head;
    if (!event_chain_head(&count, &head)) return "unknown";
    return "intact " + std::to_string(count) + " " + head;
}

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
    event_log("limits-changed", "ppm_high=100 reason=tab\there \\ and caf\xc3\xa9");
    event_log("note", "");  // no details: the chain detail stands alone after the kind's tab
    const std::string log = dir.read("pavro-events.log");
    EXPECT_EQ(kinds(log).front(), "audit-start");
    EXPECT_NE(log.find("\tnote\tchain="), std::string::npos) << log;
    EXPECT_EQ(recomputed(dir, {"pavro-events.log"}), head_text());
    EXPECT_EQ(head_text().rfind("intact " + std::to_string(textLines(log).size()) + " ", 0), 0u);
}

TEST_F(Chain, ANewProcessGoesOnFromTheLogsLastLine) {
    event_log("zero-reset", "answer=yes");
    const std::string before = head_text();
    event_log_reset();  // as a new process finds the log
    event_log("start", "again");
    std::vector<std::string> k = kinds(dir.read("pavro-events.log"));
    EXPECT_EQ(std::count(k.begin(), k.end(), "audit-start"), 1);
    EXPECT_EQ(recomputed(dir, {"pavro-events.log"}), head_text());
    EXPECT_NE(head_text(), before);
}

TEST_F(Chain, ALineAddedByHandIsNoLinkAndTheChainBeginsAnewSayingWhy) {
    event_log("zero-reset", "answer=yes");
    std::ofstream(dir.path("pavro-events.log"), std::ios::app) << "2026-01-01T00:00:00.000+00:00\tnote\tby hand\n";
    event_log("zero-adjust", "answer=yes");
    std::string log = dir.read("pavro-events.log");
    EXPECT_NE(log.find("\taudit-start\treason=the log's last lines hold no chain chain="), std::string::npos) << log;
    EXPECT_EQ(recomputed(dir, {"pavro-events.log"}).rfind("broken ", 0), 0u);
}

TEST_F(Chain, ARotatedLogBeginsWithACheckpointAndTheChainRunsAcrossBothFiles) {
    const std::string big(6000, 'y');
    for (int i = 0; i < 2000 && !fs::exists(dir.path("pavro-events.1.log")); ++i) event_log("note", big.c_str());
    ASSERT_TRUE(fs::exists(dir.path("pavro-events.1.log")));
    const std::string older = recomputed(dir, {"pavro-events.1.log"});
    ASSERT_EQ(older.rfind("intact ", 0), 0u) << older;
    const std::string log = dir.read("pavro-events.log");
    const auto count = older.substr(7, older.find(' ', 7) - 7);
    const auto head = older.substr(older.rfind(' ') + 1);
    EXPECT_EQ(log.find("\tcheckpoint\tcount=" + count + " head=" + head + " chain="), 29u) << log.substr(0, 300);
    EXPECT_EQ(recomputed(dir, {"pavro-events.1.log", "pavro-events.log"}), head_text());
}

TEST_F(Chain, ACheckpointEveryHourAndItsCountAndHeadAreTheLineBefore) {
    seam::UseVirtualTime(true);
    event_checkpoint_if_due();  // the hour counts from here
    event_log("zero-reset", "answer=yes");
    const std::string before = head_text();
    Delay(3599);
    event_checkpoint_if_due();
    EXPECT_EQ(kinds(dir.read("pavro-events.log")).back(), "zero-reset");
    Delay(2);
    event_checkpoint_if_due();
    const std::string log = dir.read("pavro-events.log");
    EXPECT_EQ(kinds(log).back(), "checkpoint");
    const std::string count = before.substr(7, before.find(' ', 7) - 7), head = before.substr(before.rfind(' ') + 1);
    EXPECT_NE(log.find("\tcheckpoint\tcount=" + count + " head=" + head + " chain="), std::string::npos) << log;
    seam::UseVirtualTime(false);
}

}  // namespace
