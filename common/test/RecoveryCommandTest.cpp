#include "common/RecoveryCommand.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

TEST(RecoveryCommand, EachLayoutHasItsBytes) {
    const std::string argument = "--update_package=/data/ota/pkgA_v2.zip";
    const std::string longPath(100, 'p');
    struct Case {
        const char* name;
        std::string path;
        RecoveryLayout layout;
        std::string bytes;
    };
    const Case cases[] = {
        {"padded with zero bytes to 80, and a line feed", "/data/ota/pkgA_v2.zip", RecoveryLayout::kPadded,
         argument + std::string(80 - argument.size(), '\0') + "\n"},
        {"padded: a long path is cut before a last zero byte", longPath, RecoveryLayout::kPadded,
         "--update_package=" + longPath.substr(0, 62) + std::string(1, '\0') + "\n"},
        {"one line and its zero byte", "/data/x.zip", RecoveryLayout::kLine,
         std::string("--update_package=/data/x.zip\n\0", 30)},
        {"a line takes the longest path", std::string(kMaxLinePackagePath, 'a'), RecoveryLayout::kLine,
         "--update_package=" + std::string(kMaxLinePackagePath, 'a') + "\n" + std::string(1, '\0')},
        // A path that would change the command is refused.
        {"line: empty", "", RecoveryLayout::kLine, ""},
        {"line: too long", std::string(kMaxLinePackagePath + 1, 'a'), RecoveryLayout::kLine, ""},
        {"line: a line break", "/data/x.zip\n--wipe_data", RecoveryLayout::kLine, ""},
        {"line: a carriage return", "/data/x.zip\r", RecoveryLayout::kLine, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recoveryCommand(c.path, c.layout), c.bytes);
    }
    EXPECT_EQ(writeRecoveryCommand("/data/x.zip\n--wipe_data", RecoveryLayout::kLine), -EINVAL);
}

}  // namespace
}  // namespace common
