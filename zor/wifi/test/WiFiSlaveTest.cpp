// The station device over the whole stack (device, bridge, device layer, station control) against a scripted
// supplicant on wlan1: what needs a radio (scan results, association events) and replies that go wrong.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeDaemon.h"
#include "LogCapture.h"
#include "WiFiSlave.h"
#include "common/FileIo.h"
#include "runtime/MsgData.h"
#include "wireless_devices/ZorTypes.h"

namespace zor::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSocketDir = "/data/misc/wifi/sockets1/";
constexpr const char* kSocket = "/data/misc/wifi/sockets1/wlan1";
constexpr const char* kPassphrase = "pa\"ss word";

struct Event {
    uint8_t networkId;
    int eventId;
    std::string text;
};

class Observer : public ZorSlaveObserver {
public:
    void handleEventReport(uint8_t networkId, int eventId, const MsgData* data) override {
        const std::lock_guard lock(mMutex);
        mEvents.push_back({networkId, eventId, data->toString()});
    }
    std::vector<Event> events() {
        const std::lock_guard lock(mMutex);
        return mEvents;
    }
    std::string dump() {
        std::string out;
        for (const Event& e : events()) {
            out += std::to_string(e.eventId) + ":" + e.text + "\n";
        }
        return out;
    }
    bool waitFor(int eventId, const std::string& text) {
        return waitUntil(
            [&] {
                for (const Event& e : events()) {
                    if (e.eventId == eventId && e.text == text) {
                        return true;
                    }
                }
                return false;
            },
            10s);
    }

private:
    std::mutex mMutex;
    std::vector<Event> mEvents;
};

/// The supplicant's side of a good connection and status.
std::optional<std::string> goodSupplicant(const std::string& cmd) {
    if (cmd == "ADD_NETWORK") {
        return "0\n";
    }
    if (cmd == "STATUS") {
        return "bssid=00:11:22:33:44:55\nfreq=2437\nssid=KovNet\nid=0\nmode=station\nwpa_state=COMPLETED\n"
               "ip_address=192.0.2.10\naddress=00:11:22:33:44:66\n";
    }
    if (cmd == "SIGNAL_POLL") {
        return "RSSI=-42\nLINKSPEED=65\nNOISE=9999\nFREQUENCY=2437\n";
    }
    return "OK\n";
}

zor_paired_t record(const std::string& ssid, const std::string& psk) {
    zor_paired_t r{};
    memcpy(r.wifi_ssid, ssid.data(), std::min(ssid.size(), sizeof(r.wifi_ssid)));
    memcpy(r.wifi_password, psk.data(), std::min(psk.size(), sizeof(r.wifi_password)));
    return r;
}

class WiFiSlaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        run({"ip", "link", "add", "wlan1", "type", "veth", "peer", "name", "w1peer"});
        mkdir("/data/misc", 0755);
        mkdir("/data/misc/wifi", 0770);
        mkdir(kSocketDir, 0770);
        ASSERT_EQ(common::replaceFile("/data/misc/wifi/wpa_supplicant1.conf",
                                      std::string("ctrl_interface=") + "/data/misc/wifi/sockets1\n", 0660),
                  0);
        // A stale socket that the station clears before it starts the supplicant: once it is gone, the
        // supplicant's socket may appear.
        mStale = std::make_unique<FakeDaemon>(std::string(kSocketDir) + "stale", nullptr);
        LogCapture log;
        mSlave = std::make_unique<WiFiSlave>("WIFI", 1, "wlan1");
        ASSERT_TRUE(waitUntil([] { return access("/data/misc/wifi/sockets1/stale", F_OK) != 0; }, 10s));
        mDaemon = std::make_unique<FakeDaemon>(kSocket, goodSupplicant);
        ASSERT_EQ(mSlave->setZorSlaveObserver(&mObserver), 0);
        ASSERT_TRUE(log.waitFor("find_wpa_supplicant success", 20s));
    }

    void TearDown() override {
        mSlave.reset();
        mDaemon.reset();
        mStale.reset();
        run({"ip", "link", "del", "wlan1"});
    }

    /// The commands after ATTACH, in order.
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        for (const std::string& c : mDaemon->commands()) {
            if (c != "ATTACH") {
                out.push_back(c);
            }
        }
        return out;
    }

    int connect(const std::string& ssid = "KovNet", const std::string& psk = kPassphrase) {
        zor_paired_t r = record(ssid, psk);
        return mSlave->zor_connect(&r);
    }

    std::unique_ptr<FakeDaemon> mStale;
    std::unique_ptr<FakeDaemon> mDaemon;
    std::unique_ptr<WiFiSlave> mSlave;
    Observer mObserver;
};

TEST_F(WiFiSlaveTest, ScanRetriesABusySupplicantAndPutsOwnNetworksFirst) {
    std::atomic<int> scans{0};
    const std::string longSsid(33, 'L');
    mDaemon->setScript([&](const std::string& cmd) -> std::optional<std::string> {
        if (cmd == "SCAN") {
            return ++scans <= 2 ? "FAIL-BUSY\n" : "OK\n";
        }
        if (cmd == "SCAN_RESULTS") {
            return "bssid / frequency / signal level / flags / ssid\n"
                   "aa:bb:cc:00:00:01\t2412\t-50\t[WPA2-PSK-CCMP][ESS]\tOther\n"
                   "00:e0:4c:00:00:01\t2437\t-40\t[ESS]\tOwnA\n"
                   "garbage without tabs\n"
                   "aa:bb:cc:00:00:02\t2462\t-70\t[ESS]\t" +
                   longSsid +
                   "\n"
                   "00:e0:4c:00:00:02\t5180\t-45\t[ESS]\tOwnB\n";
        }
        return "OK\n";
    });
    mDaemon->eventAfter("SCAN", "<3>CTRL-EVENT-SCAN-STARTED ");
    ASSERT_EQ(mSlave->zor_scan(), 0);
    EXPECT_EQ(scans.load(), 3);
    ASSERT_TRUE(mDaemon->sendEvent("<3>CTRL-EVENT-SCAN-RESULTS "));

    struct Expected {
        const char* ssid;
        uint16_t frequency;
        int16_t level;
    };
    const Expected expected[] = {{"OwnB", 5180, -45}, {"OwnA", 2437, -40}, {"Other", 2412, -50}};
    for (int round = 0; round < 2; ++round) {
        for (const Expected& e : expected) {
            zor_scan_result_t result{};
            ASSERT_EQ(mSlave->zor_get_scan_results(&result), 0);
            EXPECT_FALSE(result.finished);
            EXPECT_EQ(std::string(result.ssid, strnlen(result.ssid, sizeof(result.ssid))), e.ssid);
            EXPECT_EQ(result.frequency, e.frequency);
            EXPECT_EQ(result.signalLevel, e.level);
        }
        zor_scan_result_t last{};
        ASSERT_EQ(mSlave->zor_get_scan_results(&last), 0);
        EXPECT_TRUE(last.finished);
    }
}

TEST_F(WiFiSlaveTest, ASupplicantThatStaysBusyFailsTheScanAfterBoundedRetries) {
    mDaemon->setScript(
        [](const std::string& cmd) -> std::optional<std::string> { return cmd == "SCAN" ? "FAIL-BUSY\n" : "OK\n"; });
    EXPECT_EQ(mSlave->zor_scan(), -2);
    int scans = 0;
    for (const std::string& c : commands()) {
        scans += c == "SCAN" ? 1 : 0;
    }
    EXPECT_EQ(scans, 6);  // the first and five more
    zor_scan_result_t result{};
    EXPECT_EQ(mSlave->zor_get_scan_results(&result), -10);
}

TEST_F(WiFiSlaveTest, AScanWhoseResultsNeverComeFailsAndFreesTheStation) {
    ASSERT_EQ(mSlave->zor_scan(), 0);
    zor_scan_result_t result{};
    EXPECT_EQ(mSlave->zor_get_scan_results(&result), -10);
    // The station takes requests again.
    mDaemon->eventAfter("ENABLE_NETWORK", "<3>CTRL-EVENT-CONNECTED - Connection completed [id=0 id_str=]");
    EXPECT_EQ(connect(), 0);
}

TEST_F(WiFiSlaveTest, ConnectRunsTheSequenceAndStatusReportsTheSignal) {
    LogCapture log;
    mDaemon->eventAfter("ENABLE_NETWORK",
                        "<3>CTRL-EVENT-CONNECTED - Connection to 00:11:22:33:44:55 completed "
                        "[id=0 id_str=]");
    ASSERT_EQ(connect(), 0);
    EXPECT_TRUE(mDaemon->waitForCommand("SAVE_CONFIG", 5s));
    const std::vector<std::string> expected = {"DISCONNECT",
                                               "ADD_NETWORK",
                                               "SET_NETWORK 0 ssid \"KovNet\"",
                                               std::string("SET_NETWORK 0 psk \"") + kPassphrase + "\"",
                                               "SET_NETWORK 0 scan_ssid 1",
                                               "SELECT_NETWORK 0",
                                               "ENABLE_NETWORK 0",
                                               "SAVE_CONFIG"};
    EXPECT_EQ(commands(), expected);
    EXPECT_TRUE(mObserver.waitFor(ZOR_ACCESS_STATE_EVENT, "YES"));

    zor_connect_status_t status{};
    ASSERT_EQ(mSlave->zor_get_connect_status(&status), 0);
    EXPECT_EQ(status.network_id, 1);
    EXPECT_EQ(status.connect_status, 1);
    const zor_device_status_t& entry = status.zor_device_status[1];
    EXPECT_STREQ(entry.ip_addr, "192.0.2.10");
    EXPECT_EQ(std::string(entry.wifi_ssid, strnlen(entry.wifi_ssid, 32)), "KovNet");
    EXPECT_EQ(entry.rssi, -42);
    radio_params_t params{};
    params.rssi = -42;
    EXPECT_TRUE(mObserver.waitFor(ZOR_RADIO_PARAM_EVENT, runtime::MsgDataRadioParams(&params).toString()))
        << mObserver.dump();
    EXPECT_FALSE(log.contains(kPassphrase));
    EXPECT_FALSE(log.contains("pa\"ss"));
}

TEST_F(WiFiSlaveTest, TheNetworkRefusingUsFailsTheConnect) {
    const char* endings[] = {
        "<3>CTRL-EVENT-ASSOC-REJECT bssid=00:11:22:33:44:55 status_code=1",
        "<3>CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid=\"KovNet\" auth_failures=1 duration=10 reason=WRONG_KEY",
        "<3>CTRL-EVENT-NETWORK-NOT-FOUND ",
    };
    for (const char* ending : endings) {
        mDaemon->eventAfter("ENABLE_NETWORK", ending);
        EXPECT_EQ(connect(), -2) << ending;
    }
    EXPECT_TRUE(mObserver.waitFor(ZOR_ACCESS_STATE_EVENT, "NO"));
}

TEST_F(WiFiSlaveTest, OnlyAWholeIdFieldNamesTheNetwork) {
    // "bssid=0" must not be read as the network id: the pending request stays until its own id is named.
    mDaemon->setScript(
        [](const std::string& cmd) -> std::optional<std::string> { return cmd == "ADD_NETWORK" ? "7\n" : "OK\n"; });
    mDaemon->eventAfter("ENABLE_NETWORK", "<3>CTRL-EVENT-SSID-TEMP-DISABLED bssid=7 ssid=id=7 reason=X");
    mDaemon->eventAfter("ENABLE_NETWORK", "<3>CTRL-EVENT-CONNECTED - Connection completed [id=7 id_str=]");
    // The first event fails the attempt; the second still finds the request and saves the network.
    connect();
    EXPECT_TRUE(mDaemon->waitForCommand("SAVE_CONFIG", 5s));
}

TEST_F(WiFiSlaveTest, MalformedAndOversizedRepliesFailWithoutHanging) {
    for (const char* reply : {"FAIL\n", "12abc\n", ""}) {
        mDaemon->setScript([reply](const std::string& cmd) -> std::optional<std::string> {
            return cmd == "ADD_NETWORK" ? reply : "OK\n";
        });
        EXPECT_EQ(connect(), -2) << reply;
    }
    mDaemon->setScript([](const std::string& cmd) -> std::optional<std::string> {
        return cmd == "ADD_NETWORK" ? std::string(40000, '1') : "OK\n";
    });
    EXPECT_EQ(connect(), -2);

    // A command that is never answered fails after a bounded time, and its late reply cannot answer the next.
    mDaemon->setScript([](const std::string& cmd) -> std::optional<std::string> {
        if (cmd.starts_with("SET_NETWORK 0 psk")) {
            return std::nullopt;
        }
        return goodSupplicant(cmd);
    });
    EXPECT_EQ(connect(), -2);
    mDaemon->setScript(goodSupplicant);
    mDaemon->eventAfter("ENABLE_NETWORK", "<3>CTRL-EVENT-CONNECTED - Connection completed [id=0 id_str=]");
    EXPECT_EQ(connect(), 0);

    // An oversized status answer leaves the status empty, and the next one reads again.
    mDaemon->setScript([](const std::string& cmd) -> std::optional<std::string> {
        return cmd == "STATUS" ? std::string(40000, 's') : goodSupplicant(cmd);
    });
    zor_connect_status_t status{};
    EXPECT_EQ(mSlave->zor_get_connect_status(&status), 0);
    EXPECT_EQ(status.connect_status, 0);
    mDaemon->setScript(goodSupplicant);
    EXPECT_EQ(mSlave->zor_get_connect_status(&status), 0);
    EXPECT_EQ(status.connect_status, 1);
}

TEST_F(WiFiSlaveTest, ARefusedDisconnectIsAFailure) {
    mDaemon->eventAfter("ENABLE_NETWORK", "<3>CTRL-EVENT-CONNECTED - Connection completed [id=0 id_str=]");
    ASSERT_EQ(connect(), 0);
    char ssid[32] = "KovNet";
    mDaemon->setScript(
        [](const std::string& cmd) -> std::optional<std::string> { return cmd == "DISCONNECT" ? "FAIL\n" : "OK\n"; });
    EXPECT_EQ(mSlave->zor_disconnect(ssid), -2);

    mDaemon->setScript(goodSupplicant);
    mDaemon->eventAfter("DISCONNECT", "<3>CTRL-EVENT-DISCONNECTED bssid=00:11:22:33:44:55 reason=3");
    EXPECT_EQ(mSlave->zor_disconnect(ssid), 0);
    EXPECT_TRUE(mDaemon->waitForCommand("DISABLE_NETWORK 0", 5s));
    EXPECT_TRUE(mObserver.waitFor(ZOR_ACCESS_STATE_EVENT, "NO"));
}

TEST_F(WiFiSlaveTest, AConnectWhileAStatusRequestRunsIsRefused) {
    mDaemon->eventAfter("ENABLE_NETWORK", "<3>CTRL-EVENT-CONNECTED - Connection completed [id=0 id_str=]");
    ASSERT_EQ(connect(), 0);
    mDaemon->setScript([](const std::string& cmd) -> std::optional<std::string> {
        return cmd == "STATUS" ? std::nullopt : goodSupplicant(cmd);
    });
    std::thread status([&] {
        zor_connect_status_t out{};
        mSlave->zor_get_connect_status(&out);
    });
    ASSERT_TRUE(mDaemon->waitForCommand("STATUS", 5s));
    LogCapture log;
    EXPECT_EQ(connect(), -4);
    EXPECT_TRUE(log.contains("GET_STATUS_STATE"));
    status.join();
}

TEST(WiFiSlave, WithoutAStationEveryCommandIsRefused) {
    WiFiSlave slave("WIFI", 0, "eth9");  // no supplicant serves this interface
    zor_scan_result_t result{};
    zor_connect_status_t status{};
    zor_paired_t r = record("KovNet", "secret12");
    char ssid[32] = "KovNet";
    EXPECT_EQ(slave.zor_scan(), -4);
    EXPECT_EQ(slave.zor_get_scan_results(&result), -4);
    EXPECT_EQ(slave.zor_connect(&r), -4);
    EXPECT_EQ(slave.zor_disconnect(ssid), -4);
    EXPECT_EQ(slave.zor_get_connect_status(&status), -4);
    EXPECT_EQ(slave.zor_connect(nullptr), -2);
    EXPECT_EQ(slave.zor_get_scan_results(nullptr), -2);
    EXPECT_EQ(slave.zor_set_debug_status(true), -9);
    EXPECT_TRUE(slave.init());
}

}  // namespace
}  // namespace zor::test
