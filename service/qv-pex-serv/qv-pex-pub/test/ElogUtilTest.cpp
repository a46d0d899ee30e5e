// Whole writes to devices, process lookup by name and the USB-state monitor.

#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "common/UeventListener.h"
#include "qv_pex_pub/byte_order.h"
#include "qv_pex_pub/dev_write.h"
#include "qv_pex_pub/process_lookup.h"
#include "qv_pex_pub/usb_monitor.h"

namespace {

using namespace std::chrono_literals;

/// A raw pty whose slave side, non-blocking as the channel devices are, is the device written to.
void openRawPty(int& master, int& slave) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
}

TEST(DevWrite, AFarEndThatNeverReadsFailsTheWriteAfterItsAttempts) {
    int master = -1;
    int slave = -1;
    ASSERT_NO_FATAL_FAILURE(openRawPty(master, slave));
    const std::string small = "hello";
    EXPECT_EQ(write_to_device(slave, reinterpret_cast<const uint8_t*>(small.data()), small.size()), 0);
    // Far more than a pty holds, and nobody reads it: the retries run out and the caller hears of it.
    const std::string big(4 << 20, 'x');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(write_to_device(slave, reinterpret_cast<const uint8_t*>(big.data()), big.size()), -1);
    EXPECT_EQ(errno, EAGAIN);  // the failure of the write itself, not of what came after it
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_EQ(write_to_device(0, reinterpret_cast<const uint8_t*>(small.data()), small.size()), -1);
    EXPECT_EQ(write_to_device(slave, nullptr, 5), -1);
    EXPECT_EQ(write_to_device(slave, reinterpret_cast<const uint8_t*>(small.data()), 0), -1);
    close(slave);
    close(master);
}

TEST(DevWrite, AFarEndThatReadsSlowlyButSteadilyGetsTheWholeWrite) {
    int master = -1;
    int slave = -1;
    ASSERT_NO_FATAL_FAILURE(openRawPty(master, slave));
    // 2 MiB read 4 KiB at a time every 5 ms: several seconds in all, but never a second without progress.
    std::string sent(2 << 20, '\0');
    for (size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<char>(i * 7 + i / 251);
    }
    std::string got;
    std::thread reader([&] {
        char block[4096];
        while (got.size() < sent.size()) {
            const ssize_t n = read(master, block, sizeof(block));
            if (n <= 0) {
                break;
            }
            got.append(block, static_cast<size_t>(n));
            std::this_thread::sleep_for(5ms);
        }
    });
    EXPECT_EQ(write_to_device(slave, reinterpret_cast<const uint8_t*>(sent.data()), sent.size()), 0);
    close(slave);  // the reader ends at a hang-up when the write gave up early
    reader.join();
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    close(master);
}

TEST(ByteOrder, FieldsLandInTheirOrder) {
    uint8_t b[4];
    put_be32(b, 0x01020304);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(get_le32(b), 0x04030201u);
    put_le16(b, 0x0234);
    EXPECT_EQ(b[0], 0x34);
    put_be16(b, 0x0234);
    EXPECT_EQ(b[0], 0x02);
}

TEST(ProcessLookup, FindsSignalsAndReportsProgramsByName) {
    const pid_t child = fork();
    if (child == 0) {
        execlp("sleep", "sleep", "30", nullptr);
        _exit(127);
    }
    pid_t pids[4] = {};
    bool found = false;
    for (int i = 0; i < 200 && !found; ++i) {
        ASSERT_EQ(find_pid_by_name("sleep", pids, 4), 0);
        found = pids[0] == child;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(pids[1], 0);
    EXPECT_EQ(isProgramRunning("sleep"), 0);
    EXPECT_EQ(isProgramRunning("no-such-program"), -2);
    EXPECT_EQ(isProgramRunning(""), -1);
    EXPECT_EQ(find_pid_by_name("sleep", pids, 1), -1);
    EXPECT_EQ(kill_process_by_name("sleep", SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
}

/// A uevent as the kernel sends it (through port 0, so that the listener takes it for the kernel's).
void sendUevent(const std::string& fields) {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof(self));
    std::string msg(sizeof(nlmsghdr), '\0');
    msg += fields;
    auto* h = reinterpret_cast<nlmsghdr*>(msg.data());
    h->nlmsg_len = static_cast<uint32_t>(msg.size());
    h->nlmsg_type = 16;
    h->nlmsg_flags = NLM_F_REQUEST;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel));
    close(fd);
}

TEST(UsbMonitor, ConfiguredIsWaitedPastAndDisconnectedEndsIt) {
    std::atomic<int> result{99};
    std::thread monitor([&] { result = monitor_usb_event(); });
    using std::string_literals::operator""s;
    // A second of CONFIGURED reports (the monitor listens long before its end): it keeps waiting.
    for (int i = 0; i < 50; ++i) {
        sendUevent("change@/devices/usb\0USB_STATE=CONFIGURED\0"s);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(result, 99);
    for (int i = 0; i < 100 && result == 99; ++i) {
        sendUevent("change@/devices/usb\0ACTION=change\0USB_STATE=DISCONNECTED\0"s);
        std::this_thread::sleep_for(20ms);
    }
    monitor.join();
    EXPECT_EQ(result, 0);
}

TEST(UsbMonitor, AGivenListenerCanEndTheWait) {
    common::UeventListener listener;
    ASSERT_EQ(listener.open(), 0);
    std::atomic<int> result{99};
    std::thread monitor([&] { result = monitor_usb_event(&listener); });
    std::this_thread::sleep_for(50ms);
    listener.stop();
    monitor.join();
    EXPECT_EQ(result, 1);
}

}  // namespace
