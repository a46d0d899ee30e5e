#include <gtest/gtest.h>

#include <string>

#include "TestFiles.h"
#include "main/Component.h"
#include "setting/Settings.h"

namespace zor {
namespace {

using test::writeFile;

struct Case {
    const char* name;
    const char* xml;
    int result;
};

class SettingsTest : public ::testing::Test {
protected:
    void TearDown() override { Settings::deinitialize(); }
    Settings settings;
};

TEST_F(SettingsTest, SoftwareSettingsMatchNamesAndRejectBadValues) {
    const Case cases[] = {
        {"no children", "<zor/>", 0},
        {"no root", "<other/>", -8},
        {"not xml", "<zor>", -1},
        {"level by its exact name", "<zor><LogLevel>verbose</LogLevel></zor>", 0},
        {"level in other case", "<zor><LogLevel>Info</LogLevel></zor>", -8},
        {"level with blanks", "<zor><LogLevel> info </LogLevel></zor>", -8},
        {"prefix match and unknown names", "<zor><LogFileOld>/data/a</LogFileOld><Foo>x</Foo></zor>", 0},
        {"default password of capitals", "<zor><DefaultPassword>ABCDEF</DefaultPassword></zor>", 0},
        {"default password with a digit", "<zor><DefaultPassword>ABCDE1</DefaultPassword></zor>", -8},
        {"disconnect password of five digits", "<zor><DisconnectPassword>12345</DisconnectPassword></zor>", -8},
        {"disconnect password with a quote", "<zor><DisconnectPassword>12345\"</DisconnectPassword></zor>", -8},
    };
    for (const auto& c : cases) {
        Settings s;
        Settings::DefaultLogLevel = 3;
        EXPECT_EQ(s.loadSWConfig(writeFile("sw.xml", c.xml).c_str()), c.result) << c.name;
    }
    EXPECT_EQ(settings.loadSWConfig("/tmp/missing.xml"), -1);
}

TEST_F(SettingsTest, SoftwareSettingsKeepValues) {
    Settings::DefaultLogLevel = 3;
    ASSERT_EQ(
        settings.loadSWConfig(writeFile("sw.xml",
                                        "<zor><ATDevNameX>/dev/TTYRVX21</ATDevNameX><LogFileOld>/data/l</LogFileOld>"
                                        "<RecordFile>/data/r</RecordFile><LogLevel>verbose</LogLevel>"
                                        "<DisconnectPassword>123456</DisconnectPassword></zor>")
                                  .c_str()),
        0);
    EXPECT_STREQ(settings.getATDevName(), "/dev/TTYRVX21");
    EXPECT_STREQ(settings.getLogFileName(), "/data/l");
    EXPECT_STREQ(settings.getRecordFileName(), "/data/r");
    EXPECT_EQ(Settings::DefaultLogLevel, 5);
    EXPECT_STREQ(settings.getDefaultPassword(), "QPWKZM");
    EXPECT_STREQ(settings.getDisconnectPassword(), "123456");
}

TEST_F(SettingsTest, DeviceEntryIsTheFirstWhoseNamePrefixesTheRole) {
    const std::string entry =
        "<PeerComponent TypeName=\"OFDM\" EthName=\"eth0\" NetworkID=\"2\" BandType=\"5.8G\" "
        "IP=\"10.0.0.1\" EnableFlag=\"trueish\"/>";
    const std::string xml =
        "<zor><Component Name=\"masterX\"><PeerComponent TypeName=\"WIFI\"/></Component>"
        "<Component Name=\"ma\">" +
        entry + "</Component></zor>";
    ASSERT_EQ(settings.loadDevicesConfig(writeFile("dev.xml", xml).c_str(), "master"), 0);
    const DeviceInfo& info = settings.getDeviceInfo();
    EXPECT_EQ(fieldText(info.typeName), "OFDM");
    EXPECT_EQ(fieldText(info.ethName), "eth0");
    EXPECT_EQ(info.networkID, 1);  // '2' counts as 1
    EXPECT_EQ(info.bandType, 1);
    EXPECT_EQ(fieldText(info.ipAddr), "10.0.0.1");
    EXPECT_TRUE(info.enableFlag);
}

TEST_F(SettingsTest, DeviceEntryRejectsBadAttributes) {
    const auto peer = [](const std::string& id, const std::string& band, const std::string& enable) {
        return "<zor><Component Name=\"slave\"><PeerComponent TypeName=\"OFDM\" EthName=\"e\" NetworkID=\"" + id +
               "\" BandType=\"" + band + "\" IP=\"1.2.3.4\" EnableFlag=\"" + enable + "\"/></Component></zor>";
    };
    const std::pair<std::string, int> cases[] = {
        {peer("0", "2.4G", "false"), 0},
        {peer("4", "2.4G", "true"), -8},
        {peer("1", "5.8GHz", "true"), -8},
        {peer("1", "2.4G", "yes"), -8},
        {"<zor><Component><PeerComponent/></Component></zor>", -8},
        {"<zor><Component Name=\"slave\"/></zor>", -8},
        {"<zor><Component Name=\"master\"/></zor>", 0},  // no entry for the role: nothing read
    };
    for (const auto& [xml, result] : cases) {
        Settings s;
        EXPECT_EQ(s.loadDevicesConfig(writeFile("dev.xml", xml).c_str(), "slave"), result) << xml;
    }
}

TEST_F(SettingsTest, FrequencyTableKeepsTheFirst128AndCutsNames) {
    std::string xml = "<zor><Component Channel=\"CH100\" FreqValue=\"2412\"/>";
    for (int i = 1; i < 130; ++i) {
        xml += "<Component Channel=\"" + std::to_string(i) + "\" FreqValue=\"" + std::to_string(2400 + i) + "\"/>";
    }
    ASSERT_EQ(settings.loadFreqTable(writeFile("freq.xml", xml + "</zor>").c_str()), 0);
    const FreqTable& table = settings.getFreqTable();
    EXPECT_EQ(std::string(table.freq[0].channelName, 4), "CH10");
    EXPECT_EQ(table.freq[127].freqValue, 2527u);

    for (const char* bad :
         {"<zor><Component Channel=\"1\" FreqValue=\"0\"/></zor>",
          "<zor><Component Channel=\"1\" FreqValue=\"12a\"/></zor>", "<zor><Component FreqValue=\"2412\"/></zor>"}) {
        Settings s;
        EXPECT_EQ(s.loadFreqTable(writeFile("freq.xml", bad).c_str()), -8) << bad;
    }
}

TEST_F(SettingsTest, SupportedChannelsKeepTheCountAndAtMost28Names) {
    ASSERT_EQ(settings.loadSupportedChannelTable(
                  writeFile("chan.xml",
                            "<zor><Component AeraName=\"EU\" Number=\"3\"><PeerComponent Channel=\"1\"/>"
                            "<PeerComponent Channel=\"2\"/></Component></zor>")
                      .c_str()),
              0);
    const SupportedChannelTable& table = settings.getSupportedChannelTable();
    EXPECT_EQ(fieldText(table.areaName), "EU");
    EXPECT_EQ(table.channelNums, 3);
    EXPECT_EQ(fieldText(table.channel[1].channelName), "2");
    EXPECT_EQ(fieldText(table.channel[2].channelName), "");

    std::string many = "<zor><Component AeraName=\"XX\" Number=\"40\">";
    for (int i = 0; i < 40; ++i) {
        many += "<PeerComponent Channel=\"" + std::to_string(i) + "\"/>";
    }
    Settings big;
    ASSERT_EQ(big.loadSupportedChannelTable(writeFile("chan.xml", many + "</Component></zor>").c_str()), 0);
    EXPECT_EQ(big.getSupportedChannelTable().channelNums, SupportedChannelTable::kEntries);
    EXPECT_EQ(fieldText(big.getSupportedChannelTable().channel[27].channelName), "27");
}

TEST(ComponentTest, RoleRecordsAndTheNullRecord) {
    EXPECT_EQ(Component::getCurComponent().getRole(), Component::ROLE_INVALID);
    EXPECT_EQ(Component::getCurComponent().getName(), "");
    EXPECT_EQ(Component::initialize(Component::ROLE_INVALID), -4);
    ASSERT_EQ(Component::initialize(Component::ROLE_ZOR_EXT), 0);
    EXPECT_EQ(Component::initialize(Component::ROLE_ZOR_MASTER), 0);  // the first role stays
    EXPECT_EQ(Component::getCurComponent().getName(), "ext");
    EXPECT_TRUE(Component::getCurComponent() == Component::defaultExt());
    EXPECT_FALSE(Component::getCurComponent() == Component::defaultSlave());
    Component::deinitialize();
}

}  // namespace
}  // namespace zor
