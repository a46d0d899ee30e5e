// The access-point device over the whole stack: against the real access-point daemon on wlan0 for set-up and
// settings, and against a scripted control socket for stations joining and leaving.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "FakeDaemon.h"
#include "WiFiMaster.h"
#include "WifiAccessPoint.h"
#include "common/FileIo.h"
#include "runtime/MsgData.h"
#include "wireless_devices/ZorTypes.h"

namespace zor::test {
namespace {

using namespace std::chrono_literals;

std::string readAll(const std::string& path) {
    std::string content;
    common::readFile(path, content);
    return content;
}

std::string text(const char* field, size_t size) {
    return {field, strnlen(field, size)};
}

class Observer : public ZorMasterObserver {
public:
    void handleEventReport(uint8_t /*networkId*/, int eventId, const MsgData* data) override {
        const std::lock_guard lock(mMutex);
        mEvents.push_back(std::to_string(eventId) + ":" + data->toString());
    }
    std::vector<std::string> events() {
        const std::lock_guard lock(mMutex);
        return mEvents;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mEvents;
};

void writeSettings(const std::string& content) {
    std::filesystem::create_directories("/tmp/monitor");
    ASSERT_EQ(common::replaceFile(AP_SETTINGS_FILE, content, 0644), 0);
}

TEST(ApSettings, KeysAreReadWholeAndWrittenWithoutTrace) {
    writeSettings("wifi=1\nwifi_ch=149\nch_list=36,40,149\nbandwidth=40\n");
    char value[HOSTAPD_CONF_LEN];
    ASSERT_EQ(hostapd_get_channel(value), 0);
    EXPECT_STREQ(value, "149");  // "wifi" is not "wifi_ch"

    EXPECT_EQ(hostapd_set_channel("6"), 0);
    EXPECT_EQ(hostapd_set_datarate("MCS7"), 0);
    EXPECT_EQ(readAll(AP_SETTINGS_FILE), "wifi=1\nwifi_ch=6\nch_list=36,40,149\nbandwidth=40\ndatarate=MCS7\n");
    channel_status status{};
    ASSERT_EQ(hostapd_get_channel_status(&status), 0);
    EXPECT_STREQ(status.supported_channel, "36,40,149");
    EXPECT_STREQ(status.current_channel, "6");

    // What would change other lines, or be cut, is refused and leaves the file as it was.
    const std::string before = readAll(AP_SETTINGS_FILE);
    EXPECT_EQ(hostapd_set_channel("6\nch_list=1"), -2);
    EXPECT_EQ(hostapd_set_bandwidth(std::string(60, '4').c_str()), -2);
    EXPECT_EQ(hostapd_set_channel(nullptr), -2);
    EXPECT_EQ(readAll(AP_SETTINGS_FILE), before);

    // A current channel longer than its field is no answer.
    writeSettings("wifi_ch=12345678\nch_list=1\n");
    EXPECT_EQ(hostapd_get_channel_status(&status), -1);
    writeSettings("ch_list=" + std::string(119, '1') + "\nwifi_ch=1\n");
    EXPECT_EQ(hostapd_get_channel_status(&status), -1);
    writeSettings("ch_list=1\n");
    EXPECT_EQ(hostapd_get_channel(value), -1);
    EXPECT_EQ(hostapd_get_channel_status(&status), -1);
    unlink(AP_SETTINGS_FILE);
    EXPECT_EQ(hostapd_set_channel("6"), -1);
    EXPECT_EQ(hostapd_get_channel(value), -1);
}

TEST(WiFiMaster, RunsTheRealAccessPointAndItsSettings) {
    makeVeth();
    unlink(HOSTAPD_CONF_FILE);
    writeSettings("wifi_ch=1\nch_list=1,6,11\n");
    {
        WiFiMaster master("WIFI", 0);
        EXPECT_TRUE(master.init());
        EXPECT_EQ(access(HOSTAPD_CONF_FILE, F_OK), 0) << "the set-up script wrote the configuration";
        EXPECT_EQ(serviceState("hostapd"), "running");
        EXPECT_EQ(serviceState("dnsmasq"), "running");

        zor_paired_t record{};
        ASSERT_EQ(master.zor_get_paired_info(&record), 0);
        EXPECT_EQ(text(record.wifi_ssid, 32), "KovlinkAir");
        EXPECT_EQ(text(record.wifi_password, 32), "quote\"and space ok");

        char channel[HOSTAPD_CONF_LEN] = {};
        EXPECT_EQ(master.zor_set_channel(const_cast<char*>("11")), 0);
        EXPECT_EQ(master.zor_get_channel(channel), 0);
        EXPECT_STREQ(channel, "11");
        EXPECT_EQ(master.zor_set_bandwidth(const_cast<char*>("20")), 0);
        EXPECT_EQ(master.zor_set_datarate(const_cast<char*>("54")), 0);
        channel_status status{};
        EXPECT_EQ(master.zor_get_supported_channels(&status), 0);
        EXPECT_STREQ(status.supported_channel, "1,6,11");
        EXPECT_EQ(master.zor_set_channel(const_cast<char*>("1\n")), -2);
        EXPECT_EQ(master.zor_set_channel(nullptr), -2);
        EXPECT_EQ(master.zor_set_debug_status(true), -9);
    }
    EXPECT_TRUE(waitUntil([] { return serviceState("hostapd") == "stopped"; }, 10s));
    EXPECT_TRUE(stopService("dnsmasq"));
    removeVeth();
}

TEST(WiFiMaster, ReportsStationsJoiningAndLeavingOnce) {
    // The real daemon cannot start on an interface that is not there, so the scripted socket answers.
    ASSERT_EQ(common::replaceFile(HOSTAPD_CONF_FILE,
                                  "interface=nosuch0\ndriver=wired\nctrl_interface=/tmp/hostapd\n"
                                  "ignore_broadcast_ssid=0\nmy_ssid=NotThis\nssid=Air\nwpa_passphrase=12345678\n",
                                  0600),
              0);
    FakeDaemon daemon(HOSTAPD_CTRL_SOCKET, [](const std::string&) { return std::string("OK\n"); });
    Observer observer;
    {
        WiFiMaster master("WIFI", 0);
        ASSERT_EQ(master.setZorMasterObserver(&observer), 0);
        ASSERT_TRUE(daemon.waitForAttach(10s));

        daemon.sendEvent("<3>AP-STA-CONNECTED 02:00:00:00:01:00");
        daemon.sendEvent("<3>AP-STA-CONNECTED 02:00:00:00:02:00");
        daemon.sendEvent("<3>" + std::string(4000, 'x'));
        daemon.sendEvent("<3>AP-STA-DISCONNECTED 02:00:00:00:01:00");
        daemon.sendEvent("<3>AP-STA-DISCONNECTED 02:00:00:00:02:00");
        const std::vector<std::string> expected = {"1:YES", "1:NO"};
        EXPECT_TRUE(waitUntil([&] { return observer.events().size() >= 2; }, 10s));
        EXPECT_EQ(observer.events(), expected);

        zor_paired_t record{};
        ASSERT_EQ(master.zor_get_paired_info(&record), 0);
        EXPECT_EQ(text(record.wifi_ssid, 32), "Air");
        EXPECT_EQ(text(record.wifi_password, 32), "12345678");

        // A name or passphrase that would be cut is no pairing: the record keeps what it had.
        ASSERT_EQ(common::replaceFile(
                      HOSTAPD_CONF_FILE,
                      "ssid=" + std::string(33, 'n') + "\nwpa_passphrase=" + std::string(32, 'p') + "\n", 0600),
                  0);
        EXPECT_EQ(master.zor_get_paired_info(&record), -2);
        EXPECT_EQ(text(record.wifi_ssid, 32), "Air");
        EXPECT_EQ(text(record.wifi_password, 32), std::string(32, 'p'));
        EXPECT_EQ(master.zor_get_paired_info(nullptr), -2);
    }
    EXPECT_TRUE(stopService("hostapd"));
    EXPECT_TRUE(stopService("dnsmasq"));
    unlink(HOSTAPD_CONF_FILE);
}

}  // namespace
}  // namespace zor::test
