#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qv_pex_pub/pub_cfg.h"

namespace {

struct Split {
    const char* line;
    int result;
    const char* key;
    const char* value;
};

TEST(PubCfg, SplitsKeyAndValueAfterTheLineRules) {
    const Split cases[] = {
        {"  key  =  value  ", 0, "key", "value"},
        {"#key=1", -104, nullptr, nullptr},
        {"   # x = 1", -104, nullptr, nullptr},
        {"no equals sign", -104, nullptr, nullptr},
        {"=v", 0, "", "v"},
        {"key = a=b", 0, "key", "a=b"},
        {"\tkey=1", 0, "\tkey", "1"},
        {"key=1 # not a comment", 0, "key", "1 # not a comment"},
    };
    for (const Split& c : cases) {
        std::string line = c.line;
        char* key = nullptr;
        char* value = nullptr;
        ASSERT_EQ(pub_cfg_get_param_and_value(line.data(), &key, &value), c.result) << c.line;
        if (c.result == 0) {
            EXPECT_STREQ(key, c.key) << c.line;
            EXPECT_STREQ(value, c.value) << c.line;
        }
    }
    EXPECT_EQ(pub_cfg_get_param_and_value(nullptr, nullptr, nullptr), -101);
}

std::vector<std::pair<std::string, int>> readAll(const std::string& content, size_t size) {
    FILE* f = fmemopen(const_cast<char*>(content.data()), content.size(), "r");
    std::vector<std::pair<std::string, int>> lines;
    std::vector<char> buf(size);
    int eof = 0;
    while (!eof) {
        size_t len = 99;
        EXPECT_EQ(pub_cfg_get_line(f, buf.data(), buf.size(), &len, &eof), 0);
        EXPECT_EQ(len, strlen(buf.data()));
        lines.emplace_back(buf.data(), eof);
    }
    fclose(f);
    return lines;
}

TEST(PubCfg, ReadsLinesWithoutTheirEndsAndSkipsTheRestOfLongLines) {
    using L = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(readAll("abc\r\r\nnext", 16), (L{{"abc", 0}, {"next", 1}}));
    EXPECT_EQ(readAll("\r\r\nx\n", 16), (L{{"", 0}, {"x", 0}, {"", 1}}));
    EXPECT_EQ(readAll("0123456789\nshort\n", 5), (L{{"0123", 0}, {"shor", 0}, {"", 1}}));
}

}  // namespace
