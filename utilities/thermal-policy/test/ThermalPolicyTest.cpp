#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "CpuPolicy.h"
#include "FrequencyTable.h"
#include "RadioSwitch.h"
#include "ThermalEvent.h"

using namespace thermal;
using namespace std::string_literals;

namespace {

struct Step {
    int t;
    int cpus;  // 0: the event changes nothing
    int level;
};

void expectSteps(int lastIndex, const std::vector<Step>& steps) {
    CpuPolicy policy(lastIndex);
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const auto limits = policy.onTemperature(step.t);
        if (step.cpus == 0) {
            EXPECT_FALSE(limits) << "event " << i << " (" << step.t << ")";
            continue;
        }
        ASSERT_TRUE(limits) << "event " << i << " (" << step.t << ")";
        EXPECT_EQ(limits->cpus, step.cpus) << "event " << i << " (" << step.t << ")";
        EXPECT_EQ(limits->level, step.level) << "event " << i << " (" << step.t << ")";
    }
}

}  // namespace

TEST(CpuPolicy, RisingTakesCoresThenClockAndCoolingGivesThemBack) {
    expectSteps(15, {{70, 0, 0},  // cool from the start: nothing is written
                     {80, 3, 0},
                     {90, 1, 1},
                     {95, 1, 2},
                     {82, 2, 0},  // back below 86 from above it: two cores, full clock
                     {84, 2, 2},  // rising with two cores steps the clock two entries
                     {84, 2, 2},
                     {70, 4, 0},  // cool: everything lifted, written once more
                     {70, 0, 0},
                     {60, 0, 0}});
}

TEST(CpuPolicy, StartsFromTheLimitsInForce) {
    // Limits that an earlier run left: the first cool event lifts them.
    CpuPolicy limited(15, 1, 15);
    const auto lifted = limited.onTemperature(60);
    ASSERT_TRUE(lifted);
    EXPECT_EQ(lifted->cpus, 4);
    EXPECT_EQ(lifted->level, 0);
    EXPECT_FALSE(limited.onTemperature(60));
    // Values out of range are brought into it.
    for (const auto& [cpus, level, wantCpus, wantLevel] : {std::tuple{9, 99, 4, 15}, std::tuple{0, -3, 1, 0}}) {
        const CpuPolicy policy(15, cpus, level);
        EXPECT_EQ(policy.cpus(), wantCpus);
        EXPECT_EQ(policy.level(), wantLevel);
    }
}

TEST(CpuPolicy, FirstEventAboveEightyFiveGoesToOneCoreAtOnce) {
    expectSteps(15, {{100, 1, 1},
                     {99, 1, 1},
                     {101, 1, 2},
                     {76, 2, 0},
                     {77, 2, 2},
                     {78, 2, 4},
                     {79, 2, 6},
                     {80, 2, 8},
                     {81, 2, 8}});  // 8 is not below 15 - 8: the clock stays
}

TEST(CpuPolicy, LevelNeverPassesTheTableEnd) {
    std::vector<Step> steps;
    for (int t = 90; t < 110; ++t) {
        steps.push_back({t, 1, std::min(t - 89, 15)});
    }
    expectSteps(15, steps);
    expectSteps(0, {{90, 1, 0}, {95, 1, 0}});
    expectSteps(-1, {{90, 1, 0}, {95, 1, 0}, {80, 2, 0}, {81, 2, 0}});  // an empty table
}

TEST(CpuPolicy, TwoCoresTwoStepsFromTheEndHaveNoMoreToAdjust) {
    CpuPolicy policy(10);  // two-core steps are taken from levels below 10 - 8
    ASSERT_TRUE(policy.onTemperature(90));
    ASSERT_TRUE(policy.onTemperature(80));  // two cores, level 0
    auto limits = policy.onTemperature(81);
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->level, 2);
    EXPECT_FALSE(limits->noMoreToAdjust);

    CpuPolicy small(2);  // level 0 is already two steps from the table's end
    ASSERT_TRUE(small.onTemperature(90));
    ASSERT_TRUE(small.onTemperature(80));
    limits = small.onTemperature(81);
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->cpus, 2);
    EXPECT_EQ(limits->level, 0);
    EXPECT_TRUE(limits->noMoreToAdjust);
}

TEST(FrequencyTable, ReadsUpToSixteenNumbersAndStopsAtZero) {
    const struct {
        const char* text;
        std::vector<int32_t> table;
    } cases[] = {
        {"1800000 1600000 1200000 \n", {1800000, 1600000, 1200000}},
        {"", {}},
        {"\n", {}},
        {"900 0 800 ", {900}},
        {"900 abc 800", {900}},
        {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 ", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"99999999999 5", {}},  // beyond 32 bits is no number
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseFrequencies(c.text), c.table) << c.text;
    }
}

TEST(ThermalEvent, TakesTheThermalValue) {
    const struct {
        std::string event;
        std::optional<int> t;
    } cases[] = {
        {"change@/devices/virtual/thermal/thermal_zone0\0ACTION=change\0THERMAL=126\0"s, 126},
        {"THERMAL=80"s, 80},
        {"THERMAL=-1\0"s, std::nullopt},
        {"THERMAL=-5\0"s, -5},
        {"THERMAL=\0"s, std::nullopt},
        {"THERMAL=hot\0"s, std::nullopt},
        {"ACTION=add\0SUBSYSTEM=block\0"s, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thermalValue(c.event), c.t) << c.event;
    }
}

TEST(RadioSwitch, OffAboveOneHundredTwentyFiveOnAtNinetyNineOnlyAfterOurOwnOff) {
    const struct {
        int t;
        const char* property;
        RadioAction action;
    } cases[] = {
        {126, "0", RadioAction::Off},  {126, "1", RadioAction::Off},  // again, also when off already
        {125, "1", RadioAction::None}, {100, "1", RadioAction::None}, {99, "1", RadioAction::On},
        {50, "0", RadioAction::None},  {50, "", RadioAction::On},     {50, "0x", RadioAction::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(radioAction(c.t, c.property), c.action) << c.t << " " << c.property;
    }
}
