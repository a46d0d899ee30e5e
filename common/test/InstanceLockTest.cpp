#include "common/InstanceLock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/FileIo.h"

namespace {

/// Whether a child process, which holds no descriptor of ours, gets the lock.
bool otherProcessGetsIt(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        common::UniqueFd held;
        const int ret = common::lockInstance(path, held);
        _exit(ret == 0 ? 0 : ret == -EWOULDBLOCK ? 1 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(InstanceLock, OneHolderAtATimeAndTheLockGoesWithIt) {
    const std::string path = "/tmp/instance-lock-test.pid";
    ::unlink(path.c_str());
    {
        common::UniqueFd held;
        ASSERT_EQ(common::lockInstance(path, held), 0);
        std::string text;
        ASSERT_EQ(common::readFile(path, text), 0);
        EXPECT_EQ(text, std::to_string(::getpid()) + "\n");
        EXPECT_FALSE(otherProcessGetsIt(path));
        ASSERT_EQ(common::readFile(path, text), 0);
        EXPECT_EQ(text, std::to_string(::getpid()) + "\n");  // the loser leaves the holder's pid
    }
    EXPECT_TRUE(otherProcessGetsIt(path));  // the file is still there, the lock is not
}

}  // namespace
