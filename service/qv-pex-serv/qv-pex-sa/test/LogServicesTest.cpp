#include "LogServices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "FileGenerations.h"
#include "common/FileIo.h"

namespace {

TEST(LogConfig, TheDefaultSettingParsesIntoSixPositions) {
    sa::LogConfig config;
    ASSERT_TRUE(sa::parse_qv_log_config(sa::LogServices::kDefaultConfig, config));
    EXPECT_EQ(config.folder, "/data/local/log");
    const long expected[6][2] = {{3, 5120}, {5, 8192}, {5, 20480}, {5, 5120}, {5, 5120}, {5, 5120}};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(config.records[i].type, "I" + std::to_string(i + 1));
        EXPECT_EQ(config.records[i].type_id, static_cast<long>(i + 1));
        EXPECT_EQ(config.records[i].file_num_val, expected[i][0]);
        EXPECT_EQ(config.records[i].file_size_val, expected[i][1]);
    }
}

TEST(LogConfig, EmptyFieldsAreSkippedAndMissingOrLongOnesFail) {
    sa::LogConfig config;
    EXPECT_TRUE(sa::parse_qv_log_config("/x,,I1,0,0,I2,0,0,I3,0,0,I4,0,0,I5,0,0,I6,0,0,", config));
    EXPECT_EQ(config.folder, "/x");
    EXPECT_EQ(config.records[5].file_size_val, 0);
    for (const char* text : {"", "/x,I1,3,5120,I2,5,8192,I3,5,20480,I4,5,5120,I5,5,5120,I6,5",
                             "/x,I1,3,5120,I2,5,8192,I3,5,20480,I4,5,5120,I5,5,5120,I6X9,5,5120",
                             "/x,I1,3,5120,I2,5,1234567890123456789012345678901234567890,I3,5,20480,I4,5,5120,I5,5,"
                             "5120,I6,5,5120"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(sa::parse_qv_log_config(text, config));
    }
}

TEST(LogConfig, TheCaptureFileSizeIsInMillionsOfBytesRoundedUp) {
    const long cases[][2] = {{1, 1}, {900, 1}, {999, 1}, {1000, 2}, {8192, 9}, {20480, 21}};
    for (const auto& [kb, arg] : cases) {
        EXPECT_EQ(sa::capture_file_size_arg(kb), arg) << kb;
    }
}

TEST(FileGenerations, TheOldestGoesAndTheOthersMoveOn) {
    const std::string base = "/tmp/gen-test.log";
    for (const char* suffix : {"", ".1", ".2", ".3"}) {
        ASSERT_EQ(common::replaceFile(base + suffix, std::string_view(suffix[0] ? suffix : "plain"), 0644), 0);
    }
    sa::rotateGenerations(base, 3);
    std::string text;
    EXPECT_NE(::access(base.c_str(), F_OK), 0);
    ASSERT_EQ(common::readFile(base + ".1", text), 0);
    EXPECT_EQ(text, "plain");
    ASSERT_EQ(common::readFile(base + ".2", text), 0);
    EXPECT_EQ(text, ".1");
    ASSERT_EQ(common::readFile(base + ".3", text), 0);
    EXPECT_EQ(text, ".2");  // the old third is gone

    sa::rotateGenerations(base + ".3", 0);  // no generations: the file is only removed
    EXPECT_NE(::access((base + ".3").c_str(), F_OK), 0);
}

}  // namespace
