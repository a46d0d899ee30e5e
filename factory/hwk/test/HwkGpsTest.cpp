// The GPS operations against the gpstest double laid at /system/bin/gpstest.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "common/FileIo.h"
#include "hwk.h"

namespace {

const std::string kDouble = "/data/gpstest";

std::string readOr(const std::string& path, const std::string& otherwise = "<none>") {
    std::string text;
    return common::readFile(path, text) == 0 ? text : otherwise;
}

class HwkGps : public testing::Test {
protected:
    void SetUp() override {
        mkdir("/data/local", 0755);
        mkdir(kDouble.c_str(), 0755);
        unlink((kDouble + "/calls").c_str());
        unlink((kDouble + "/crash").c_str());
        unlink((kDouble + "/output").c_str());
    }
    void gpsPrints(const std::string& text) { ASSERT_EQ(common::replaceFile(kDouble + "/output", text, 0644), 0); }
};

TEST_F(HwkGps, SearchKeepsOneLineAndReadsBothNumbers) {
    gpsPrints("12\n 41\tdb\n\n");
    int32_t id = -7;
    int32_t cn = -7;
    EXPECT_EQ(hwk_gpsCtrl(2, 12, &id, &cn), 0);
    EXPECT_EQ(id, 12);
    EXPECT_EQ(cn, 41);
    EXPECT_EQ(readOr("/data/local/hwk/gps_result.txt"), "12 41 db\n");
    EXPECT_EQ(readOr(kDouble + "/calls"), "search 12 5\n");
}

TEST_F(HwkGps, SearchWithoutNumbersGivesZerosAndStillSucceeds) {
    gpsPrints("no fix\n");
    int32_t id = -7;
    int32_t cn = -7;
    EXPECT_EQ(hwk_gpsCtrl(2, 3, &id, &cn), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(cn, 0);
}

TEST_F(HwkGps, StartStopAndCheckWriteTheirFiles) {
    gpsPrints("  ok   started  ");
    EXPECT_EQ(hwk_gpsCtrl(1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(readOr("/data/local/hwk/gps_start.txt"), "ok started\n");
    gpsPrints("");
    EXPECT_EQ(hwk_gpsCtrl(0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(readOr("/data/local/hwk/gps_stop.txt"), "\n");
    EXPECT_EQ(hwk_gpsCheck(), 0);
    EXPECT_EQ(readOr(kDouble + "/calls"), "start\nstop\ncheck\n");
}

TEST_F(HwkGps, CheckThatReportsFailureGivesMinusOne) {
    gpsPrints("gps module fail\n");
    EXPECT_EQ(hwk_gpsCheck(), -1);
}

TEST_F(HwkGps, CrashingGpstestFailsEveryOperationAndFindsNothing) {
    // An earlier search leaves its numbers behind: a failed one must not hand them out again.
    gpsPrints("12 41\n");
    int32_t id = 0;
    int32_t cn = 0;
    ASSERT_EQ(hwk_gpsCtrl(2, 12, &id, &cn), 0);
    ASSERT_EQ(id, 12);
    ASSERT_EQ(common::replaceFile(kDouble + "/crash", "", 0644), 0);
    EXPECT_EQ(hwk_gpsCheck(), -1);
    EXPECT_EQ(hwk_gpsCtrl(1, 0, nullptr, nullptr), -1);
    EXPECT_EQ(hwk_gpsCtrl(2, 1, &id, &cn), -1);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(cn, 0);
    EXPECT_EQ(readOr("/data/local/hwk/gps_result.txt"), "\n");
}

TEST_F(HwkGps, SearchNumbersBeyondIntAreAFailedRun) {
    for (const char* printed : {"4294967308 41\n", "12 -2147483649\n", "99999999999999999999999 1\n"}) {
        gpsPrints(printed);
        int32_t id = -7;
        int32_t cn = -7;
        EXPECT_EQ(hwk_gpsCtrl(2, 12, &id, &cn), -1) << printed;
        EXPECT_EQ(id, 0) << printed;
        EXPECT_EQ(cn, 0) << printed;
        EXPECT_EQ(readOr("/data/local/hwk/gps_result.txt"), "\n") << printed;
    }
    gpsPrints("-2147483648 2147483647\n");
    int32_t id = 0;
    int32_t cn = 0;
    EXPECT_EQ(hwk_gpsCtrl(2, 12, &id, &cn), 0);
    EXPECT_EQ(id, INT32_MIN);
    EXPECT_EQ(cn, INT32_MAX);
}

TEST_F(HwkGps, GpstestThatNeverEndsIsEndedAndTheSearchFails) {
    gpsPrints("12 41\n");
    // The double records its call in this file first: as a FIFO nobody reads, its open never returns.
    ASSERT_EQ(mkfifo((kDouble + "/calls").c_str(), 0644), 0);
    int32_t id = -7;
    int32_t cn = -7;
    EXPECT_EQ(hwk_gpsCtrl(2, 12, &id, &cn), -1);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(cn, 0);
    EXPECT_EQ(readOr("/data/local/hwk/gps_result.txt"), "\n");
    EXPECT_EQ(readOr("/data/local/hwk/gps_result.txt.out"), "<none>");
    unlink((kDouble + "/calls").c_str());
}

TEST(Hwk, ReceiveStartWithoutCountAndStopFillsIt) {
    EXPECT_EQ(hwk_RxTest(1, 6, 54, nullptr), 0);
    int32_t count = -1;
    EXPECT_EQ(hwk_RxTest(0, 6, 0, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(hwk_TxTest(1, -20, 54, 6), 0);
}

}  // namespace
