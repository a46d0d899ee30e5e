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

}  // namespace
