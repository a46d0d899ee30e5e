#include "common/ProcessByName.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "common/Program.h"

namespace {

bool contains(const std::vector<pid_t>& pids, pid_t pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

TEST(ProcessByName, ProcessesAreFoundByTheirWholeNameAndSignalled) {
    // A name longer than the kernel keeps, through a link to a program that waits.
    const std::string longName = "qv-pex-lmc-manager-test";
    const std::string path = "/tmp/" + longName;
    ::unlink(path.c_str());
    ASSERT_EQ(::symlink("/usr/bin/sleep", path.c_str()), 0);
    const pid_t pid = common::startProgram({path, "60"});
    ASSERT_GT(pid, 0);

    EXPECT_TRUE(contains(common::findProcesses(longName), pid));
    EXPECT_TRUE(contains(common::findProcesses(longName.substr(0, 15)), pid));  // what the kernel shows
    for (const std::string& other : {longName + "x", std::string("qv-pex"), longName.substr(0, 16)}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(contains(common::findProcesses(other), pid));
    }
    EXPECT_TRUE(common::findProcesses("").empty());

    EXPECT_EQ(common::signalProcesses(longName, SIGTERM), 1);
    EXPECT_EQ(common::waitProgram(pid), 128 + SIGTERM);
    EXPECT_FALSE(contains(common::findProcesses(longName), pid));
}

TEST(ProcessByName, TheCallerIsNeverListed) {
    std::string self;
    char exe[256] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    self = exe;
    self = self.substr(self.rfind('/') + 1);
    EXPECT_FALSE(contains(common::findProcesses(self), ::getpid()));
}

}  // namespace

namespace {

TEST(ProcessByName, APartOfTheProgramPathFindsTheProcessAndNoZombie) {
    const std::string path = "/tmp/path-part-sleeper";
    ::unlink(path.c_str());
    // A shell under another name, which keeps running whatever its last argument says (sleep would refuse an
    // argument that is no number and end before the look-up): the command list keeps it from exec'ing sleep.
    ASSERT_EQ(::symlink("/bin/sh", path.c_str()), 0);
    const pid_t pid = common::startProgram({path, "-c", "sleep 60; true", "path-part-in-an-argument"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(contains(common::findProcessesByPathPart("part-sleep"), pid));
    EXPECT_TRUE(contains(common::findProcessesByPathPart("/tmp/"), pid));
    // Only the program path counts, up to a blank: not what follows it, nor an argument.
    EXPECT_FALSE(contains(common::findProcessesByPathPart("path-part-in"), pid));
    EXPECT_FALSE(contains(common::findProcessesByPathPart(""), pid));
    EXPECT_TRUE(contains(common::findProcessesByPathPart("common_test"), ::getpid()));  // the caller too
    ::kill(pid, SIGKILL);
    // Killed but not yet reaped: a zombie has no command line and is no match.
    bool gone = false;
    for (int i = 0; i < 2000 && !gone; ++i) {
        gone = !contains(common::findProcessesByPathPart("part-sleep"), pid);
        ::usleep(5000);
    }
    EXPECT_TRUE(gone);
    common::waitProgram(pid);
    ::unlink(path.c_str());
}

}  // namespace
