// The GPS operations on a board without gpstest: each is a failure, not the status of an echo.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Nothing usable came: the outputs stay as they were.
    EXPECT_EQ(id, 9);
    EXPECT_EQ(cn, 9);
}

TEST(HwkWithoutGpstest, WorkFolderNeedsItsParent) {
    rmdir("/data/local/hwk");
    rmdir("/data/local");
    EXPECT_EQ(hwk_path_check(), -2);
    ASSERT_EQ(mkdir("/data/local", 0755), 0);
    EXPECT_EQ(hwk_path_check(), 0);
    EXPECT_EQ(hwk_path_check(), 0);
}
