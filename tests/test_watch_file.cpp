// SPDX-License-Identifier: GPL-3.0-or-later
// pavro-watch.ini's reload: every owner asked once, in the order it was added, one event.
#include "feed.h"
#include "fixture.h"
#include "watch_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> said;  // the owners asked and the events told, in order
void note_event(const char* kind, const char* details) { said.push_back(std::string(kind) + " " + details); }
bool changes(char* problem, std::size_t size) {
    said.emplace_back("changes");
    std::snprintf(problem, size, "%s", "");
    return true;
}
bool keeps(char* problem, std::size_t size) {
    said.emplace_back("keeps");
    std::snprintf(problem, size, "%s", "x: not a number");
    return false;
}
bool stays(char* problem, std::size_t size) {
    said.emplace_back("stays");
    if (size) problem[0] = '\0';
    return false;
}

class WatchFileReload : public ::testing::Test {
protected:
    void SetUp() override {
        feed_clear();
        watch_file_forget_owners();
        said.clear();
        feed_on_event(note_event);
    }
    void TearDown() override {
        feed_clear();
        watch_file_forget_owners();
    }
    ProgramDir dir;
};

TEST_F(WatchFileReload, AsksEveryOwnerOnceInItsOrderAndTellsOneEvent) {
    dir.write("pavro-watch.ini", "[alarm]\nppm_high=20\n[nonsense]\nkey=1\n");
    EXPECT_TRUE(watch_file_owner("first", changes));
    EXPECT_TRUE(watch_file_owner("second", keeps));
    EXPECT_TRUE(watch_file_owner("second again", keeps));  // the same owner: added once
    EXPECT_TRUE(watch_file_owner("third", stays));
    EXPECT_TRUE(watch_file_owner("fourth", changes));  // the same reload, another name: once too
    watch_file_reload();
    EXPECT_EQ(said, (std::vector<std::string>{"settings-unknown [nonsense]: unknown group, ignored", "changes", "keeps",
                                              "stays", "reload changed=first [second] kept: x: not a number"}));
    said.clear();
    watch_file_forget_owners();
    watch_file_reload();
    EXPECT_EQ(said.back(), "reload changed=none");
}

}  // namespace
