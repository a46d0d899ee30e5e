// Runs on a board, whose own network namespace lets a test send uevents through the kernel.

#include <cutils/UeventInjector.h>
#include <cutils/uevent.h>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

namespace {

using cutils::testing::injectUevent;

constexpr char kKernelEvent[] = "change@/devices/match\0ACTION=change\0MATCHCODE_STATE=UP";
constexpr char kForgedEvent[] = "change@/devices/forged\0ACTION=change\0MATCHCODE_STATE=FORGED";

TEST(Uevent, OnlyTheKernelsUeventsAreReceived) {
    const int fd = uevent_open_socket(64 * 1024, true);
    ASSERT_GE(fd, 0);
    // Another process sends a forged event first, then one through the kernel.
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(injectUevent({kForgedEvent, sizeof(kForgedEvent)}, false) &&
                      injectUevent({kKernelEvent, sizeof(kKernelEvent)})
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
