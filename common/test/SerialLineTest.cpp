// Serial settings on a real pty pair: what each parameter changes and what it leaves, the speed, and the failures.

#include "common/SerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "common/UniqueFd.h"

namespace {

class SerialLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        int master = -1;
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        mMaster.reset(master);
        mSlave.reset(slave);
    }

    termios current() const {
        termios t{};
        EXPECT_EQ(tcgetattr(mSlave.get(), &t), 0);
        return t;
    }

    common::UniqueFd mMaster;
    common::UniqueFd mSlave;
};

TEST_F(SerialLineTest, RawModeCarriesBytesUntranslatedAndReadsReturnAtOnce) {
    // A fresh pty is cooked: it would turn the carriage return into a line feed and hold the bytes for a line end.
    common::SerialSettings settings;
    settings.raw = true;
    settings.minBytes = 0;
    settings.waitTenths = 0;
    ASSERT_EQ(common::applySerialSettings(mSlave.get(), settings), common::SerialStep::kNone);

    const termios t = current();
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);

    ASSERT_EQ(write(mMaster.get(), "a\r\x80", 3), 3);
    pollfd readable{mSlave.get(), POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 10000), 1);
    char bytes[8] = {};
    ASSERT_EQ(read(mSlave.get(), bytes, sizeof(bytes)), 3);
    EXPECT_EQ(std::string(bytes, 3), std::string("a\r\x80", 3));
}

TEST_F(SerialLineTest, EachFlagChangeTouchesOnlyItsBitsOfItsWord) {
    struct Case {
        const char* name;
        tcflag_t termios::*word;
        common::FlagChange change;
        common::FlagChange common::SerialSettings::*field;
    };
    // Bits a pty keeps (it forces the character size and parity of its control word).
    const Case cases[] = {
        {"input", &termios::c_iflag, {ICRNL | IXON, IGNPAR | INPCK}, &common::SerialSettings::input},
        {"output", &termios::c_oflag, {OPOST, OCRNL}, &common::SerialSettings::output},
        {"control", &termios::c_cflag, {HUPCL, CSTOPB | CRTSCTS | CLOCAL}, &common::SerialSettings::control},
        {"local", &termios::c_lflag, {ECHO | ICANON, NOFLSH}, &common::SerialSettings::local},
        {"whole word", &termios::c_lflag, {common::kAllFlags, 0}, &common::SerialSettings::local},
    };
    for (const Case& c : cases) {
        const termios before = current();
        common::SerialSettings settings;
        settings.*c.field = c.change;
        ASSERT_EQ(common::applySerialSettings(mSlave.get(), settings), common::SerialStep::kNone) << c.name;

        termios expected = before;
        expected.*c.word = (before.*c.word & ~c.change.clear) | c.change.set;
        const termios after = current();
        EXPECT_EQ(after.c_iflag, expected.c_iflag) << c.name;
        EXPECT_EQ(after.c_oflag, expected.c_oflag) << c.name;
        EXPECT_EQ(after.c_cflag, expected.c_cflag) << c.name;
        EXPECT_EQ(after.c_lflag, expected.c_lflag) << c.name;
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before)) << c.name;
    }
}

TEST_F(SerialLineTest, SpeedIsSetBothWaysAndKeptWhenTheControlWordIsCleared) {
    common::SerialSettings fast;
    fast.speed = B460800;
    ASSERT_EQ(common::applySerialSettings(mSlave.get(), fast), common::SerialStep::kNone);
    const termios set = current();
    EXPECT_EQ(cfgetispeed(&set), B460800);
    EXPECT_EQ(cfgetospeed(&set), B460800);

    // Clearing the control word takes the speed bits with it; without a speed the line's own stays, as it
    // would hang up at speed 0.
    common::SerialSettings cleared;
    cleared.control = {common::kAllFlags, CLOCAL | CREAD};
    ASSERT_EQ(common::applySerialSettings(mSlave.get(), cleared), common::SerialStep::kNone);
    const termios t = current();
    EXPECT_EQ(cfgetospeed(&t), B460800);
    EXPECT_EQ(cfgetispeed(&t), B460800);
    EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS | HUPCL), 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
}

TEST_F(SerialLineTest, ReadTimingIsSetOnlyWhenGiven) {
    common::SerialSettings timed;
    timed.minBytes = 0;
    timed.waitTenths = 150;
    ASSERT_EQ(common::applySerialSettings(mSlave.get(), timed), common::SerialStep::kNone);
    EXPECT_EQ(current().c_cc[VTIME], 150);
    EXPECT_EQ(current().c_cc[VMIN], 0);

    common::SerialSettings untimed;
    untimed.input.clear = IXON;
    ASSERT_EQ(common::applySerialSettings(mSlave.get(), untimed), common::SerialStep::kNone);
    EXPECT_EQ(current().c_cc[VTIME], 150);
    EXPECT_EQ(current().c_cc[VMIN], 0);
}

TEST_F(SerialLineTest, ChangedTellsWhetherAnythingWouldBeWritten) {
    common::SerialSettings settings;
    settings.input.clear = ICRNL | IXON;
    settings.minBytes = 1;
    ASSERT_EQ(common::applySerialSettings(mSlave.get(), settings), common::SerialStep::kNone);

    common::SerialLine same;
    ASSERT_TRUE(same.read(mSlave.get()));
    EXPECT_EQ(same.change(settings), common::SerialStep::kNone);
    EXPECT_FALSE(same.changed());

    common::SerialLine other;
    ASSERT_TRUE(other.read(mSlave.get()));
    settings.local.clear = ECHO;
    other.change(settings);
    EXPECT_TRUE(other.changed());
    ASSERT_TRUE(other.write(mSlave.get()));
    EXPECT_EQ(current().c_lflag & ECHO, 0u);
}

TEST_F(SerialLineTest, FailuresNameTheirStepAndLeaveTheLineAsItWas) {
    common::SerialSettings settings;
    settings.local.clear = common::kAllFlags;

    common::UniqueFd notATerminal(open("/dev/null", O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(notATerminal);
    errno = 0;
    EXPECT_EQ(common::applySerialSettings(notATerminal.get(), settings), common::SerialStep::kRead);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(common::applySerialSettings(-1, settings), common::SerialStep::kRead);
    EXPECT_EQ(errno, EBADF);

    const termios before = current();
    settings.speed = 12345;  // no speed constant
    EXPECT_EQ(common::applySerialSettings(mSlave.get(), settings), common::SerialStep::kInputSpeed);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(current().c_lflag, before.c_lflag);  // nothing written

    EXPECT_STREQ(common::serialStepCall(common::SerialStep::kRead), "tcgetattr");
    EXPECT_STREQ(common::serialStepCall(common::SerialStep::kInputSpeed), "cfsetispeed");
    EXPECT_STREQ(common::serialStepCall(common::SerialStep::kOutputSpeed), "cfsetospeed");
    EXPECT_STREQ(common::serialStepCall(common::SerialStep::kWrite), "tcsetattr");
    EXPECT_STREQ(common::serialStepCall(common::SerialStep::kNone), "");
}

}  // namespace
