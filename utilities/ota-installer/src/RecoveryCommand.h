#pragma once
// The command file that recovery reads at its next start: one argument a line, each taken up to its first zero
// byte or line feed. The installer writes "--update_package=" and the package's path, padded with zero bytes to
// kCommandLength, and a line feed.

#include <array>
#include <cstdint>
#include <string_view>

namespace ota {

inline constexpr const char* kRecoveryCommandFile = "/cache/recovery/command";
inline constexpr std::string_view kUpdatePackageArg = "--update_package=";
inline constexpr size_t kCommandLength = 80;

using RecoveryCommand = std::array<uint8_t, kCommandLength + 1>;

/// The file's bytes for `packagePath`. A path of more than kCommandLength - kUpdatePackageArg.size() - 1
/// characters (findPackage gives none) is cut, so that a zero byte always ends the argument.
RecoveryCommand recoveryCommand(std::string_view packagePath);

/// Replaces the command file by the one for `packagePath`. Returns 0, or -errno.
int writeRecoveryCommand(std::string_view packagePath);

}  // namespace ota
