// The station control against the real supplicant on wlan0 (wired driver on a veth, started by the board's
// init), and its handling of the supplicant's configuration file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "FakeDaemon.h"
#include "LogCapture.h"
#include "WifiStation.h"
#include "WpaCtrl.h"
#include "common/FileIo.h"
#include "common/ProcessByName.h"

namespace zor::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kConfig = "/data/misc/wifi/wpa_supplicant.conf";
constexpr const char* kSocket = "/data/misc/wifi/sockets/wlan0";

std::string readAll(const std::string& path) {
    std::string content;
    common::readFile(path, content);
    return content;
}

std::string ask(const std::string& cmd) {
    wpa_ctrl* ctrl = wpa_ctrl_open(kSocket, "/tmp/");
    if (ctrl == nullptr) {
        return "";
    }
    char reply[4096];
    size_t len = sizeof(reply);
    const int ret = wpa_ctrl_request(ctrl, cmd.data(), cmd.size(), reply, &len, nullptr);
    wpa_ctrl_close(ctrl);
    return ret == 0 ? std::string(reply, len) : "";
}

void ignoreEvent(const wifi_event_t* /*event*/, void* /*ctx*/) {}

TEST(WifiConfigFile, RewriteDropsDisabledNetworksAndKeepsEverythingElse) {
    mkdir("/data/misc", 0755);
    const std::string file = "/data/conf_test.conf";
    const std::string longBlock = "network={\n\tssid=\"long\"\n\tpsk=\"" + std::string(600, 'p') + "\"\n}\n";
    const std::string content =
        "ctrl_interface=/data/misc/wifi/sockets\n\nupdate_config=1\n"
        "network={\n\tssid=\"off\"\n\tdisabled=1\n}\n" +
        longBlock +
        "network={\n\tssid=\"disabled=10 is not off\"\n\tpriority=2\n}\n"
        "\n\np2p_disabled=1\n";
    ASSERT_EQ(common::replaceFile(file, content, 0640), 0);
    ASSERT_EQ(chown(file.c_str(), 1010, 1010), 0);

    ASSERT_EQ(update_conf_file(file.c_str()), 0);
    EXPECT_EQ(readAll(file), "ctrl_interface=/data/misc/wifi/sockets\nupdate_config=1\n\n" + longBlock +
                                 "\nnetwork={\n\tssid=\"disabled=10 is not off\"\n\tpriority=2\n}\n"
                                 "p2p_disabled=1\n");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 1010u);
    EXPECT_EQ(st.st_gid, 1010u);

    ASSERT_EQ(common::replaceFile(file, "a=1\nnetwork={\ndisabled=1\n}\nnetwork={\n disabled=1 \n}\nb=2\n", 0600), 0);
    ASSERT_EQ(update_conf_file(file.c_str()), 0);
    EXPECT_EQ(readAll(file), "a=1\nb=2\n");
    EXPECT_EQ(update_conf_file("/data/none.conf"), -1);
}

TEST(WifiConfigFile, ControlFolderComesFromTheFirstWholeKey) {
    const std::string file = "/data/ctrl_test.conf";
    ASSERT_EQ(common::replaceFile(file, "# ctrl_interface=/x\nctrl_interface=/data/a\nctrl_interface=/data/b\n", 0600),
              0);
    EXPECT_EQ(check_conf_file(file.c_str()), 0);
    EXPECT_EQ(get_ctrl_interface(file.c_str()), "/data/a/");
    ASSERT_EQ(common::replaceFile(file, "update_config=1\n", 0600), 0);
    EXPECT_EQ(check_conf_file(file.c_str()), -1);
    EXPECT_EQ(get_ctrl_interface(file.c_str()), std::nullopt);
    EXPECT_EQ(get_ctrl_interface("/data/none.conf"), std::nullopt);
}

TEST(WifiStation, InitRefusesWhatItCannotServe) {
    EXPECT_EQ(wpa_init(nullptr, nullptr, "wlan0"), nullptr);
    EXPECT_EQ(wpa_init(ignoreEvent, nullptr, nullptr), nullptr);
    EXPECT_EQ(wpa_init(ignoreEvent, nullptr, ""), nullptr);
    EXPECT_EQ(wpa_init(ignoreEvent, nullptr, "eth0"), nullptr);
}

class RealSupplicant : public ::testing::Test {
protected:
    void SetUp() override {
        makeVeth();
        mkdir("/data/misc", 0755);
        mkdir("/data/misc/wifi", 0770);
        // A file left by an earlier run: its disabled network goes, the other stays.
        const std::string old =
            "ctrl_interface=/data/misc/wifi/sockets\nupdate_config=1\nap_scan=0\n"
            "network={\n\tssid=\"gone\"\n\tkey_mgmt=NONE\n\tdisabled=1\n}\n"
            "network={\n\tssid=\"kept\"\n\tkey_mgmt=NONE\n}\n";
        ASSERT_EQ(common::replaceFile(kConfig, old, 0600), 0);
        mCtx = wpa_init(ignoreEvent, nullptr, "wlan0");
        ASSERT_NE(mCtx, nullptr);
        ASSERT_TRUE(wpa_wait_idle(mCtx, 30000));
    }

    void TearDown() override {
        wpa_deinit(mCtx);
        EXPECT_TRUE(stopService("wpa_supplicant"));
        EXPECT_TRUE(stopService("dhcpcd_wlan0"));
        removeVeth();
    }

    wpa_ctx_t* mCtx = nullptr;
};

TEST_F(RealSupplicant, StartsItWithACleanedConfigurationAndAddsNetworks) {
    const std::string conf = readAll(kConfig);
    EXPECT_EQ(conf.find("gone"), std::string::npos);
    EXPECT_NE(conf.find("kept"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(kConfig, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(serviceState("wpa_supplicant"), "running");
    // The DHCP client follows the supplicant.
    EXPECT_TRUE(waitUntil([] { return serviceState("dhcpcd_wlan0") == "running"; }, 10s));

    LogCapture log;
    ASSERT_EQ(wpa_connect(mCtx, "KovNet", "pass\"word1"), 0);
    // The wired link never completes a WPA handshake, so the attempt waits for the connection; the network is
    // added, set, selected and enabled in the supplicant meanwhile.
    ASSERT_TRUE(waitUntil([] { return ask("LIST_NETWORKS").find("\tKovNet\t") != std::string::npos; }, 10s));
    EXPECT_EQ(ask("GET_NETWORK 1 scan_ssid"), "1");
    ASSERT_TRUE(log.waitFor("1 connected", 10s));
    EXPECT_FALSE(log.contains("word1"));
    EXPECT_EQ(wpa_connect(mCtx, "Other", "password2"), -1);  // one sequence at a time
}

TEST_F(RealSupplicant, ADaemonThatDiesEndsTheWaitAndIsFoundAgain) {
    ASSERT_EQ(wpa_connect(mCtx, "KovNet", "password1"), 0);
    ASSERT_TRUE(waitUntil([] { return ask("LIST_NETWORKS").find("\tKovNet\t") != std::string::npos; }, 10s));
    const std::vector<pid_t> pids = common::findProcesses("wpa_supplicant");
    ASSERT_EQ(pids.size(), 1u);
    kill(pids[0], SIGKILL);
    // Well before the attempt's own limit, the loss ends it.
    EXPECT_TRUE(waitUntil([&] { return wpa_finished(mCtx, WpaWait::Connect) == FINISHED_FAILED; }, 15s));
    EXPECT_EQ(wpa_wait(mCtx, WpaWait::Connect, 1000), FINISHED_FAILED);

    // init restarts the supplicant; the station finds it again and takes requests.
    ASSERT_TRUE(wpa_wait_idle(mCtx, 30000));
    EXPECT_EQ(wpa_disconnect(mCtx, nullptr), 0);
    EXPECT_EQ(wpa_wait(mCtx, WpaWait::Disconnect, 15000), FINISHED_SUCCESS);
    EXPECT_TRUE(wpa_wait_idle(mCtx, 10000));
}

TEST_F(RealSupplicant, DisconnectDisablesAndSavesTheNetwork) {
    ASSERT_EQ(wpa_connect(mCtx, "KovNet", "password1"), 0);
    ASSERT_TRUE(waitUntil([] { return ask("LIST_NETWORKS").find("\tKovNet\t") != std::string::npos; }, 10s));
    // The attempt ends unfinished on the wired link; the disconnect waits for it, then runs.
    EXPECT_EQ(wpa_disconnect(mCtx, "KovNet"), 0);
    EXPECT_EQ(wpa_wait(mCtx, WpaWait::Disconnect, 60000), FINISHED_SUCCESS);
    const std::string conf = readAll(kConfig);
    EXPECT_NE(conf.find("KovNet"), std::string::npos);
    EXPECT_NE(conf.find("disabled=1"), std::string::npos);
}

}  // namespace
}  // namespace zor::test
