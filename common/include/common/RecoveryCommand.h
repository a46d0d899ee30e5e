#pragma once
// The command file that recovery reads at its next start, naming the update package to install:
// "--update_package=" and the package's path. Two programs hand packages to recovery, each in the layout that
// its recovery reads:
// - kPadded (the installer of /data/ota): the argument padded with zero bytes to 80 bytes, and a line feed. A
//   longer path is cut, so that a zero byte always ends the argument.
// - kLine (the radio package updater): the argument, a line feed and a zero byte. A path that this cannot carry
//   is refused: an empty one, one of more than 127 characters, or one holding a control character (a line break
//   would hand recovery a command of the caller's choosing).
//
// Any thread; the file is replaced whole (rename), readable by its owner only: recovery runs as root.

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

inline constexpr const char* kRecoveryCommandFile = "/cache/recovery/command";
inline constexpr std::string_view kUpdatePackageArg = "--update_package=";

enum class RecoveryLayout { kPadded, kLine };
/// kPadded: the argument's bytes before the line feed.
inline constexpr size_t kPaddedCommandLength = 80;
/// kLine: the longest package path taken.
inline constexpr size_t kMaxLinePackagePath = 127;

/// The file's bytes for `packagePath`; empty when the layout refuses the path.
std::string recoveryCommand(std::string_view packagePath, RecoveryLayout layout);

/// Replaces the command file by the one for `packagePath`. 0; -EINVAL when the layout refuses the path; else
/// -errno (-ENOENT without the recovery folder, which this does not make).
int writeRecoveryCommand(std::string_view packagePath, RecoveryLayout layout);

}  // namespace common
