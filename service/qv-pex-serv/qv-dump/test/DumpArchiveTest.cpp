// Packing a run's DUMP folder: the folder goes only when a whole archive stands in its place.

#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DumpArchive.h"
#include "common/FileIo.h"

namespace qv_dump {
namespace {

namespace fs = std::filesystem;

class PackDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(kLocal);
        fs::create_directories(kLocal);
        config.logPath = std::string(kLocal) + "/log-modem-20261229-101010";
        config.subPath = config.logPath + "/DUMP-2026-12-29-101010";
        fs::create_directories(config.logPath);
    }

    /// The uncompressed bytes of a gzip file, or "" when it is not one.
    static std::string gunzip(const std::string& path) {
        gzFile in = gzopen(path.c_str(), "rb");
        if (in == nullptr) {
            return {};
        }
        std::string out;
        char piece[4096];
        int n;
        while ((n = gzread(in, piece, sizeof(piece))) > 0) {
            out.append(piece, static_cast<size_t>(n));
        }
        gzclose(in);
        return out;
    }

    static constexpr const char* kLocal = "/tmp/pack-dump";
    DumpConfig config;
};

TEST_F(PackDumpTest, AWholeArchiveReplacesTheFolder) {
    fs::create_directories(config.subPath);
    ASSERT_EQ(common::replaceFile(config.subPath + "/RAM_DUMP_0x00000000.bin", std::string(20000, 'r'), 0644), 0);
    ASSERT_TRUE(packDump(config, kLocal, 0));
    EXPECT_FALSE(fs::exists(config.logPath));
    EXPECT_FALSE(fs::exists(config.logPath + ".tar"));
    const std::string tar = gunzip(config.logPath + ".tgz");
    EXPECT_NE(tar.find("DUMP-2026-12-29-101010/RAM_DUMP_0x00000000.bin"), std::string::npos);
    EXPECT_NE(tar.find(std::string(20000, 'r')), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat((config.logPath + ".tgz").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, kRadioGroup);
    EXPECT_EQ(st.st_mode & 0777, 0755U);
}

TEST_F(PackDumpTest, AFailedTarKeepsTheFolderAndLeavesNoArchive) {
    // No DUMP folder to pack: tar fails.
    ASSERT_EQ(common::replaceFile(config.logPath + "/kept", std::string("k"), 0644), 0);
    ASSERT_EQ(common::replaceFile(std::string(kLocal) + "/log-modem-old.tar", std::string("t"), 0644), 0);
    EXPECT_FALSE(packDump(config, kLocal, 0));
    EXPECT_TRUE(fs::exists(config.logPath + "/kept"));
    EXPECT_FALSE(fs::exists(config.logPath + ".tgz"));
    EXPECT_FALSE(fs::exists(config.logPath + ".tar"));
    EXPECT_FALSE(fs::exists(std::string(kLocal) + "/log-modem-old.tar"));
}

}  // namespace
}  // namespace qv_dump
