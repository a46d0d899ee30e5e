#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "PcLogControl.h"

namespace qv_pex_mla {
namespace {

TEST(PcLogConfig, ReadsTheFourChannelNamesAndIgnoresTheRest) {
    char path[] = "/tmp/pc-log-cfg-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text =
        "# trace channel devices\n"
        "  qv.channel.tt.name  =  /dev/other-hls \r\n"
        "qv.channel.trace.name=/dev/" +
        std::string(120, 'p') +
        "\n"
        "no equals sign here\n"
        "qv.channel.unknown.name = /dev/nothing\n"
        "qv.channel.pl1.name = /dev/tpc-b";  // no line feed at the end
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    elog_dev_info names{};
    EXPECT_EQ(pc_log_read_config(path, &names), 0);
    EXPECT_STREQ(names.tt, "/dev/other-hls");
    EXPECT_EQ(std::string(names.trace), "/dev/" + std::string(94, 'p'));
    EXPECT_STREQ(names.pl0, "");
    EXPECT_STREQ(names.pl1, "/dev/tpc-b");
    unlink(path);
    EXPECT_EQ(pc_log_read_config(path, &names), -100);
    EXPECT_STREQ(names.tt, "");
}

}  // namespace
}  // namespace qv_pex_mla
