#include "RecoveryCommand.h"

#include <algorithm>

#include "common/FileIo.h"

namespace ota {

RecoveryCommand recoveryCommand(std::string_view packagePath) {
    RecoveryCommand command{};
    const size_t room = kCommandLength - kUpdatePackageArg.size() - 1;
    auto end = std::copy(kUpdatePackageArg.begin(), kUpdatePackageArg.end(), command.begin());
    std::copy_n(packagePath.begin(), std::min(packagePath.size(), room), end);
    command[kCommandLength] = '\n';
    return command;
}

int writeRecoveryCommand(std::string_view packagePath) {
    // Only recovery, which runs as root, reads it.
    return common::replaceFile(kRecoveryCommandFile, recoveryCommand(packagePath), 0600);
}

}  // namespace ota
