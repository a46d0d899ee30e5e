#include "AutoStartList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "common/FileIo.h"

namespace {

constexpr const char* kList = "/tmp/sa-list-test.lst";

TEST(AutoStartList, ANameThatFillsItsRecordEndsWithTheRecord) {
    std::string bytes(400, '\0');
    bytes.replace(0, 40, std::string(40, 'a'));  // no terminator: the next record follows at once
    bytes.replace(40, 4, "next");
    ASSERT_EQ(common::replaceFile(kList, bytes, 0644), 0);
    sa::AutoStartList list(kList);
    list.read();
    EXPECT_TRUE(list.contains(std::string(40, 'a')));
    EXPECT_FALSE(list.contains(std::string(40, 'a') + "next"));
    EXPECT_TRUE(list.contains("next"));
}

TEST(AutoStartList, AShortFileKeepsWhatCame) {
    std::string bytes(60, '\0');
    bytes.replace(0, 3, "one");
    bytes.replace(40, 3, "two");
    ASSERT_EQ(common::replaceFile(kList, bytes, 0644), 0);
    sa::AutoStartList list(kList);
    list.read();
    EXPECT_TRUE(list.contains("one"));
    EXPECT_TRUE(list.contains("two"));
    EXPECT_FALSE(list.contains(""));
}

TEST(AutoStartList, AListThatCannotBeWrittenIsPutBackInMemory) {
    ::unlink(kList);
    ::rmdir(kList);
    ASSERT_EQ(::mkdir(kList, 0755), 0);  // a folder where the file goes
    sa::AutoStartList list(kList);
    list.read();
    EXPECT_EQ(list.set("qv-elog", true), sa::AutoStartList::Change::WriteFailed);
    EXPECT_FALSE(list.contains("qv-elog"));
    // The retry meets the same state, and fails the same way instead of finding the name already there.
    EXPECT_EQ(list.set("qv-elog", true), sa::AutoStartList::Change::WriteFailed);
    ASSERT_EQ(::rmdir(kList), 0);
    EXPECT_EQ(list.set("qv-elog", true), sa::AutoStartList::Change::Done);
    struct stat st {};
    ASSERT_EQ(::stat(kList, &st), 0);
    EXPECT_EQ(st.st_size, 400);
}

}  // namespace
