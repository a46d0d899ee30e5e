#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "qv_pex_pub/process_notify.h"

namespace {

/// Sends a raw notice text, as a foreign sender would.
void sendText(const char* text) {
    const int fd = socket(AF_NETLINK, SOCK_RAW, PROCESS_NOTIFY_NETLINK_PROTOCOL);
    sockaddr_nl self{AF_NETLINK, 0, 0, PROCESS_NOTIFY_GROUP};
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof(self)), 0);
    process_notify_msg msg{};
    memcpy(msg.text, text, strlen(text));
    msg.length = static_cast<uint32_t>(16 + strlen(text));
    sockaddr_nl dest{AF_NETLINK, 0, 0, PROCESS_NOTIFY_GROUP};
    ASSERT_GT(sendto(fd, &msg, msg.length, 0, reinterpret_cast<sockaddr*>(&dest), sizeof(dest)), 0);
    close(fd);
}

/// Runs a listener and sends until it answers: a notice sent before the listener is bound is lost.
int listenWhileSending(NoticeVariant variant, const std::function<void()>& send) {
    std::atomic<bool> stop{false};
    auto result = std::async(std::launch::async, [&] { return monitor_process_notify_event(variant, &stop); });
    for (int i = 0; i < 500 && result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready; ++i) {
        send();
    }
    if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        stop = true;
        process_notify_wake();
    }
    return result.get();
}

TEST(ProcessNotify, ListenerInTheSendingProcessHearsTheRestartNotice) {
    EXPECT_EQ(listenWhileSending(NoticeVariant::Recorder, [] { send_process_notify(RVXD_RESTART); }), RVXD_RESTART);
    EXPECT_EQ(listenWhileSending(NoticeVariant::Agent, [] { send_process_notify(RVXD_RESTART); }), RVXD_RESTART);
    EXPECT_EQ(listenWhileSending(NoticeVariant::Recorder, [] { send_process_notify(PLOG_START); }), PLOG_START);
}

TEST(ProcessNotify, AgentIgnoresPcLogStartAndTextsWithoutThePrefix) {
    constexpr const char* kPlogStart = "PROCESS_NOTIFY:PLOG_START";
    constexpr const char* kNoPrefix = "RVXD_RESTART";
    bool first = true;
    const int result = listenWhileSending(NoticeVariant::Agent, [&] {
        sendText(first ? kPlogStart : kNoPrefix);
        first = !first;
    });
    // Nothing recognised: the listener is stopped and returns the size of the last datagram it received.
    EXPECT_TRUE(result == static_cast<int>(16 + strlen(kPlogStart)) ||
                result == static_cast<int>(16 + strlen(kNoPrefix)))
        << result;
}

TEST(ProcessNotify, StoppedListenerThatReceivedNothingReturnsZero) {
    std::atomic<bool> stop{false};
    auto result = std::async(std::launch::async, [&] { return monitor_process_notify_event({}, &stop); });
    std::this_thread::yield();
    stop = true;
    while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        process_notify_wake();
    }
    EXPECT_EQ(result.get(), 0);
}

TEST(ProcessNotify, InvalidEventsAreNotSent) {
    EXPECT_EQ(send_process_notify(3), -1);
    EXPECT_EQ(send_process_notify(-1), -1);
}

}  // namespace
