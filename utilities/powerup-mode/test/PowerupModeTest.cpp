// Runs on a board of its own: /fxt and /sys are the board's, and its init serves the properties.
#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include "BootReason.h"
#include "FactoryMode.h"
#include "HeadRead.h"
#include "SerialNumber.h"
#include "common/FileIo.h"

namespace powerup {
namespace {

std::string property(const char* name) {
    std::array<char, PROPERTY_VALUE_MAX> value{};
    property_get(name, value.data(), "<unset>");
    return value.data();
}

std::string fileText(const char* path) {
    std::string text;
    return common::readFile(path, text) == 0 ? text : "<missing>";
}

TEST(BootReason, FirstTestThatHoldsWins) {
    struct Case {
        BootEvidence evidence;
        BootReason reason;
    };
    const Case cases[] = {
        {{"cidtcmd", std::nullopt, std::nullopt}, BootReason::FactoryRecovery},
        {{"unknow", "CID_RECOVER_BOOT: 0x01\n", "rtc_alarm"}, BootReason::FactoryRecovery},
        {{"unknow", "a: b\nCID_RECOVER_BOOT: 0x0100\n", std::nullopt}, BootReason::FactoryRecovery},
        {{"rtc_alarm", "CID_RECOVER_BOOT: 0x00\n", "usb_charger"}, BootReason::RtcAlarm},
        {{"unknow", std::nullopt, "rtc_alarm\n"}, BootReason::RtcAlarm},
        {{"usb_charger", std::nullopt, std::nullopt}, BootReason::Charger},
        {{"unknow", std::nullopt, "usb_charger"}, BootReason::Charger},
        {{"unknow", "CID_RECOVER_BOOT: 0x02\n", "power_key"}, BootReason::Normal},
        {{"normal", std::nullopt, std::nullopt}, BootReason::Normal},
        // Only the start of each text counts.
        {{"xcidtcmd", std::nullopt, " usb_charger"}, BootReason::Normal},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decideBootReason(c.evidence), c.reason) << c.evidence.bootMode;
    }
}

TEST(BootReason, CidValueIsTheWordAfterItsColonOnItsOwnLine) {
    EXPECT_EQ(cidRecoverBoot("CID_RECOVER_BOOT: 0x01\n"), "0x01");
    EXPECT_EQ(cidRecoverBoot("BOOT_REASON: 3\nCID_RECOVER_BOOT      :  0x01 tail\nX: 1\n"), "0x01");
    EXPECT_EQ(cidRecoverBoot("CID_RECOVER_BOOT: " + std::string(40, 'a')), std::string(31, 'a'));
    EXPECT_EQ(cidRecoverBoot("CID_RECOVER_BOOT: \n"), std::string());
    EXPECT_EQ(cidRecoverBoot("CID_RECOVER_BOOT:0x01\n"), std::nullopt);
    EXPECT_EQ(cidRecoverBoot("CID_RECOVER_BOOT\nX: 0x01\n"), std::nullopt);
    EXPECT_EQ(cidRecoverBoot("X CID_RECOVER_BOOT: 0x01\n"), std::nullopt);
    EXPECT_EQ(cidRecoverBoot(""), std::nullopt);
}

TEST(FactoryMode, OnlyTheThreeKnownModesSetAValue) {
    EXPECT_EQ(factoryModeValue("fxt1\n"), "1");
    EXPECT_EQ(factoryModeValue("fxt3"), "3");
    EXPECT_EQ(factoryModeValue("normal\n"), "0");
    EXPECT_EQ(factoryModeValue(std::nullopt), "0");
    EXPECT_EQ(factoryModeValue("fxt2\n"), std::nullopt);
    EXPECT_EQ(factoryModeValue("fxt10\n"), std::nullopt);
}

TEST(HeadRead, ReadsAtMostTheLimitAndNothingOfAnEmptyFile) {
    ASSERT_EQ(common::replaceFile("/tmp/head", std::string(200, 'x'), 0644), 0);
    EXPECT_EQ(readHead("/tmp/head", 99), std::string(99, 'x'));
    ASSERT_EQ(common::replaceFile("/tmp/head", "", 0644), 0);
    EXPECT_EQ(readHead("/tmp/head", 99), std::nullopt);
    EXPECT_EQ(readHead("/tmp/no-such-file", 99), std::nullopt);
}

class SerialNumber : public ::testing::Test {
protected:
    void SetUp() override {
        ::unlink(kSerialFile);
        ::unlink(kFactoryNvramFile);
        ::mkdir("/sys/class", 0755);
        ::mkdir("/sys/class/android_usb", 0755);
        ::mkdir("/sys/class/android_usb/android0", 0755);
        ASSERT_EQ(common::replaceFile(kUsbSerialFile, "", 0644), 0);
        ASSERT_EQ(property_set("sys.qv.serialno", "stale"), 0);
    }

    static void writeNvram(const std::string& line) {
        ASSERT_EQ(common::replaceFile(kFactoryNvramFile, std::string(kNvramSerialOffset, '\xff') + line, 0644), 0);
    }
};

TEST_F(SerialNumber, TheFactoryFileGivesTheNumberAndIsLeftAlone) {
    ASSERT_EQ(common::replaceFile(kSerialFile, "KV2750A0001\nsecond line\n", 0644), 0);
    publishSerialNumber("normal\n");
    EXPECT_EQ(property("sys.qv.serialno"), "KV2750A0001");
    EXPECT_EQ(fileText(kUsbSerialFile), "KV2750A0001");
    EXPECT_EQ(fileText(kSerialFile), "KV2750A0001\nsecond line\n");
}

TEST_F(SerialNumber, TheNvramImageGivesTheNumberAndTheFactoryFileIsMadeAgain) {
    writeNvram("SN1234\nrest of the image");
    publishSerialNumber(std::nullopt);
    EXPECT_EQ(property("sys.qv.serialno"), "SN1234");
    EXPECT_EQ(fileText(kUsbSerialFile), "SN1234");
    EXPECT_EQ(fileText(kSerialFile), "SN1234");
    struct stat st {};
    ASSERT_EQ(::stat(kSerialFile, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, kSerialFileGroup);
}

TEST_F(SerialNumber, ALineEndsAtAZeroByteAndAfter63Characters) {
    writeNvram(std::string("SN9\0garbage", 11));
    publishSerialNumber(std::nullopt);
    EXPECT_EQ(property("sys.qv.serialno"), "SN9");

    ::unlink(kSerialFile);
    writeNvram("SN8\xff\xff\xff");  // a number written into erased flash
    publishSerialNumber(std::nullopt);
    EXPECT_EQ(property("sys.qv.serialno"), "SN8");
    EXPECT_EQ(fileText(kSerialFile), "SN8");

    ASSERT_EQ(common::replaceFile(kSerialFile, std::string(80, 'S'), 0644), 0);
    publishSerialNumber(std::nullopt);
    EXPECT_EQ(property("sys.qv.serialno"), std::string(63, 'S'));
}

TEST_F(SerialNumber, FactoryTest1PublishesThePlaceholder) {
    ASSERT_EQ(common::replaceFile(kSerialFile, "ABC", 0644), 0);
    publishSerialNumber("fxt1\n");
    EXPECT_EQ(property("sys.qv.serialno"), kPlaceholderSerial);
    EXPECT_EQ(fileText(kUsbSerialFile), kPlaceholderSerial);
}

TEST_F(SerialNumber, AnEmptyNumberPublishesThePlaceholderAndNothingElse) {
    // Zero bytes, and a blank factory image: erased flash, all 0xFF, as rvxd makes its factory file.
    for (const std::string& line : {std::string("\0\0\0", 3), std::string(4096, '\xff')}) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(line[0])));
        ::unlink(kSerialFile);
        writeNvram(line);
        publishSerialNumber(std::nullopt);
        EXPECT_EQ(property("sys.qv.serialno"), kPlaceholderSerial);
        EXPECT_EQ(fileText(kUsbSerialFile), "");
        EXPECT_EQ(fileText(kSerialFile), "<missing>");
    }
}

TEST_F(SerialNumber, NoReadableSourceLeavesTheNumberEmpty) {
    // property_get gives the default for an empty value.
    publishSerialNumber(std::nullopt);
    EXPECT_EQ(property("sys.qv.serialno"), "<unset>");

    writeNvram("");  // nothing at the line's offset
    ASSERT_EQ(property_set("sys.qv.serialno", "stale"), 0);
    publishSerialNumber(std::nullopt);
    EXPECT_EQ(property("sys.qv.serialno"), "<unset>");
    EXPECT_EQ(fileText(kSerialFile), "<missing>");
    EXPECT_EQ(fileText(kUsbSerialFile), "");
}

TEST_F(SerialNumber, AMissingUsbGadgetIsNoFailure) {
    ::unlink(kUsbSerialFile);
    ASSERT_EQ(common::replaceFile(kSerialFile, "KV1", 0644), 0);
    publishSerialNumber(std::nullopt);
    EXPECT_EQ(property("sys.qv.serialno"), "KV1");
    EXPECT_EQ(fileText(kUsbSerialFile), "<missing>");
}

}  // namespace
}  // namespace powerup
