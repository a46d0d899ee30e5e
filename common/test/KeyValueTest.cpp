#include "common/KeyValue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace common {
namespace {

using Split = std::optional<std::pair<std::string, std::string>>;

Split split(std::string_view line, KeyValueTrim trim) {
    const auto parts = splitKeyValue(line, trim);
    return parts ? Split{{std::string(parts->first), std::string(parts->second)}} : std::nullopt;
}

TEST(KeyValue, EachFormatTrimsWhatItsFilesNeed) {
    const auto blanks = KeyValueTrim::kBlanks;
    const auto cr = KeyValueTrim::kCarriageReturn;
    struct Case {
        std::string line;
        KeyValueTrim trim;
        Split expected;
    };
    const Case cases[] = {
        {"  key =  a value  ", blanks, Split{{"key", "a value"}}},
        {"key=a=b", blanks, Split{{"key", "a=b"}}},
        {"   # key=value", blanks, std::nullopt},
        {"key=", blanks, Split{{"key", ""}}},
        {" = value", blanks, Split{{"", "value"}}},
        {"no equals sign", blanks, std::nullopt},
        {"key = value\r", cr, Split{{"key ", " value"}}},
        {"key=value\r\r", cr, Split{{"key", "value\r"}}},
        {" # not a comment=here", cr, Split{{" # not a comment", "here"}}},
        {"#key=value", cr, std::nullopt},
        {"", cr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(split(c.line, c.trim), c.expected);
    }
}

}  // namespace
}  // namespace common
