#include <gtest/gtest.h>

#include <cstring>

#include "rvx/at_param.h"

namespace {

TEST(AtParam, CountsParametersOnlyBeforeTheLineEnd) {
    const std::pair<const char*, int> cases[] = {
        {"1,2\r", 2}, {"1,\r", 1},   {",5\r", 1},    {"\r", 0}, {"", 0},
        {"\x1a", 0},  {"1,,3\r", 3}, {"1\r,2,3", 1}, {"7", 1},  {"1,2", 1},
    };
    for (const auto& [text, count] : cases) {
        uint8_t n = 99;
        EXPECT_EQ(sc_atiext_parse_param_number(text, &n), 0);
        EXPECT_EQ(n, count) << text;
    }
}

TEST(AtParam, ParsesOneSignedIntegerOfAtMostTenCharactersAndThirtyTwoBits) {
    const std::pair<const char*, int> good[] = {
        {"13\r", 13}, {"-5,", -5}, {"1-2\r", 1}, {"-\r", 0}, {"2147483647\r", 2147483647}};
    for (const auto& [text, value] : good) {
        int32_t v = 0;
        ASSERT_EQ(sc_atiext_parse_int(text, &v), 0) << text;
        EXPECT_EQ(v, value) << text;
    }
    for (const char* bad : {"\r", "1a\r", "12345678901\r", "4294967295\r", "2147483648\r", " 1\r"}) {
        int32_t v = 0;
        EXPECT_EQ(sc_atiext_parse_int(bad, &v), -1) << bad;
    }
}

TEST(AtParam, ParsesAfterTheFormatLetters) {
    uint32_t l = 0;
    const char* p = "4294967295\r";
    EXPECT_EQ(sc_atiext_parse(&p, "L", &l), 0);
    EXPECT_EQ(l, 4294967295u);
    p = "4294967296\r";
    EXPECT_EQ(sc_atiext_parse(&p, "L", &l), -1);

    uint8_t a = 42;
    uint8_t b = 0;
    p = ",5\r";
    EXPECT_EQ(sc_atiext_parse(&p, "UU", &a, &b), 0);
    EXPECT_EQ(a, 42);  // an empty parameter leaves its output alone
    EXPECT_EQ(b, 5);

    uint8_t i = 0;
    p = "128\r";
    EXPECT_EQ(sc_atiext_parse(&p, "I", &i), -1);
    uint16_t j = 0;
    p = "32767\r";
    EXPECT_EQ(sc_atiext_parse(&p, "J", &j), 0);
    EXPECT_EQ(j, 32767);

    uint32_t h = 0;
    p = "dEadBeeF\r";
    EXPECT_EQ(sc_atiext_parse(&p, "H", &h), 0);
    EXPECT_EQ(h, 0xDEADBEEFu);
    p = "12g\r";
    EXPECT_EQ(sc_atiext_parse(&p, "h", &h), -1);

    char text[8];
    p = "\"a,b\",x\r";
    EXPECT_EQ(sc_atiext_parse(&p, "S", size_t{7}, text), 0);
    EXPECT_STREQ(text, "a,b");
    p = "noquote\r";
    EXPECT_EQ(sc_atiext_parse(&p, "S", size_t{7}, text), -1);

    char d[4] = "xyz";
    p = "abcd\r";
    EXPECT_EQ(sc_atiext_parse(&p, "D", sizeof(d), d), -1);  // room for three and the terminator only
    p = "abc\r";
    EXPECT_EQ(sc_atiext_parse(&p, "D", sizeof(d), d), 0);
    EXPECT_STREQ(d, "abc");

    p = "1;2\r";
    EXPECT_EQ(sc_atiext_parse(&p, "L", &l), -1);
    p = "1,2,3\r";
    EXPECT_EQ(sc_atiext_parse(&p, "L", &l), 0);  // parameters beyond the format are left
}

TEST(AtParam, ErrorRepliesFollowTheReportingMode) {
    EXPECT_EQ(sc_atiext_cme_error_text(10, 0), "\r\nERROR\r\n");
    EXPECT_EQ(sc_atiext_cme_error_text(10, 1), "\r\n+CME ERROR: 10\r\n");
    EXPECT_EQ(sc_atiext_cme_error_text(10, 2), "\r\n+CME ERROR: SIM not inserted\r\n\r\n");
    EXPECT_EQ(sc_atiext_cme_error_text(1, 2), "\r\n+CME ERROR: unknown\r\n");
    EXPECT_EQ(sc_atiext_cme_error_text(100, 2), "\r\n+CME ERROR: unknown\r\n\r\n");
    EXPECT_EQ(sc_atiext_cme_text(257), "network rejected supserv request\r\n");
    EXPECT_EQ(sc_atiext_cme_text(57), "unknown\r\n");  // a row number is no code
    EXPECT_EQ(sc_atiext_cme_text(706), "peration condition not satified PIN/PIN2 block and enable\r\n");
    EXPECT_EQ(sc_atiext_cme_text(65283), "parameters error\r\n");
    EXPECT_EQ(sc_atiext_cme_text(48), "hidden key required");
}

}  // namespace
