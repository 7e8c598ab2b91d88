// SPDX-License-Identifier: GPL-3.0-or-later
// The plant's state and its readers, whatever the order the feed's listeners were added in.
#include "feed.h"
#include "io.h"
#include "plant_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> heard;  // what each listener heard, with the NE 107 it read then

void reader_reading(const FeedReading& r) { heard.push_back("reader " + std::string(r.status) + " " + std::to_string(plant_ne107())); }
void reader_alarm(const FeedAlarm&) { heard.push_back("reader alarm " + std::to_string(plant_ne107())); }
void other_listener(const FeedReading& r) { heard.push_back("other " + std::string(r.status)); }
void after_every_listener(const FeedReading& r) { heard.push_back("after " + std::string(r.status)); }

class PlantStateOrder : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        heard.clear();
        feed_clear();
        plant_state_reset();
    }
    void TearDown() override {
        feed_clear();
        plant_state_reset();
    }
};

TEST_P(PlantStateOrder, ReadersHearEachChangeAfterTheStateTookItAndTheSettingsStageComesLast) {
    const bool stateFirst = GetParam();
    feed_after_reading(after_every_listener);  // added first, called last all the same
    if (stateFirst) {
        feed_on_reading(plant_take_reading);
        feed_on_alarm(plant_take_alarm);
        feed_on_reading(other_listener);
    } else {
        feed_on_reading(other_listener);
        feed_on_alarm(plant_take_alarm);
        feed_on_reading(plant_take_reading);
    }
    plant_listen({.reading = reader_reading, .alarm = reader_alarm});

    feed_reading({12.0, true, kFeedPpm, kSourceLive, "ok", nullptr, Timer(), Timer()});
    feed_reading({0.0, false, kFeedPpm, kSourceLive, "NO CONNECTION", nullptr, Timer(), Timer()});
    feed_reading({12.5, true, kFeedPpm, kSourceLive, "ok", nullptr, Timer(), Timer()});
    FeedAlarm high{};
    high.state = high.limitState = kAlarmHigh;
    feed_alarm(high);

    // Each reading's NE 107 is its own: good, failure, good, then out of spec with the alarm.
    std::vector<std::string> readers;
    for (const auto& h : heard)
        if (h.rfind("reader", 0) == 0) readers.push_back(h);
    EXPECT_EQ(readers, (std::vector<std::string>{"reader ok 0", "reader NO CONNECTION 1", "reader ok 0",
                                                 "reader alarm 3"}));
    // The stage after every listener closes each reading.
    EXPECT_EQ(heard.back(), "reader alarm 3");
    EXPECT_EQ(std::count_if(heard.begin(), heard.end(), [](const std::string& h) { return h.rfind("after", 0) == 0; }),
              3);
    for (std::size_t i = 0; i < heard.size(); ++i)
        if (heard[i].rfind("after", 0) == 0) {
            ASSERT_GE(i, 2u);
            EXPECT_NE(heard[i - 1].rfind("after", 0), 0u);
            // Both the other listener and the reader had this reading before it.
            const std::string status = heard[i].substr(6);
            EXPECT_EQ(heard[i - 1].find(status) != std::string::npos && heard[i - 2].find(status) != std::string::npos,
                      true)
                << heard[i];
        }
}

INSTANTIATE_TEST_SUITE_P(FeedOrder, PlantStateOrder, ::testing::Bool());

}  // namespace
