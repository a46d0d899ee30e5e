// Runs on a board: its own network namespace, where a sender can pose as the kernel by writing to the kernel's
// uevent socket (port 0), which the kernel multicasts as its own.

#include <cutils/uevent.h>

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr char kKernelEvent[] = "change@/devices/match\0ACTION=change\0MATCHCODE_STATE=UP";
constexpr char kForgedEvent[] = "change@/devices/forged\0ACTION=change\0MATCHCODE_STATE=FORGED";

/// Sends `text` from a new socket: to the kernel (port 0), which multicasts it as a uevent of its own, or
/// straight to the uevent group, as any other process might.
bool send(std::string_view text, bool asKernel) {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof(self)) != 0) {
        return false;
    }
    std::string message;
    if (asKernel) {
        nlmsghdr header{};
        header.nlmsg_len = static_cast<uint32_t>(sizeof(header) + text.size());
        header.nlmsg_type = 16;
        header.nlmsg_flags = NLM_F_REQUEST;
        message.assign(reinterpret_cast<const char*>(&header), sizeof(header));
    }
    message.append(text);
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_groups = asKernel ? 0 : 1;
    const bool sent = sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
                      static_cast<ssize_t>(message.size());
    close(fd);
    return sent;
}

TEST(Uevent, OnlyTheKernelsUeventsAreReceived) {
    const int fd = uevent_open_socket(64 * 1024, true);
    ASSERT_GE(fd, 0);
    // Another process sends a forged event first, then one through the kernel.
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(send({kForgedEvent, sizeof(kForgedEvent)}, false) && send({kKernelEvent, sizeof(kKernelEvent)}, true)
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    char buffer[1024];
    const ssize_t n = uevent_kernel_multicast_recv(fd, buffer, sizeof(buffer));
    ASSERT_GT(n, 0);
    const std::string_view text(buffer, static_cast<size_t>(n));
    EXPECT_NE(text.find("MATCHCODE_STATE=UP"), std::string_view::npos);
    EXPECT_EQ(text.find("FORGED"), std::string_view::npos);
    close(fd);
}

}  // namespace
