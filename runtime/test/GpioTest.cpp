// Reading a GPIO input through its sysfs value file (plain files in the board's /sys).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/FileIo.h"
#include "runtime/Gpio.h"

namespace runtime::test {
namespace {

TEST(Gpio, ReadsTheValueAndExportsAMissingOne) {
    unlink("/sys/class/gpio/gpio5/value");
    unlink("/sys/class/gpio/export");
    unsigned value = 7;
    EXPECT_EQ(hw_gpio_read(1000, &value), -2);
    EXPECT_EQ(hw_gpio_read(5, nullptr), -2);
    EXPECT_EQ(hw_gpio_read(5, &value), -11);  // no value file and nowhere to export it
    EXPECT_EQ(value, 0u);

    mkdir("/sys/class", 0755);
    mkdir("/sys/class/gpio", 0755);
    mkdir("/sys/class/gpio/gpio5", 0755);
    ASSERT_EQ(common::replaceFile("/sys/class/gpio/gpio5/value", std::string("1\n"), 0644), 0);
    ASSERT_EQ(hw_gpio_read(5, &value), 0);
    EXPECT_EQ(value, 1u);

    // The export is written, but in plain files nothing appears: the read still fails cleanly.
    ASSERT_EQ(common::replaceFile("/sys/class/gpio/export", std::string(), 0644), 0);
    EXPECT_EQ(hw_gpio_read(6, &value), -11);
    std::string exported;
    ASSERT_EQ(common::readFile("/sys/class/gpio/export", exported), 0);
    EXPECT_EQ(exported, std::string("6\0\0\0", 4));
}

}  // namespace
}  // namespace runtime::test
