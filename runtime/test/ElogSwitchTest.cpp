// The event logger and its FTP server are switched on the board: state from the processes, the switch recorded
// in the property and the file that the log services read, and failures reported as such.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <cutils/properties.h>

#include "ScriptedModem.h"
#include "common/FileIo.h"
#include "common/ProcessByName.h"
#include "common/Program.h"
#include "runtime/HwAt.h"

namespace runtime::test {
namespace {

std::string property(const char* key) {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(key, value, "");
    return value;
}

std::string file(const std::string& path) {
    std::string text;
    common::readFile(path, text);
    return text;
}

/// Waits (generously) until a process of that name runs, or until none does.
bool waitUntil(const char* name, bool running) {
    for (int i = 0; i < 1000; ++i) {
        if (common::findProcesses(name).empty() != running) {
            return true;
        }
        usleep(10000);
    }
    return false;
}

class ElogSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir("/data/etc", 0755);
        mkdir("/tmp/bin", 0755);
        unlink("/tmp/bin/busybox_ftp");
        // Stand-ins under the real names: the switches find and stop processes by name.
        ASSERT_EQ(common::replaceFile("/tmp/bin/qv-elog", std::string("#!/bin/sh\nwhile :; do sleep 1; done\n"), 0755),
                  0);
        const std::string path = std::string("/tmp/bin:") + getenv("PATH");
        setenv("PATH", path.c_str(), 1);
        mAt = hw_at_open(
            mModem.path().c_str(), [](char*, void*) {}, nullptr);
        ASSERT_NE(mAt, nullptr);
    }
    void TearDown() override {
        mAt->close(mAt);
        common::signalProcesses("qv-elog", SIGKILL);
        common::signalProcesses("busybox_ftp", SIGKILL);
    }

    ScriptedModem mModem;
    hw_at_t* mAt = nullptr;
};

TEST_F(ElogSwitch, LoggerStateFollowsItsProcessAndTheSwitchIsRecorded) {
    bool on = true;
    ASSERT_EQ(mAt->get_elog_enabled_state(mAt, &on), 0);
    EXPECT_FALSE(on);
    EXPECT_EQ(mAt->enable_elog(mAt, false), -4);
    ASSERT_EQ(mAt->enable_elog(mAt, true), 0);
    EXPECT_EQ(property("ril.qv.elog.state"), "1");
    EXPECT_EQ(file("/data/etc/elogcfg.txt"), "1\n");

    const pid_t logger = common::startProgram({"qv-elog"});
    ASSERT_GT(logger, 0);
    ASSERT_TRUE(waitUntil("qv-elog", true));
    ASSERT_EQ(mAt->get_elog_enabled_state(mAt, &on), 0);
    EXPECT_TRUE(on);
    EXPECT_EQ(mAt->enable_elog(mAt, true), -4);
    char reply[64] = {};
    ASSERT_EQ(mAt->send_command(mAt, "AT^ELFUN?", reply, sizeof(reply)), 0);
    EXPECT_STREQ(reply, "^ELFUN:1\n");

    ASSERT_EQ(mAt->send_command(mAt, "AT^ELFUN=0", reply, sizeof(reply)), 0);
    EXPECT_EQ(common::waitProgram(logger), 128 + SIGTERM);
    EXPECT_EQ(property("ril.qv.elog.state"), "0");
    EXPECT_EQ(file("/data/etc/elogcfg.txt"), "0\n");
    EXPECT_TRUE(mModem.commands().empty());  // nothing of this is a modem command
}

TEST_F(ElogSwitch, FtpServerThatDoesNotRunIsAFailure) {
    EXPECT_EQ(mAt->enable_elog_ftp_server(mAt, false), -4);
    EXPECT_EQ(mAt->enable_elog_ftp_server(mAt, true), -1);  // no such program here
    ASSERT_EQ(common::replaceFile("/tmp/bin/busybox_ftp", std::string("#!/bin/sh\nwhile :; do sleep 1; done\n"), 0755),
              0);
    ASSERT_EQ(mAt->enable_elog_ftp_server(mAt, true), 0);
    bool on = false;
    ASSERT_EQ(mAt->get_elog_ftp_server_state(mAt, &on), 0);
    EXPECT_TRUE(on);
    ASSERT_EQ(mAt->enable_elog_ftp_server(mAt, false), 0);
    EXPECT_TRUE(waitUntil("busybox_ftp", false));
}

}  // namespace
}  // namespace runtime::test
