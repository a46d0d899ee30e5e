// What a daemon hands in changes only what it names: the setting service's quieter serial port, its stricter
// readBufferDone, its calendar text without microseconds and its missing AT port on standard output.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "LogCapture.h"
#include "TransportOwner.h"
#include "runtime/CBuffer.h"
#include "runtime/Clock.h"
#include "runtime/HwAt.h"
#include "runtime/Options.h"
#include "runtime/Uart.h"

namespace runtime::test {
namespace {

class DaemonOptions : public ::testing::Test {
protected:
    // Options are read without a lock: every test sets them before it starts a thread and restores them after.
    void TearDown() override { configure(Options{}); }
};

class Idle : public CBufferObserver {
public:
    void onNotify(CBuffer*) override {}
};

TEST_F(DaemonOptions, ReadBufferDoneOfNothing) {
    Idle observer;
    CBuffer buffer(1024, 32, &observer);
    ASSERT_EQ(buffer.writeBuffer("abc", 3), 0);
    const char* region = nullptr;
    unsigned size = 0;
    ASSERT_EQ(buffer.getReadBuffer(&region, &size), 0);
    EXPECT_EQ(buffer.readBufferDone(region, 0), 0);
    Options strict;
    strict.readDoneZeroFails = true;
    configure(strict);
    EXPECT_EQ(buffer.readBufferDone(region, 0), -2);
    // Either way nothing was consumed.
    ASSERT_EQ(buffer.getReadBuffer(&region, &size), 0);
    EXPECT_EQ(size, 3u);
}

TEST_F(DaemonOptions, CalendarTextWithOrWithoutMicroseconds) {
    calendar_t cal{};
    cal.usec = 777;
    ASSERT_EQ(get_calendar_time(&cal), &cal);
    EXPECT_TRUE(std::regex_match(cal.str, std::regex(R"(\d\d-\d\d \d\d:\d\d:\d\d\.\d{6})"))) << cal.str;

    Options seconds;
    seconds.calendarMicroseconds = false;
    configure(seconds);
    cal = {};
    cal.usec = 777;
    ASSERT_EQ(get_calendar_time(&cal), &cal);
    EXPECT_TRUE(std::regex_match(cal.str, std::regex(R"(\d\d-\d\d \d\d:\d\d:\d\d)"))) << cal.str;
    EXPECT_EQ(cal.usec, 777);
    EXPECT_GE(cal.mon, 1);
    EXPECT_GE(cal.year, 2000);
}

TEST_F(DaemonOptions, QuietSerialPortLogsNothingOfItsOwn) {
    // The lines the transport writes by itself; start and stop trace in both forms.
    const char* const ownLines[] = {"Opened a uart device", "open uart done!!",          "Write 2 bytes data.",
                                    "Failed to open uart!", "Invalid input parameters!", "Received data"};
    for (const bool quiet : {false, true}) {
        Options options;
        options.uartQuiet = quiet;
        configure(options);
        int master = -1;
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        TransportOwner owner;
        {
            LogCapture log;
            EXPECT_EQ(uart_open("/dev/ttyNONE", &TransportOwner::allocBuf, &TransportOwner::fillDone, &owner), nullptr);
            uart_t* uart = uart_open(ttyname(slave), &TransportOwner::allocBuf, &TransportOwner::fillDone, &owner);
            ASSERT_NE(uart, nullptr);
            ASSERT_EQ(uart->start(uart), 0);
            EXPECT_EQ(uart->write(uart, nullptr, 0), -2);
            ASSERT_EQ(uart->write(uart, "hi", 2), 0);
            char echo[2];
            pollfd fd{master, POLLIN, 0};
            ASSERT_GT(poll(&fd, 1, 10000), 0);
            EXPECT_GT(read(master, echo, sizeof(echo)), 0);
            ASSERT_EQ(write(master, "x", 1), 1);
            EXPECT_EQ(owner.waitFor(1), "x");
            EXPECT_EQ(uart->close(uart), 0);
            EXPECT_TRUE(log.contains("enter"));
            for (const char* line : ownLines) {
                EXPECT_EQ(log.contains(line), !quiet) << line << (quiet ? " (quiet)" : "");
            }
        }
        close(master);
        close(slave);
    }
}

/// What a call printed on standard output.
template <typename Call>
std::string standardOutputOf(Call call) {
    fflush(stdout);
    const int capture = memfd_create("stdout", MFD_CLOEXEC);
    const int saved = dup(STDOUT_FILENO);
    dup2(capture, STDOUT_FILENO);
    call();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text(256, '\0');
    const ssize_t n = pread(capture, text.data(), text.size(), 0);
    close(capture);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

TEST_F(DaemonOptions, MissingAtDeviceIsReportedWhereTheDaemonWantsIt) {
    auto cb = [](char*, void*) {};
    for (const bool onStdout : {false, true}) {
        Options options;
        options.missingAtDeviceOnStdout = onStdout;
        configure(options);
        LogCapture log;
        const std::string printed =
            standardOutputOf([&] { EXPECT_EQ(hw_at_open("/dev/TTYRVX99", cb, nullptr), nullptr); });
        EXPECT_EQ(printed, onStdout ? "/dev/TTYRVX99 not existed!\n" : "");
        EXPECT_EQ(log.contains("/dev/TTYRVX99 not existed!"), !onStdout);
    }
}

}  // namespace
}  // namespace runtime::test
