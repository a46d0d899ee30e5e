/*
 * Runs the master and slave radio devices against a scripted modem and compares the AT lines that
 * reach it, along with return codes and the password files on disk. Each fixture test starts with
 * fresh settings and without password files, prepares files or modem state, then creates a device
 * and calls its init. The modem records lines on its own thread, so a test waits for the last
 * expected line before it compares the whole list.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeModem.h"
#include "TestFiles.h"
#include "main/Component.h"
#include "setting/Settings.h"
#include "wireless_devices/OFDMMaster.h"
#include "wireless_devices/OFDMModem.h"
#include "wireless_devices/OFDMSlave.h"

namespace zor {
namespace {

using Commands = std::vector<std::string>;

// The modem is declared before the devices, so it is constructed first and destroyed last, and its
// port exists for as long as a device may use it.
class DeviceTest : public ::testing::Test {
protected:
    // Both password files are removed first, because a password left by an earlier test would
    // change which commands init sends.
    void SetUp() override {
        unlink(ZOR_PASSWORD_FILE);
        unlink(ZOR_PAIRED_INFO_FILE);
        test::writeStandardSettings();
        ASSERT_NE(Settings::initializeFrom("/tmp/sw.xml", "/tmp/dev.xml", "/tmp/freq.xml", "/tmp/chan.xml"), nullptr);
    }
    // The devices go before the settings, so no device is still alive when the settings are torn
    // down.
    void TearDown() override {
        master.reset();
        slave.reset();
        Settings::deinitialize();
    }

    // Only constructs the device. The test calls init itself, after it has written the password
    // file or set the modem's state that init is to find.
    OFDMMaster& makeMaster() {
        master = std::make_unique<OFDMMaster>("OFDM", 0);
        return *master;
    }
    OFDMSlave& makeSlave() {
        slave = std::make_unique<OFDMSlave>("OFDM", 0);
        return *slave;
    }

    test::FakeModem modem;
    std::unique_ptr<OFDMMaster> master;
    std::unique_ptr<OFDMSlave> slave;
};

// Each pair sits on an edge of the table, in tenths of the step between neighbours: 24145 is still
// channel 1 and 24146 is already 2. A null name means no channel, as for 24496 and 24595, which
// lie in the gap between channels 8 and 9.
TEST(OFDMMasterTables, FrequenciesMapToChannelsAtTheirBoundaries) {
    const std::pair<int, const char*> cases[] = {
        {0, "1"},     {24145, "1"},  {24146, "2"},  {24495, "8"},  {24496, nullptr}, {24500, nullptr}, {24595, nullptr},
        {24596, "9"}, {24646, "10"}, {24795, "10"}, {24796, "11"}, {24845, "11"},    {24846, nullptr},
    };
    for (const auto& [freq, name] : cases) {
        const char* got = OFDMMaster::channelOfFrequency(freq);
        EXPECT_STREQ(got == nullptr ? "none" : got, name == nullptr ? "none" : name) << freq;
    }
}

// The text is appended to an AT command, so a semicolon or line end in it could start a second
// command. Length is limited as well: 55 characters pass, 56 do not, and an empty text is refused.
TEST(OFDMMasterTables, RadioConfigurationTextMustBeOneHarmlessLine) {
    EXPECT_TRUE(OFDMMaster::isSafeRadioConfig("24370,3,\"25\",4,1"));
    EXPECT_TRUE(OFDMMaster::isSafeRadioConfig(",-3,+25 ,4,1"));
    EXPECT_TRUE(OFDMMaster::isSafeRadioConfig(std::string(55, '1')));
    EXPECT_FALSE(OFDMMaster::isSafeRadioConfig(std::string(56, '1')));
    EXPECT_FALSE(OFDMMaster::isSafeRadioConfig(""));
    for (const char* bad : {"1;AT+CFUN=0", "1\r\nAT+CFUN=0", "2437,3,\"25\",4,1\n", "abc"}) {
        EXPECT_FALSE(OFDMMaster::isSafeRadioConfig(bad)) << bad;
    }
}

// The file holds the password in lower case and the modem must receive it in upper case. Since the
// modem starts with another password, the change is expected, and only between CFUN=0 and CFUN=1.
TEST_F(DeviceTest, MasterInitProgramsTheDevicePasswordInsideTheRadioBracket) {
    test::writeAt(ZOR_PASSWORD_FILE, "abcd1234");
    ASSERT_TRUE(makeMaster().init());
    const Commands expected = {
        "AT^DAOCNDI?",
        "AT^DAPI?",
        "AT+CFUN=0",
        "AT^DAPI=\"ABCD1234\"",
        "AT+CFUN=1",
        "AT^DRPR?",
        "at^dmsc=E0000030,00000002",
        "AT^DRPS=,3,\"25\",4,1",
        "AT^DRPC=,3,\"25\",4,1",
        "at^dmsc=E0000032,00000005",
    };
    // Init may return before the modem thread has read the last line. Waiting for the count first
    // keeps the exact comparison from running on a list that is still growing.
    ASSERT_TRUE(modem.waitFor([&](const Commands& c) { return c.size() >= expected.size(); }));
    EXPECT_EQ(modem.commands(), expected);
}

TEST_F(DeviceTest, MasterInitOnAModemThatIsSetUpSwitchesNothing) {
    test::writeAt(ZOR_PASSWORD_FILE, "ABCD1234");
    modem.setPassword("ABCD1234");
    ASSERT_TRUE(makeMaster().init());
    // This is the last line of the init sequence. Once it has arrived, the absence of a CFUN line
    // before it means that the radio was not switched.
    ASSERT_TRUE(modem.waitForCommand("at^dmsc=E0000032,00000005"));
    for (const auto& c : modem.commands()) {
        EXPECT_NE(c.rfind("AT+CFUN", 0), 0u) << c;
    }
}

// Channel 6 becomes frequency 24370, while the remaining fields must equal those the modem holds.
// Hopping is switched off before the configuration is read and written.
TEST_F(DeviceTest, ChannelChangeKeepsTheOtherRadioFields) {
    OFDMMaster& m = makeMaster();
    ASSERT_TRUE(m.init());
    modem.clearCommands();
    char six[] = "6";
    EXPECT_EQ(m.zor_set_channel(six), 0);
    ASSERT_TRUE(modem.waitForCommand("AT^DRPC=24370,3,\"25\",4,1"));
    EXPECT_EQ(modem.commands(), (Commands{"AT^DFHC=0", "AT^DRPC?", "AT^DRPC=24370,3,\"25\",4,1"}));

    char name[16] = {};
    EXPECT_EQ(m.zor_get_channel(name), 0);
    EXPECT_STREQ(name, "6");
}

// The refused name must send nothing at all: the list checked at the end starts with the query
// made for AUTO. The first AUTO finds hopping off and enables it, the second finds it on and stops
// after the query.
TEST_F(DeviceTest, UnknownChannelChangesNothingAndAutoEnablesHoppingOnce) {
    OFDMMaster& m = makeMaster();
    ASSERT_TRUE(m.init());
    modem.clearCommands();
    char unknown[] = "99";
    EXPECT_EQ(m.zor_set_channel(unknown), -6);
    char automatic[] = "AUTO";
    EXPECT_EQ(m.zor_set_channel(automatic), 0);
    ASSERT_TRUE(modem.waitForCommand("AT^DFHC=1"));
    EXPECT_EQ(m.zor_set_channel(automatic), 0);  // already on: only the query
    EXPECT_EQ(modem.commands(), (Commands{"AT^DFHC?", "AT^DFHC=1", "AT^DFHC?"}));
}

// Covers three separate failures: a text refused before anything is sent, a command that the modem
// answers with ERROR, and a query whose reply carries the wrong prefix and so cannot be parsed.
TEST_F(DeviceTest, RadioConfigurationFailuresAreReported) {
    OFDMMaster& m = makeMaster();
    ASSERT_TRUE(m.init());
    modem.clearCommands();
    char unsafe[] = "1\r\nAT+CFUN=0";
    EXPECT_NE(m.zor_set_radio_config(unsafe), 0);
    EXPECT_TRUE(modem.commands().empty());

    modem.answer("AT^DRPC=1,3,\"25\",4,1", "ERROR");
    char refused[] = "1,3,\"25\",4,1";
    EXPECT_NE(m.zor_set_radio_config(refused), 0);

    char config[256] = {};
    EXPECT_EQ(m.zor_get_radio_config(config), 0);
    EXPECT_STREQ(config, "24120,3,\"25\",4,1");
    modem.answer("AT^DRPC?", "^DRPX: 1");
    EXPECT_NE(m.zor_get_radio_config(config), 0);
}

TEST_F(DeviceTest, PairingPasswordIsStoredForTheOwnerAloneAndCanBeTakenBack) {
    OFDMMaster& m = makeMaster();
    ASSERT_TRUE(m.init());
    EXPECT_EQ(m.zor_get_paired_info(nullptr), -2);
    // The refused null call must not have created a password file either.
    EXPECT_NE(access(ZOR_PASSWORD_FILE, F_OK), 0);

    test::writeAt(ZOR_PASSWORD_FILE, "OLDPASS1");
    zor_paired_t record{};
    ASSERT_EQ(m.zor_get_paired_info(&record), 0);
    const std::string stored = test::readFileText(ZOR_PASSWORD_FILE);
    ASSERT_EQ(stored.size(), 8u);
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // The record started zeroed and the password takes 8 of the field's 32 bytes, so the field can
    // be read here as a terminated string.
    EXPECT_EQ(std::string(record.ofdm_password), stored);
    struct stat st {};
    ASSERT_EQ(stat(ZOR_PASSWORD_FILE, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    modem.clearCommands();
    EXPECT_EQ(m.zor_set_paired_connect(), 0);
    EXPECT_EQ(modem.password(), stored);

    // Restoring brings back the password that was in the file before the new one replaced it.
    EXPECT_EQ(m.zor_restore_password(), 0);
    EXPECT_EQ(test::readFileText(ZOR_PASSWORD_FILE), "OLDPASS1");
}

// The callback's own result, here -3, must come back to the caller, and the radio must be switched
// on again although the change failed.
TEST_F(DeviceTest, FailedChangeInsideTheRadioBracketStillSwitchesTheRadioBackOn) {
    OFDMModem bridge(nullptr);
    int changes = 0;
    EXPECT_EQ(bridge.cfunBracket([&] {
        ++changes;
        return -3;
    }),
              -3);
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(modem.waitForCommand("AT+CFUN=1"));
    EXPECT_EQ(modem.commands(), (Commands{"AT+CFUN=0", "AT+CFUN=1"}));
}

TEST_F(DeviceTest, RadioBracketsOfTwoThreadsNeverInterleave) {
    OFDMMaster& m = makeMaster();
    ASSERT_TRUE(m.init());
    test::writeAt(ZOR_PASSWORD_FILE, "ABCD1234");
    modem.clearCommands();
    // The pairing task and the processor task each switch passwords inside their own bracket.
    std::thread other([&] {
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(m.zor_set_default_connect(), 0);
        }
    });
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m.zor_set_paired_connect(), 0);
    }
    other.join();
    EXPECT_EQ(m.zor_get_password(), 0);  // answered after every line written before it
    // The recorded lines are replayed as a counter: CFUN=0 takes it from 0 to 1 and CFUN=1 back to
    // 0. An interleaved bracket would raise it to 2, and a password line sent outside a bracket
    // would be seen at 0.
    int open = 0;
    int brackets = 0;
    for (const auto& c : modem.commands()) {
        if (c == "AT+CFUN=0") {
            EXPECT_EQ(open++, 0) << "a bracket opened inside another";
            ++brackets;
        } else if (c == "AT+CFUN=1") {
            EXPECT_EQ(--open, 0);
        } else if (c.rfind("AT^DAPI=", 0) == 0 || c.rfind("AT^DAOCNDA=", 0) == 0) {
            EXPECT_EQ(open, 1) << c << " outside a bracket";
        }
    }
    EXPECT_EQ(open, 0);
    // The order of the ten calls is not fixed, so only a lower bound on the number of brackets is
    // checked.
    EXPECT_GE(brackets, 5);
}

TEST_F(DeviceTest, SlaveStartMovesADefaultModemToThePairedPassword) {
    zor_paired_t record{};
    memcpy(record.ofdm_password, "feed0123", 8);
    // The string is built with an explicit length, because the 97-byte record is mostly zero bytes
    // and would otherwise end at the first one.
    std::string bytes(reinterpret_cast<const char*>(&record), sizeof(record));
    test::writeAt(ZOR_PAIRED_INFO_FILE, bytes);
    ASSERT_TRUE(makeSlave().init());
    EXPECT_EQ(modem.password(), "FEED0123");
    const Commands expected = {"AT^DAPI?",
                               "AT+CFUN=0",
                               "AT^DAPI=\"FEED0123\"",
                               "AT+CFUN=1",
                               "AT^DRPR?",
                               "AT^DRPS=,3,\"25\",4,1",
                               "AT^DRPC=,3,\"25\",4,1"};
    ASSERT_TRUE(modem.waitFor([&](const Commands& c) { return c.size() >= expected.size(); }));
    EXPECT_EQ(modem.commands(), expected);
}

TEST_F(DeviceTest, SlaveConnectRefusesWhatTheModemCannotTakeAndSkipsWhatItHolds) {
    OFDMSlave& s = makeSlave();
    ASSERT_TRUE(s.init());
    modem.clearCommands();
    zor_paired_t record{};
    EXPECT_EQ(s.zor_connect(&record), -2);  // empty
    memcpy(record.ofdm_password, "AB\"CD", 5);
    EXPECT_EQ(s.zor_connect(&record), -2);  // a quote would end the command's argument
    EXPECT_TRUE(modem.commands().empty());

    // Seven bytes include the terminator, which cuts off what the longer or earlier text left
    // behind in the field.
    memcpy(record.ofdm_password, "QPWKZM", 7);
    EXPECT_EQ(s.zor_connect(&record), 0);  // held already
    EXPECT_EQ(modem.commands(), (Commands{"AT^DAPI?"}));

    memcpy(record.ofdm_password, "default", 8);
    EXPECT_EQ(s.zor_connect(&record), 0);  // programmed again: "default" differs from what the modem holds
    ASSERT_TRUE(modem.waitForCommand("AT+CFUN=1"));
    EXPECT_EQ(modem.password(), "QPWKZM");

    EXPECT_EQ(s.zor_disconnect(nullptr), 0);
    EXPECT_EQ(modem.password(), "418362");
    EXPECT_EQ(s.zor_get_password(), 0);
    // With the default password back in the modem, the query reports -1 instead of 0.
    modem.setPassword("QPWKZM");
    EXPECT_EQ(s.zor_get_password(), -1);
}

TEST_F(DeviceTest, SlaveConnectStateIsTheAccessStateNotTheReportSwitch) {
    OFDMSlave& s = makeSlave();
    ASSERT_TRUE(s.init());
    modem.answer("AT^DACS?", "^DACS: 1,0");
    // Starts as true so that the first check passes only if the call really writes false. The two
    // replies have their fields swapped, so reading the first field would fail both checks.
    bool up = true;
    EXPECT_EQ(s.zor_get_connect_state(&up), 0);
    EXPECT_FALSE(up);
    modem.answer("AT^DACS?", "^DACS: 0,1");
    EXPECT_EQ(s.zor_get_connect_state(&up), 0);
    EXPECT_TRUE(up);
}

}  // namespace
}  // namespace zor
