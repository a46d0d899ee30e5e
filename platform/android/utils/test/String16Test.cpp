#include <gtest/gtest.h>

#include "utils/String16.h"

namespace android {
namespace {

TEST(String16Test, Utf8RoundTrips) {
    const struct {
        const char* utf8;
        std::u16string utf16;
    } kCases[] = {
        {"", u""},
        {"com.karvel.Kov", u"com.karvel.Kov"},
        {"gr\xC3\xBC\xC3\x9F", u"gr\u00FC\u00DF"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x9A\x81", u"\U0001F681"},  // outside the basic plane: a surrogate pair
    };
    for (const auto& c : kCases) {
        const String16 text(c.utf8);
        EXPECT_EQ(text.view(), c.utf16) << c.utf8;
        EXPECT_STREQ(String8(text).c_str(), c.utf8);
    }
}

TEST(String16Test, MalformedUtf8BecomesReplacementCharacters) {
    const struct {
        const char* utf8;
        size_t length;
        std::u16string utf16;
    } kCases[] = {
        {"a\xC3", 2, u"a\uFFFD"},                    // cut off after the lead byte
        {"\xE2\x82", 2, u"\uFFFD\uFFFD"},            // cut off inside
        {"\xC0\xAF", 2, u"\uFFFD\uFFFD"},            // overlong
        {"\xED\xA0\x80", 3, u"\uFFFD\uFFFD\uFFFD"},  // a surrogate written as UTF-8
        {"\xFFz", 2, u"\uFFFDz"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(String16(c.utf8, c.length).view(), c.utf16);
    }
    const char16_t lone[] = {u'x', 0xD800, 0};
    EXPECT_STREQ(String8(String16(lone)).c_str(), "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace android
