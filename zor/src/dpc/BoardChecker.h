#pragma once
// The factory self-test of `zor -i factory`: the modem is present, eth0 reaches a test station, and the two
// UART ports with loop-back plugs return what is sent on them. It shows its progress on the three LEDs only and
// never gives up: each check is repeated until it passes. Runs on the main thread; each UART under test has its
// reader thread.

#include <string_view>

namespace zor {

class BoardChecker {
public:
    static constexpr std::string_view TEST_PATTERN = "UART test pattern.";
    static constexpr unsigned BUF_MAX_SIZE = 1024;
    static constexpr const char* UART0_DEVNAME = "/dev/ttyS0";
    static constexpr const char* UART1_DEVNAME = "/dev/ttyS1";
    static constexpr const char* UART2_DEVNAME = "/dev/ttyS2";

    enum TEST_STAGE { TS_RUN = 0, TS_VERIFY = 1 };

    /// Runs the whole test; returns false once every check has passed (it has no other end).
    static bool selfBoardCheck();
    static bool isOfdmReady();
    static bool isEth0Ready();
    /// TS_RUN opens the port (once) and sends its name and the pattern; TS_VERIFY tells whether they came
    /// back, closing a port that passed. False for a port that is not under test.
    static bool uartLoopbackTest(const char* p_dev_name, TEST_STAGE stage);

    /// The receive routine of a port: true once `recv` holds the port's name followed by the pattern.
    /// `recv` keeps what may still complete one; exposed for tests.
    static bool takeEcho(std::string_view devName, char* recv, unsigned bufSize, const char* bytes, unsigned size);
};

}  // namespace zor
