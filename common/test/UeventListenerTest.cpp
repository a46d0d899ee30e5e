// Runs on a board, in its own network namespace (see the uevent tests of the Android layer for the sending).

#include "common/UeventListener.h"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

bool sendThroughKernel(std::string_view text) {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof(self)) != 0) {
        return false;
    }
    nlmsghdr header{};
    header.nlmsg_len = static_cast<uint32_t>(sizeof(header) + text.size());
    header.nlmsg_type = 16;
    header.nlmsg_flags = NLM_F_REQUEST;
    std::string message(reinterpret_cast<const char*>(&header), sizeof(header));
    message.append(text);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    const bool sent = sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
                             sizeof(kernel)) == static_cast<ssize_t>(message.size());
    close(fd);
    return sent;
}

TEST(UeventListener, ReceivesWhatAnotherProcessSendsThroughTheKernel) {
    common::UeventListener listener;
    ASSERT_EQ(listener.open(), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(sendThroughKernel(std::string_view("add@/block/sda\0ACTION=add\0SUBSYSTEM=block", 41)) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(status, 0);
    char buffer[1024];
    const ssize_t n = listener.receive(buffer);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string_view(buffer, static_cast<size_t>(n)).find("SUBSYSTEM=block"), std::string_view::npos);
}

TEST(UeventListener, StopEndsAWaitingReceive) {
    common::UeventListener listener;
    ASSERT_EQ(listener.open(), 0);
    ssize_t result = -1;
    std::thread waiter([&] {
        char buffer[1024];
        result = listener.receive(buffer);
    });
    listener.stop();
    waiter.join();
    EXPECT_EQ(result, 0);
    char buffer[16];
    EXPECT_EQ(listener.receive(buffer), 0);
}

TEST(UeventListener, AnUnopenedListenerSaysSo) {
    common::UeventListener listener;
    char buffer[16];
    EXPECT_EQ(listener.receive(buffer), -EBADF);
    listener.stop();
    EXPECT_EQ(listener.receive(buffer), 0);
}

}  // namespace
