// The control client against a scripted socket and against the real supplicant, and its timers.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "FakeDaemon.h"
#include "OsUtils.h"
#include "WTimer.h"
#include "WpaCtrl.h"
#include "common/FileIo.h"
#include "common/ProcessByName.h"
#include "common/UniqueFd.h"
#include "cutils/properties.h"

namespace zor::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFakePath = "/tmp/ctrl/daemon";
constexpr const char* kClientDir = "/tmp/ctrl/";

std::vector<std::string> sUnsolicited;
void collect(char* msg, size_t len) {
    sUnsolicited.emplace_back(msg, len);
}

std::string request(wpa_ctrl* ctrl, const std::string& cmd, int* ret, size_t size = 256) {
    std::vector<char> reply(size);
    size_t len = reply.size();
    *ret = wpa_ctrl_request(ctrl, cmd.data(), cmd.size(), reply.data(), &len, collect);
    return *ret == 0 ? std::string(reply.data(), len) : std::string();
}

/// Attaches to a daemon that gives `answer` to whatever it is asked.
int attachWith(const std::string& answer) {
    const std::string path = "/tmp/ctrl/answering";
    mkdir("/tmp/ctrl", 0755);
    common::UniqueFd server(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, path.c_str());
    unlink(path.c_str());
    if (bind(server.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        return -100;
    }
    std::thread reply([&] {
        char buf[64];
        sockaddr_un from{};
        socklen_t len = sizeof(from);
        if (recvfrom(server.get(), buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len) > 0) {
            sendto(server.get(), answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    });
    wpa_ctrl* ctrl = wpa_ctrl_open(path.c_str(), kClientDir);
    const int ret = ctrl != nullptr ? wpa_ctrl_attach(ctrl) : -100;
    reply.join();
    wpa_ctrl_close(ctrl);
    return ret;
}

TEST(WpaCtrl, AttachTakesOnlyAnExactOk) {
    EXPECT_EQ(attachWith("OK\n"), 0);
    EXPECT_EQ(attachWith("FAIL\n"), -1);
    EXPECT_EQ(attachWith("OK"), -1);
    EXPECT_EQ(attachWith("OK\nOK\n"), -1);
}

TEST(WpaCtrl, UnsolicitedMessagesGoToTheCallbackBeforeTheReply) {
    FakeDaemon daemon(kFakePath, nullptr);
    wpa_ctrl* ctrl = wpa_ctrl_open(kFakePath, kClientDir);
    ASSERT_NE(ctrl, nullptr);
    ASSERT_EQ(wpa_ctrl_attach(ctrl), 0);
    sUnsolicited.clear();
    int ret = 0;
    // The reply comes after two events, as when the daemon reports while it works on the request.
    std::thread reply([&] {
        daemon.waitForCommand("PING", 5s);
        daemon.sendEvent("<3>CTRL-EVENT-ONE");
        daemon.sendEvent("<3>CTRL-EVENT-TWO");
        daemon.sendEvent("PONG\n");
    });
    EXPECT_EQ(request(ctrl, "PING", &ret), "PONG\n");
    reply.join();
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(sUnsolicited, (std::vector<std::string>{"<3>CTRL-EVENT-ONE", "<3>CTRL-EVENT-TWO"}));
    wpa_ctrl_close(ctrl);
}

TEST(WpaCtrl, OversizedReplyIsAnErrorAndSilenceATimeOut) {
    FakeDaemon daemon(kFakePath, [](const std::string& cmd) -> std::optional<std::string> {
        if (cmd == "BIG") {
            return std::string(300, 'x');
        }
        return std::nullopt;
    });
    wpa_ctrl* ctrl = wpa_ctrl_open(kFakePath, kClientDir);
    ASSERT_NE(ctrl, nullptr);
    int ret = 0;
    request(ctrl, "BIG", &ret, 256);
    EXPECT_EQ(ret, -7);
    const auto start = std::chrono::steady_clock::now();
    request(ctrl, "SILENT", &ret);
    EXPECT_EQ(ret, -2);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 9s);
    wpa_ctrl_close(ctrl);
}

TEST(WpaCtrl, PathsThatDoNotFitAreRefused) {
    FakeDaemon daemon(kFakePath, nullptr);
    const std::string longDir = "/tmp/" + std::string(100, 'd') + "/";
    EXPECT_EQ(wpa_ctrl_open(kFakePath, longDir.c_str()), nullptr);
    const std::string longPath = "/tmp/" + std::string(110, 'p');
    EXPECT_EQ(wpa_ctrl_open(longPath.c_str(), kClientDir), nullptr);
    EXPECT_EQ(wpa_ctrl_open(nullptr, kClientDir), nullptr);
    EXPECT_EQ(wpa_ctrl_open("/tmp/ctrl/nobody", kClientDir), nullptr);
    // Nothing is left behind by the failed opens.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp/ctrl")) {
        files += entry.path().filename().string().starts_with("wpa_ctrl_") ? 1 : 0;
    }
    EXPECT_EQ(files, 0);
}

TEST(WpaCtrl, TalksToTheSupplicantUntilItDies) {
    makeVeth();
    mkdir("/data/misc", 0755);
    mkdir("/data/misc/wifi", 0770);
    std::string conf = "ctrl_interface=/data/misc/wifi/sockets\nupdate_config=1\nap_scan=0\n";
    ASSERT_EQ(common::replaceFile("/data/misc/wifi/wpa_supplicant.conf", conf, 0660), 0);
    ASSERT_EQ(property_set("ctl.start", "wpa_supplicant"), 0);
    const std::string socketPath = "/data/misc/wifi/sockets/wlan0";
    ASSERT_TRUE(waitUntil([&] { return access(socketPath.c_str(), F_OK) == 0; }, 20s));

    wpa_ctrl* ctrl = wpa_ctrl_open(socketPath.c_str(), "/data/misc/wifi/sockets/");
    ASSERT_NE(ctrl, nullptr);
    int ret = 0;
    EXPECT_EQ(request(ctrl, "PING", &ret), "PONG\n");
    EXPECT_EQ(wpa_ctrl_attach(ctrl), 0);
    EXPECT_EQ(wpa_ctrl_detach(ctrl), 0);

    const std::vector<pid_t> pids = common::findProcesses("wpa_supplicant");
    ASSERT_FALSE(pids.empty());
    for (const pid_t pid : pids) {
        kill(pid, SIGKILL);
    }
    ASSERT_TRUE(waitUntil([&] { return common::findProcesses("wpa_supplicant") != pids; }, 10s));
    request(ctrl, "PING", &ret);
    EXPECT_NE(ret, 0);
    wpa_ctrl_close(ctrl);
    EXPECT_TRUE(stopService("wpa_supplicant"));
    removeVeth();
}

TEST(WTimer, ProcessTellsTheWaitAndRunsWhatIsDue) {
    EXPECT_EQ(process_wtimer(), 10);
    static int runs = 0;
    WTimer* later = add_wtimer(
        nullptr, [](WTimer* t) { release_wtimer(t); }, 3);
    ASSERT_NE(later, nullptr);
    const int wait = process_wtimer();
    EXPECT_GE(wait, 2);
    EXPECT_LE(wait, 3);
    WTimer* due = add_wtimer(
        nullptr,
        [](WTimer* t) {
            ++runs;
            mod_wtimer(t, 5000);
        },
        0);
    ASSERT_NE(due, nullptr);
    process_wtimer();
    EXPECT_EQ(runs, 1);
    process_wtimer();
    EXPECT_EQ(runs, 1);  // moved ahead, not due again
    release_wtimer(due);
    release_wtimer(later);
    EXPECT_EQ(add_wtimer(nullptr, nullptr, 1), nullptr);
}

TEST(OsUtils, StrlcpyAndCalendar) {
    char buf[4];
    EXPECT_EQ(os_strlcpy(buf, "abcdef", sizeof(buf)), 6u);
    EXPECT_STREQ(buf, "abc");

    time_t t = 0;
    EXPECT_EQ(os_mktime(2024, 2, 29, 12, 30, 60, &t), 0);
    os_tm tm{};
    ASSERT_EQ(os_gmtime(t, &tm), 0);
    EXPECT_EQ(tm.year, 2024);
    EXPECT_EQ(tm.month, 2);
    EXPECT_EQ(tm.day, 29);
    EXPECT_EQ(tm.min, 31);  // second 60 is the next minute
    const int bad[][6] = {{1969, 1, 1, 0, 0, 0},  {2024, 0, 1, 0, 0, 0},  {2024, 13, 1, 0, 0, 0},
                          {2024, 1, 32, 0, 0, 0}, {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0},
                          {2024, 1, 1, 0, 0, 61}};
    for (const auto& f : bad) {
        EXPECT_EQ(os_mktime(f[0], f[1], f[2], f[3], f[4], f[5], &t), -1);
    }
}

}  // namespace
}  // namespace zor::test
