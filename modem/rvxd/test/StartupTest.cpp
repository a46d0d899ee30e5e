#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>

#include "rvx/rvx_adapter.h"
#include "src/Startup.h"

namespace rvxd {
namespace {

TEST(Startup, RunModeIsChosenBySubstringInAFixedOrder) {
    const std::pair<const char*, int> cases[] = {
        {"normal", RVX_MODE_NORMAL}, {"lite", RVX_MODE_LITE},    {"fxt", RVX_MODE_FXT},
        {"sml", RVX_MODE_SML},       {"minimal", RVX_MODE_MINI}, {"fxt-normal", RVX_MODE_NORMAL},
    };
    for (const auto& [text, mode] : cases) {
        EXPECT_EQ(modeFromText(text, -7), mode) << text;
    }
    EXPECT_EQ(modeFromText("other", RVX_MODE_FXT), RVX_MODE_FXT);  // no match keeps the previous mode
}

Options parse(std::initializer_list<const char*> args) {
    std::array<const char*, 16> argv{};
    argv[0] = "rvxd";
    int argc = 1;
    for (const char* a : args) {
        argv[static_cast<size_t>(argc++)] = a;
    }
    return parseOptions(argc, const_cast<char**>(argv.data()));
}

TEST(Startup, CommandLineSetsRoleFilesAndModeOrAsksForTheUsage) {
    Options o = parse({"-p", "/etc/rvxd/x.cfg", "-m", "mini", "-c", "258", "-u", "/system/lib/u.so"});
    EXPECT_FALSE(o.usage);
    EXPECT_STREQ(o.cfgFile, "/etc/rvxd/x.cfg");
    EXPECT_STREQ(o.userLib, "/system/lib/u.so");
    EXPECT_EQ(o.mode, RVX_MODE_MINI);
    EXPECT_EQ(cfg_get_rvx_socket_type(), 2);
    EXPECT_EQ(cfg_get_rvx_socket_client_num(), 2);  // low 8 bits
    o = parse({"-s"});
    EXPECT_EQ(cfg_get_rvx_socket_type(), 1);
    EXPECT_EQ(o.mode, RVX_MODE_NORMAL);
    EXPECT_TRUE(parse({"-h", "x"}).usage);
    EXPECT_TRUE(parse({"-x"}).usage);
    EXPECT_TRUE(parse({"-m"}).usage);
    const std::string longPath(200, 'a');
    EXPECT_EQ(std::string(parse({"-p", longPath.c_str()}).cfgFile).size(), 80u);
}

}  // namespace
}  // namespace rvxd
