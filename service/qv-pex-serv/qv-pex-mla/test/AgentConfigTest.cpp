#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ModemLogAgent.h"
#include "PcLogControl.h"

namespace qv_pex_mla {
namespace {

TEST(AgentConfig, ChecksEachModeAndConvertsTheAddressOnlyForTheFirstPhysicalChannel) {
    struct Case {
        std::vector<std::string> args;
        int result;
        uint32_t converted;
    };
    const Case cases[] = {
        {{"-k", "1", "-p", "/dev/ttyGS1", "-m", "/dev/ttylogdata1", "-a", "/dev/TTYRVX20"}, 0, 0},
        {{"-k", "1", "-p", "/dev/ttyGS1", "-m", "/dev/ttylogdata1"}, -101, 0},
        {{"-k", "2", "-n", "5000"}, 0, 0},
        {{"-k", "2", "-n", "1023"}, -103, 0},
        {{"-k", "2", "-n", "65536"}, -103, 0},
        {{"-k", "2", "-l", "1", "-i", "not-an-address"}, 0, 0},
        {{"-k", "2", "-l", "2", "-i", "not-an-address"}, -103, 0},
        {{"-k", "2", "-l", "2", "-i", "10.1.2.3"}, 0, 0x0302010A},
        {{"-k", "2", "-l", "2"}, 0, 0x0101A8C0},  // the default peer, 192.168.1.1
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"qv-pex-mla"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& w : words) {
            argv.push_back(w.data());
        }
        mla_config_st cfg;
        ASSERT_TRUE(mla_parse_options(static_cast<int>(argv.size()), argv.data(), cfg));
        EXPECT_EQ(mla_cfg_check(cfg), c.result) << words[2] << " " << (words.size() > 4 ? words[4] : "");
        EXPECT_EQ(cfg.converted_addr, c.converted);
    }
}

TEST(AgentConfig, KeepsAtMost49CharactersOfANameAndRefusesUnknownOptions) {
    std::string longName(80, 'x');
    std::string words[] = {"qv-pex-mla", "-p", longName};
    char* argv[] = {words[0].data(), words[1].data(), words[2].data()};
    mla_config_st cfg;
    ASSERT_TRUE(mla_parse_options(3, argv, cfg));
    EXPECT_EQ(cfg.m_dev_pc_a, std::string(49, 'x'));

    std::string bad[] = {"qv-pex-mla", "-z"};
    char* badArgv[] = {bad[0].data(), bad[1].data()};
    opterr = 0;
    EXPECT_FALSE(mla_parse_options(2, badArgv, cfg));
}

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
