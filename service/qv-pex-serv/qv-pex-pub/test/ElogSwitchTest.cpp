#include "qv_pex_pub/elog_switch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(ElogSwitch, ReadsBothWritersFormsAndRefusesOthers) {
    struct Case {
        std::string bytes;
        int expected;
    };
    const Case cases[] = {
        {std::string("\x01\x00\x00\x00", 4), 1},
        {std::string("\x00\x00\x00\x00", 4), 0},
        {"1\n", 1},
        {"0\n", 0},
        {"1", -1},
        {"", -1},
        {std::string("\x01\x00", 2), -1},
    };
    const char* path = "/tmp/elogcfg-test.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        FILE* f = std::fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::fclose(f);
        EXPECT_EQ(pub_read_elog_switch(path), c.expected);
    }
    std::remove(path);
    EXPECT_EQ(pub_read_elog_switch(path), -1);
}

}  // namespace
