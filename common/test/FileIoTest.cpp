#include "common/FileIo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(FileIo, ReplaceFileLeavesTheWholeNewContentWithItsMode) {
    const std::string path = "/tmp/replace-me";
    ASSERT_EQ(common::replaceFile(path, std::string_view("old content that is longer"), 0644), 0);
    ASSERT_EQ(common::replaceFile(path, std::string_view("new"), 0600), 0);
    std::string text;
    ASSERT_EQ(common::readFile(path, text), 0);
    EXPECT_EQ(text, "new");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(::access((path + ".new").c_str(), F_OK), 0);
}

TEST(FileIo, FailuresReturnTheErrno) {
    std::string text;
    EXPECT_EQ(common::readFile("/tmp/no/such/file", text), -ENOENT);
    EXPECT_EQ(common::replaceFile("/tmp/no/such/file", std::string_view("x"), 0600), -ENOENT);
}

TEST(FileIo, OnlyARegularFileWithinTheLimitIsRead) {
    const std::string dir = "/tmp/regular-file-test";
    ::mkdir(dir.c_str(), 0755);
    ASSERT_EQ(common::replaceFile(dir + "/plain", std::string_view("key=value\n"), 0644), 0);
    ::unlink((dir + "/fifo").c_str());
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
    ::unlink((dir + "/link").c_str());
    ASSERT_EQ(::symlink((dir + "/plain").c_str(), (dir + "/link").c_str()), 0);
    ::unlink((dir + "/zero").c_str());
    ASSERT_EQ(::symlink("/dev/zero", (dir + "/zero").c_str()), 0);
    const struct {
        std::string path;
        size_t limit;
        int ret;
        const char* refusal;
    } cases[] = {
        {dir + "/plain", 64, 0, nullptr},
        {dir + "/plain", 10, 0, nullptr},  // exactly the limit
        {dir + "/plain", 9, -EFBIG, "is too large"},
        {dir + "/fifo", 64, -EINVAL, "is not a regular file"},  // and the open does not wait for a writer
        {dir + "/link", 64, -ELOOP, "is a link"},
        {dir + "/zero", 64, -ELOOP, "is a link"},
        {"/dev/zero", 64, -EINVAL, "is not a regular file"},
        {dir, 64, -EINVAL, "is not a regular file"},
        {dir + "/missing", 64, -ENOENT, "cannot be read: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.limit));
        std::string text = "stale";
        EXPECT_EQ(common::readRegularFile(c.path, text, c.limit), c.ret);
        if (c.ret == 0) {
            EXPECT_EQ(text, "key=value\n");
        } else {
            EXPECT_EQ(common::regularFileRefusal(c.ret), c.refusal);
        }
    }
}

}  // namespace
