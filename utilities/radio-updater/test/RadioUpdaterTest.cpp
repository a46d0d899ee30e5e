// The package check and copy, the recovery command and the stick lookup of the update agent. The tests run on
// a board of their own, so they use the agent's real folders.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OtaReceiver.h"
#include "RecoveryCommand.h"
#include "UpdateWatcher.h"
#include "common/FileIo.h"

namespace radio_updater {
namespace {

// The CRC as the package format states it, written apart from the one that the agent uses.
uint32_t referenceCrc32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
        }
    }
    return ~crc;
}

void putLe32(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

std::vector<uint8_t> content(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return bytes;
}

std::vector<uint8_t> package(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> file(kHeadSize, 0);
    file[0] = kHeadMark;
    file[2] = 0xFE;  // the bytes that are not examined may hold the mark too
    const std::string version = "V1.2.3";
    std::copy(version.begin(), version.end(), file.begin() + kHeadVersionOffset);
    putLe32(file, kHeadCrcOffset, referenceCrc32(body));
    putLe32(file, kHeadSizeOffset, static_cast<uint32_t>(body.size()));
    for (uint8_t byte : body) {
        file.push_back(byte);
    }
    return file;
}

std::string readAll(const std::string& path) {
    std::string text;
    return common::readFile(path, text) == 0 ? text : "<missing>";
}

class OtaReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir("/data/local", 0755);
        ::unlink(kSource.c_str());
        ::unlink(kBackup.c_str());
        ::unlink(kDestination.c_str());
    }

    void writeSource(const std::vector<uint8_t>& bytes) { ASSERT_EQ(common::replaceFile(kSource, bytes, 0644), 0); }

    const std::string kSource = "/data/local/wireless_ofdm_qv7300.zip";
    const std::string kBackup = "/data/local/wireless_ofdm_qv7300_bak.zip";
    const std::string kDestination = "/cache/qv_ota.zip";
    OtaReceiver mReceiver;
};

TEST(Crc32, MatchesTheStandardCheckValue) {
    const std::string digits = "123456789";
    EXPECT_EQ(referenceCrc32({digits.begin(), digits.end()}), 0xCBF43926u);
}

TEST_F(OtaReceiverTest, GoodPackageLandsWithoutItsHeadAndItsSourceIsRenamed) {
    const std::vector<uint8_t> body = content(3 * kCopyChunk + 123);
    writeSource(package(body));

    ASSERT_EQ(mReceiver.recvOTAFile(kSource, kDestination), OtaReceiver::Start::Copied);

    EXPECT_TRUE(mReceiver.state().copyDone);
    EXPECT_TRUE(mReceiver.state().copyGood);
    EXPECT_TRUE(mReceiver.renamed());
    EXPECT_EQ(mReceiver.headSize(), body.size());
    EXPECT_EQ(mReceiver.headCrc(), referenceCrc32(body));
    EXPECT_EQ(readAll(kDestination), std::string(body.begin(), body.end()));
    EXPECT_NE(::access(kSource.c_str(), F_OK), 0);
    EXPECT_EQ(::access(kBackup.c_str(), F_OK), 0);
}

TEST_F(OtaReceiverTest, BadPackagesAreRefusedAndKeepTheirName) {
    const std::vector<uint8_t> body = content(1000);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    std::vector<uint8_t> longer = package(body);
    longer.push_back(0);
    cases.push_back({"one byte past its size", longer});
    std::vector<uint8_t> shorter = package(body);
    shorter.pop_back();
    cases.push_back({"one byte short of its size", shorter});
    cases.push_back({"no head mark at all", std::vector<uint8_t>(1048, 0x11)});
    std::vector<uint8_t> wrongCrc = package(body);
    wrongCrc[kHeadSize + 500] ^= 0x01;
    cases.push_back({"content that does not match the CRC", wrongCrc});
    std::vector<uint8_t> noSecond = package(body);
    noSecond[1] = 0x01;
    cases.push_back({"a mark not followed by zero", noSecond});
    std::vector<uint8_t> cut = package(body);
    cut.resize(30);
    cases.push_back({"a head cut short", cut});
    cases.push_back({"no content at all", package({})});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeSource(c.file);
        ASSERT_EQ(mReceiver.recvOTAFile(kSource, kDestination), OtaReceiver::Start::Copied);
        EXPECT_TRUE(mReceiver.state().copyDone);
        EXPECT_FALSE(mReceiver.state().copyGood);
        EXPECT_FALSE(mReceiver.renamed());
        EXPECT_EQ(::access(kSource.c_str(), F_OK), 0);
        EXPECT_NE(::access(kBackup.c_str(), F_OK), 0);
    }
}

TEST_F(OtaReceiverTest, MissingSourceIsReportedAsSuch) {
    EXPECT_EQ(mReceiver.recvOTAFile(kSource, kDestination), OtaReceiver::Start::SourceMissing);
}

TEST_F(OtaReceiverTest, SmallContentPrintsItsPercentOverTheHundredthOfItsSize) {
    writeSource(package(content(250)));
    testing::internal::CaptureStdout();
    mReceiver.recvOTAFile(kSource, kDestination);
    fflush(stdout);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("write percent:125\n"), std::string::npos) << output;
    EXPECT_NE(output.find("filesize:250\n"), std::string::npos) << output;
    EXPECT_TRUE(mReceiver.state().copyGood);
}

TEST(BackupName, ReplacesThePackageNameInItsFolder) {
    EXPECT_EQ(backupName("/data/local/GX591_OTA.pkg"), "/data/local/GX591_OTA_bak.pkg");
    EXPECT_EQ(backupName("/mnt/media_rw/A1B2/wireless_ofdm_qv7300.zip"),
              "/mnt/media_rw/A1B2/wireless_ofdm_qv7300_bak.zip");
    EXPECT_EQ(backupName("/data/local/other.zip"), "");
}

TEST(StickFolder, IsTheFirstMediaMountUpToItsBlank) {
    const std::string mounts =
        "/dev/root / ext4 ro 0 0\n"
        "tmpfs /mnt tmpfs rw 0 0\n"
        "/dev/block/vold/public:8,1 /mnt/media_rw/5A1C-2B3D vfat rw,dirsync 0 0\n"
        "/dev/block/vold/public:8,17 /mnt/media_rw/OTHER vfat rw 0 0\n";
    EXPECT_EQ(stickFolder(mounts), "/mnt/media_rw/5A1C-2B3D/");
    EXPECT_EQ(stickFolder("/dev/root / ext4 ro 0 0\n"), std::nullopt);
    EXPECT_EQ(stickFolder(""), std::nullopt);
}

}  // namespace
}  // namespace radio_updater
