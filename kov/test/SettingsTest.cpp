#include <filesystem>
#include <fstream>

#include "KovFixture.h"

namespace kov::test {
namespace {

constexpr const char* kMasterLinks = R"(<kov><Component Name="kov_master" Id="242" SystemId="1">
  <PeerComponent Name="zor" Id="88" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                 LinkType="udp" IP="127.0.0.1" Port="25610" Role="server"/></Component></kov>)";

int loadSw(const std::string& text) {
    Settings::DefaultLogLevel = LOG_LEVEL_INF;
    Settings::ComponentRole = Settings::COMPONENT_MASTER;
    std::string path = writeFile("sw_case.xml", text);
    bool loaded = Settings::initialize(path.c_str(), "/tmp/none.xml") != nullptr;
    Settings::deinitialize();
    return loaded ? 0 : -1;
}

TEST(SettingsFiles, SoftwareConfigurationCases) {
    const Settings::LinkKey factoryKey = Settings::LinkKeyValue;
    const struct {
        const char* text;
        bool loads;
        Settings::Role role;
        LogLevel level;
    } cases[] = {
        {"<kov/>", true, Settings::COMPONENT_MASTER, LOG_LEVEL_INF},
        {"<notkov/>", false, Settings::COMPONENT_MASTER, LOG_LEVEL_INF},
        {"<kov><LogLevel>Info</LogLevel></kov>", false, Settings::COMPONENT_MASTER, LOG_LEVEL_INF},
        {"<kov><LogLevel>debug</LogLevel></kov>", true, Settings::COMPONENT_MASTER, LOG_LEVEL_DBG},
        {"<kov><SoftwareId><Supported>no</Supported><Value>slave</Value></SoftwareId>"
         "<SoftwareId><Supported>yes</Supported><Value>master</Value></SoftwareId></kov>",
         true, Settings::COMPONENT_MASTER, LOG_LEVEL_INF},
        {"<kov><SoftwareId><Value>slave</Value><Supported>yes</Supported></SoftwareId></kov>", true,
         Settings::COMPONENT_SLAVE, LOG_LEVEL_INF},
        {"<kov><SoftwareId><Supported>yes</Supported></SoftwareId></kov>", false, Settings::COMPONENT_MASTER,
         LOG_LEVEL_INF},
        {"<kov><LinkKey>00112233445566778899aabbccddeeff</LinkKey></kov>", true, Settings::COMPONENT_MASTER,
         LOG_LEVEL_INF},
        {"<kov><LinkKey>0011223344556677</LinkKey></kov>", false, Settings::COMPONENT_MASTER, LOG_LEVEL_INF},
        {"<kov><LinkKey>zz112233445566778899aabbccddeeff</LinkKey></kov>", false, Settings::COMPONENT_MASTER,
         LOG_LEVEL_INF},
        {"<kov", false, Settings::COMPONENT_MASTER, LOG_LEVEL_INF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(loadSw(c.text) == 0, c.loads);
        if (c.loads) {
            EXPECT_EQ(Settings::ComponentRole, c.role);
            EXPECT_EQ(Settings::DefaultLogLevel, c.level);
        }
    }
    EXPECT_EQ(Settings::LinkKeyValue[0], 0x00);
    EXPECT_EQ(Settings::LinkKeyValue[15], 0xff);
    Settings::LinkKeyValue = factoryKey;
}

TEST(SettingsFiles, RoleFromABoardInputWinsOverLaterSources) {
    constexpr const char* kHardware =
        "<kov><HardwareId><Supported>yes</Supported></HardwareId>"
        "<SoftwareId><Supported>yes</Supported><Value>slave</Value></SoftwareId></kov>";
    std::filesystem::remove_all("/sys/class/gpio/gpio128");
    EXPECT_NE(loadSw(kHardware), 0);  // the input cannot be read
    std::filesystem::create_directories("/sys/class/gpio/gpio128");
    const struct {
        const char* value;
        Settings::Role role;
    } cases[] = {
        {"1", Settings::COMPONENT_MASTER}, {"0", Settings::COMPONENT_SLAVE}, {"5", Settings::COMPONENT_MASTER}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::ofstream("/sys/class/gpio/gpio128/value") << c.value << "\n";
        ASSERT_EQ(loadSw(kHardware), 0);
        EXPECT_EQ(Settings::ComponentRole, c.role);
    }
    std::filesystem::remove_all("/sys/class/gpio/gpio128");
}

using LinkConfiguration = KovFixture;

TEST_F(LinkConfiguration, PeerAttributesAreReadAndCheckedInEveryElement) {
    const struct {
        const char* peer;
        bool loads;
    } cases[] = {
        {R"(<PeerComponent Name="fc" Id="default" SystemId="null" DataType="ctrl" Protocol="mavlink" Encrypt="YES"
              LinkType="uart" DevName="/dev/ttyS0" Baud="57600" DataBits="8" Parity="E"/>)",
         true},
        {R"(<PeerComponent Name="x" Id="300" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
              LinkType="udp" IP="127.0.0.1" Port="1" Role="server"/>)",
         false},
        {R"(<PeerComponent Name="x" Id="-1" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
              LinkType="udp" IP="127.0.0.1" Port="1" Role="server"/>)",
         false},
        {R"(<PeerComponent Name="x" Id="5" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
              LinkType="udp" IP="127.0.0.1" Port="1"/>)",
         false},
        {R"(<PeerComponent Name="x" Id="5" SystemId="1" DataType="ctrl" Protocol="mavlink"
              LinkType="udp" IP="127.0.0.1" Port="1" Role="client"/>)",
         false},
        {R"(<PeerComponent Name="x" Id="5" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
              LinkType="uart" DevName="" Baud="57600" DataBits="8" Parity="N"/>)",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer);
        std::string links = std::string("<kov><Component Name=\"kov_master\" Id=\"242\" SystemId=\"1\">") + c.peer +
                            "</Component></kov>";
        EXPECT_EQ(bringUp(Settings::COMPONENT_MASTER, links), c.loads);
        if (c.loads) {
            std::vector<LinkAttribute*> attrs;
            Settings::getInstance()->getSupportedLinks(attrs);
            ASSERT_EQ(attrs.size(), 1u);
            const auto* uart = static_cast<const UARTLinkAttribute*>(attrs[0]);
            EXPECT_EQ(uart->getComponent().getId(), 0);
            EXPECT_EQ(uart->getComponent().getSid(), 1);
            EXPECT_FALSE(uart->isEncryptEnabled());  // only "yes" encrypts
            EXPECT_EQ(uart->mStopBits, 0);
            EXPECT_EQ(uart->mParity, 'E');
        }
        TearDown();
    }
}

TEST_F(LinkConfiguration, ElementsOfTheOtherUnitAloneDoNotLoad) {
    EXPECT_FALSE(bringUp(Settings::COMPONENT_SLAVE, kMasterLinks));
    TearDown();
    ASSERT_TRUE(bringUp(Settings::COMPONENT_MASTER, kMasterLinks));
    EXPECT_EQ(Settings::getInstance()->loadLinkConfig(), 0);  // a second load adds nothing
    std::vector<LinkAttribute*> attrs;
    Settings::getInstance()->getSupportedLinks(attrs);
    EXPECT_EQ(attrs.size(), 1u);
}

}  // namespace
}  // namespace kov::test
