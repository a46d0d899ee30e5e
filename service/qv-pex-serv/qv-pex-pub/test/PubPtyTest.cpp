#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "qv_pex_pub/pub_pty.h"

namespace {

TEST(PubPty, PublishesARawSlaveAndRemovesItOnClose) {
    pub_pty_st pty{};
    snprintf(pty.m_pts_mapping_name_a, sizeof(pty.m_pts_mapping_name_a), "/dev/TTYTEST1");
    ASSERT_EQ(pub_pty_open(&pty), 0);
    struct stat st {};
    ASSERT_EQ(lstat("/dev/TTYTEST1", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    const int slave = open("/dev/TTYTEST1", O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // Raw and without echo: bytes pass unchanged and nothing comes back to the writer.
    ASSERT_EQ(write(slave, "AT\r\n", 4), 4);
    char buf[16] = {};
    ASSERT_EQ(read(pty.m_ptm_fd, buf, sizeof(buf)), 4);
    EXPECT_EQ(memcmp(buf, "AT\r\n", 4), 0);
    pollfd p{slave, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 50), 0);
    close(slave);

    EXPECT_EQ(pub_pty_close(&pty), 0);
    EXPECT_EQ(pty.m_ptm_fd, -1);
    EXPECT_NE(lstat("/dev/TTYTEST1", &st), 0);
}

TEST(PubPty, ClosingARecordThatWasNeverOpenedLeavesStandardInputAlone) {
    pub_pty_st pty{};  // descriptor 0
    EXPECT_EQ(pub_pty_close(&pty), -1);
    EXPECT_NE(fcntl(0, F_GETFD), -1);
}

TEST(PubPty, OpenWithoutAMappingNameFailsAndLeavesTheRecordClosed) {
    pub_pty_st pty{};
    EXPECT_EQ(pub_pty_open(&pty), -101);
    EXPECT_EQ(pty.m_ptm_fd, -1);
    EXPECT_EQ(pub_pty_close(&pty), -1);
}

}  // namespace

namespace {

TEST(PubPty, AnUnpublishedPtyLeavesItsSlaveNameForTheClient) {
    pub_pty_st pty{};
    snprintf(pty.m_pts_mapping_name_a, sizeof(pty.m_pts_mapping_name_a), "/dev/TTYTEST2");
    ASSERT_EQ(pub_pty_open_unpublished(&pty), 0);
    struct stat st {};
    EXPECT_NE(lstat("/dev/TTYTEST2", &st), 0);  // nothing published, not even a name left from before
    ASSERT_EQ(strncmp(pty.m_pts_name_a, "/dev/pts/", 9), 0);
    ASSERT_EQ(stat(pty.m_pts_name_a, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_uid, 1000u);
    EXPECT_EQ(st.st_gid, 1001u);

    const int slave = open(pty.m_pts_name_a, O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_EQ(write(slave, "x", 1), 1);
    char c = 0;
    EXPECT_EQ(read(pty.m_ptm_fd, &c, 1), 1);
    close(slave);
    EXPECT_EQ(pub_pty_close(&pty), 0);
    EXPECT_EQ(pty.m_ptm_fd, -1);
    EXPECT_EQ(pty.m_pts_name_a[0], '\0');
}

}  // namespace
