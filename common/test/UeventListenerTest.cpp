// Runs on a board, whose own network namespace lets a test send uevents through the kernel.

#include "common/UeventListener.h"

#include <cutils/UeventInjector.h>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

TEST(UeventListener, ReceivesWhatAnotherProcessSendsThroughTheKernel) {
    common::UeventListener listener;
    ASSERT_EQ(listener.open(), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(cutils::testing::injectUevent(std::string_view("add@/block/sda\0ACTION=add\0SUBSYSTEM=block", 41)) ? 0
                                                                                                                 : 1);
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

TEST(UeventListener, AReceiveWithATimeoutEndsAtIt) {
    common::UeventListener listener;
    ASSERT_EQ(listener.open(), 0);
    char buffer[1024];
    // The machine's own uevents may reach the board now and then: a receive that got one is tried again.
    for (const auto timeout : {std::chrono::milliseconds(100), std::chrono::milliseconds(0)}) {
        ssize_t n = 0;
        auto start = std::chrono::steady_clock::now();
        for (int attempt = 0; attempt < 100; ++attempt) {
            start = std::chrono::steady_clock::now();
            n = listener.receive(buffer, timeout);
            if (n <= 0) {
                break;
            }
        }
        EXPECT_EQ(n, -ETIMEDOUT);
        EXPECT_GE(std::chrono::steady_clock::now() - start, timeout);
    }
}

TEST(UeventListener, AnUnopenedListenerSaysSo) {
    common::UeventListener listener;
    char buffer[16];
    EXPECT_EQ(listener.receive(buffer), -EBADF);
    listener.stop();
    EXPECT_EQ(listener.receive(buffer), 0);
}

}  // namespace
