// The serial transport on a real pty: both directions, the line settings it applies, and a hung-up line.

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "LogCapture.h"
#include "TransportOwner.h"
#include "runtime/Uart.h"

namespace runtime::test {
namespace {

class Serial : public ::testing::Test {
protected:
    void SetUp() override {
        int slave = -1;
        ASSERT_EQ(openpty(&mMaster, &slave, nullptr, nullptr, nullptr), 0);
        mPath = ttyname(slave);
        mSlave = slave;
        mUart = uart_open(mPath.c_str(), &TransportOwner::allocBuf, &TransportOwner::fillDone, &mOwner);
        ASSERT_NE(mUart, nullptr);
    }
    void TearDown() override {
        if (mUart != nullptr) {
            mUart->close(mUart);
        }
        close(mSlave);
        if (mMaster >= 0) {
            close(mMaster);
        }
    }

    termios applied() {
        termios attrs{};
        tcgetattr(mSlave, &attrs);
        return attrs;
    }

    std::string readMaster(size_t bytes) {
        std::string text;
        char chunk[256];
        pollfd fd{mMaster, POLLIN, 0};
        while (text.size() < bytes && poll(&fd, 1, 10000) > 0) {
            const ssize_t n = read(mMaster, chunk, sizeof(chunk));
            if (n <= 0) {
                break;
            }
            text.append(chunk, static_cast<size_t>(n));
        }
        return text;
    }

    int mMaster = -1;
    int mSlave = -1;
    std::string mPath;
    TransportOwner mOwner;
    uart_t* mUart = nullptr;
};

TEST_F(Serial, BytesTravelBothWaysOnceStarted) {
    EXPECT_EQ(mUart->write(mUart, "early", 5), 0);  // not started: dropped
    pollfd fd{mMaster, POLLIN, 0};
    EXPECT_EQ(poll(&fd, 1, 0), 0);
    EXPECT_EQ(mUart->write(mUart, nullptr, 5), -2);

    ASSERT_EQ(mUart->start(mUart), 0);
    const std::string bytes("\x01\xfe\x80 binary\r\n", 11);
    ASSERT_EQ(write(mMaster, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(mOwner.waitFor(bytes.size()), bytes);  // raw: no translation, bit 7 kept
    ASSERT_EQ(mUart->write(mUart, bytes.data(), static_cast<unsigned>(bytes.size())), 0);
    EXPECT_EQ(readMaster(bytes.size()), bytes);
}

TEST_F(Serial, LineSettingsAreAppliedAtStart) {
    struct Case {
        unsigned baud;
        speed_t speed;
    };
    for (const Case c :
         {Case{115200, B115200}, Case{19200, B115200}, Case{1200, B115200}, Case{500000, B500000}, Case{9600, B9600}}) {
        ASSERT_EQ(mUart->set_baud_rate(mUart, c.baud), 0);
        ASSERT_EQ(mUart->set_flow_control(mUart, UART_FLOWCTRL_HW), 0);
        ASSERT_EQ(mUart->start(mUart), 0);
        const termios attrs = applied();
        EXPECT_EQ(cfgetospeed(&attrs), c.speed) << c.baud;
        EXPECT_EQ(attrs.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(attrs.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(attrs.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(attrs.c_cc[VMIN], 1);
        ASSERT_EQ(mUart->stop(mUart), 0);
    }
}

TEST_F(Serial, ParityStripsOnlySevenBitCharacters) {
    ASSERT_EQ(mUart->set_parity(mUart, UART_PARITY_EVEN), 0);
    ASSERT_EQ(mUart->start(mUart), 0);
    termios attrs = applied();
    EXPECT_NE(attrs.c_iflag & INPCK, 0u);
    EXPECT_EQ(attrs.c_iflag & ISTRIP, 0u);  // 8 data bits keep bit 7
    ASSERT_EQ(mUart->stop(mUart), 0);
    ASSERT_EQ(mUart->set_data_bits(mUart, UART_DATABITS_7), 0);
    ASSERT_EQ(mUart->start(mUart), 0);
    attrs = applied();
    EXPECT_NE(attrs.c_iflag & ISTRIP, 0u);
}

TEST_F(Serial, HungUpLineIsReportedAndStillCloses) {
    LogCapture log;
    ASSERT_EQ(mUart->start(mUart), 0);
    close(mMaster);
    mMaster = -1;
    for (int i = 0; i < 1000 && !log.contains("Failed to call read!"); ++i) {
        poll(nullptr, 0, 10);
    }
    EXPECT_TRUE(log.contains("Failed to call read!"));
    ASSERT_EQ(mUart->close(mUart), 0);
    mUart = nullptr;
}

TEST_F(Serial, WriteCountTellsHowManyBytesWentOutBeforeAHangUp) {
    unsigned written = 99;
    EXPECT_EQ(uart_write_counted(mUart, "early", 5, &written), 0);  // not started: dropped
    EXPECT_EQ(written, 0u);
    ASSERT_EQ(mUart->start(mUart), 0);
    ASSERT_EQ(uart_write_counted(mUart, "hello", 5, &written), 0);
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(readMaster(5), "hello");

    // Far more than the terminal holds: the writer blocks until the reader hangs up after a first part.
    std::string bytes(256 * 1024, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 13 / 7);
    }
    int result = 0;
    written = 0;
    std::thread writer(
        [&] { result = uart_write_counted(mUart, bytes.data(), static_cast<unsigned>(bytes.size()), &written); });
    const std::string seen = readMaster(4096);
    close(mMaster);
    mMaster = -1;
    writer.join();
    EXPECT_EQ(result, -1);
    ASSERT_GE(seen.size(), 4096u);
    EXPECT_TRUE(seen == bytes.substr(0, seen.size()));
    // What the reader saw went out, and the rest did not: a retry sends from `written` on.
    EXPECT_GE(written, seen.size());
    EXPECT_LT(written, bytes.size());
}

TEST(SerialOpen, RefusesBadArgumentsAndMissingDevices) {
    TransportOwner owner;
    EXPECT_EQ(uart_open(nullptr, &TransportOwner::allocBuf, &TransportOwner::fillDone, &owner), nullptr);
    EXPECT_EQ(uart_open("", &TransportOwner::allocBuf, &TransportOwner::fillDone, &owner), nullptr);
    EXPECT_EQ(uart_open("/dev/ttyNONE", &TransportOwner::allocBuf, &TransportOwner::fillDone, &owner), nullptr);
    EXPECT_EQ(uart_open("/dev/null", nullptr, &TransportOwner::fillDone, &owner), nullptr);
}

}  // namespace
}  // namespace runtime::test
