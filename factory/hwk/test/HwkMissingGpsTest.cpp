// The GPS operations on a board without gpstest: each is a failure, not the status of an echo.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/FileIo.h"
#include "hwk.h"

TEST(HwkWithoutGpstest, EveryGpsOperationFails) {
    ASSERT_NE(access("/system/bin/gpstest", F_OK), 0);
    mkdir("/data/local", 0755);
    int32_t id = 9;
    int32_t cn = 9;
    EXPECT_EQ(hwk_gpsCheck(), -1);
    EXPECT_EQ(hwk_gpsCtrl(1, 0, nullptr, nullptr), -1);
    EXPECT_EQ(hwk_gpsCtrl(2, 4, &id, &cn), -1);
    EXPECT_EQ(hwk_gpsCtrl(0, 0, nullptr, nullptr), -1);
    // The search's line is empty, as when gpstest prints nothing: no satellite found.
    EXPECT_EQ(id, 0);
    EXPECT_EQ(cn, 0);
    std::string line;
    EXPECT_EQ(common::readFile("/data/local/hwk/gps_result.txt", line), 0);
    EXPECT_EQ(line, "\n");
}

TEST(HwkWithoutGpstest, WorkFolderNeedsItsParent) {
    std::filesystem::remove_all("/data/local");  // with the work folder and the files a run left in it
    EXPECT_EQ(hwk_path_check(), -2);
    ASSERT_EQ(mkdir("/data/local", 0755), 0);
    EXPECT_EQ(hwk_path_check(), 0);
    EXPECT_EQ(hwk_path_check(), 0);
}
