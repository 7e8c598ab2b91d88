// SPDX-License-Identifier: GPL-3.0-or-later
// Test main: the run-time starts offscreen with popups answered from the script.
#include "testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A test that ends the process (the program's exit paths call exit) must not pass for it:
// outside a death test's child, an exit while a test runs is a failure.
bool testRunning = false;

class RunningTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { testRunning = true; }
    void OnTestEnd(const ::testing::TestInfo&) override { testRunning = false; }
};

void exitDuringTest() {
    if (testRunning && !::testing::internal::InDeathTestChild()) {
        std::fprintf(stderr, "FAILED: the process ended in the middle of a test\n");
        std::_Exit(1);
    }
}

}  // namespace

// A death test's child is a fork of a process with other threads (Qt's, the syncing thread); one
// of them may have held the allocator's lock at the fork, which LeakSanitizer's check at the
// child's exit would then wait on for ever. The parent's own exit is checked as ever.
extern "C" int __lsan_is_turned_off() { return ::testing::internal::InDeathTestChild() ? 1 : 0; }

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunningTest);
    std::atexit(exitDuringTest);
    seam::Init(argc, argv);
    return RUN_ALL_TESTS();
}
