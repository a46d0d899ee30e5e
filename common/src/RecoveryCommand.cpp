#include "common/RecoveryCommand.h"

#include <algorithm>
#include <cerrno>

#include "common/FileIo.h"

namespace common {

std::string recoveryCommand(std::string_view packagePath, RecoveryLayout layout) {
    std::string command(kUpdatePackageArg);
    if (layout == RecoveryLayout::kPadded) {
        command.append(packagePath.substr(0, kPaddedCommandLength - kUpdatePackageArg.size() - 1));
        command.resize(kPaddedCommandLength, '\0');
        command.push_back('\n');
        return command;
    }
    const bool control = std::any_of(packagePath.begin(), packagePath.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    if (packagePath.empty() || packagePath.size() > kMaxLinePackagePath || control) {
        return {};
    }
    command.append(packagePath);
    command.push_back('\n');
    command.push_back('\0');
    return command;
}

int writeRecoveryCommand(std::string_view packagePath, RecoveryLayout layout) {
    const std::string command = recoveryCommand(packagePath, layout);
    if (command.empty()) {
        return -EINVAL;
    }
    return replaceFile(kRecoveryCommandFile, command, 0600);
}

}  // namespace common
