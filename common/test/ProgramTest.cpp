#include "common/Program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/FileIo.h"

namespace {

/// Waits up to a generous deadline for a file to appear with content.
bool waitForFile(const std::string& path, std::string& content) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (common::readFile(path, content) == 0 && !content.empty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Program, RunGivesTheExitStatusOrWhyItCouldNotStart) {
    ASSERT_EQ(common::replaceFile("/tmp/not-executable", std::string_view("#!/bin/sh\n"), 0644), 0);
    struct Case {
        std::vector<std::string> argv;
        int expected;
    };
    const Case cases[] = {
        {{"true"}, 0},
        {{"sh", "-c", "exit 7"}, 7},
        {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
        {{"/no/such/program"}, -ENOENT},
        {{"no-such-program-in-path"}, -ENOENT},
        {{"/tmp/not-executable"}, -EACCES},
        {{}, -EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(common::commandLine(c.argv));
        EXPECT_EQ(common::runProgram(c.argv), c.expected);
    }
}

TEST(Program, ArgumentsReachTheProgramUntouched) {
    const std::string tricky = "a b; rm -rf /tmp/x $(reboot) `id` > \"q\" *";
    common::SpawnOptions options;
    options.stdoutPath = "/tmp/program-args";
    ASSERT_EQ(common::runProgram({"printf", "%s|%s", tricky, ""}, options), 0);
    std::string out;
    ASSERT_EQ(common::readFile("/tmp/program-args", out), 0);
    EXPECT_EQ(out, tricky + "|");
}

TEST(Program, TheChildRunsWithTheGivenCredentialsAndOutput) {
    common::SpawnOptions options;
    options.stdoutPath = "/tmp/program-ids";
    options.stderrToStdout = true;
    options.uid = 2000;
    options.gid = 1007;
    options.groups = {3003, 3004};
    ASSERT_EQ(common::runProgram({"sh", "-c", "id -u; id -g; id -G; echo to-stderr >&2"}, options), 0);
    options.appendStdout = true;
    ASSERT_EQ(common::runProgram({"echo", "appended"}, options), 0);
    std::string out;
    ASSERT_EQ(common::readFile("/tmp/program-ids", out), 0);
    EXPECT_EQ(out, "2000\n1007\n1007 3003 3004\nto-stderr\nappended\n");
}

TEST(Program, ADetachedProgramRunsAndLeavesNoChildToWaitFor) {
    ::unlink("/tmp/detached");
    ASSERT_EQ(
        common::startDetached({"sh", "-c", "echo $PPID > /tmp/detached.new && mv /tmp/detached.new /tmp/detached"}), 0);
    std::string content;
    ASSERT_TRUE(waitForFile("/tmp/detached", content));
    EXPECT_NE(std::stoi(content), getpid());
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(common::startDetached({"/no/such/program"}), -ENOENT);
}

}  // namespace

namespace {

TEST(Program, TheChildCanRunOnATerminalWithItsOwnMaskAndFolder) {
    int pair[2];
    ASSERT_EQ(::pipe(pair), 0);
    common::SpawnOptions options;
    options.stdioFd = pair[1];
    options.umask = 027;
    options.workingDir = "/tmp";
    ASSERT_EQ(common::runProgram({"sh", "-c", "umask; pwd; echo to-stderr >&2"}, options), 0);
    ::close(pair[1]);
    std::string out(256, '\0');
    const ssize_t n = ::read(pair[0], out.data(), out.size());
    ::close(pair[0]);
    ASSERT_GT(n, 0);
    out.resize(static_cast<size_t>(n));
    EXPECT_EQ(out, "0027\n/tmp\nto-stderr\n");
}

}  // namespace
