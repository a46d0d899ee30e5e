#pragma once
// Installing an OFDM radio package: recovery finds the package path in its command file and installs it after
// a reboot into recovery.

#include <string>

namespace radio_updater {

inline constexpr const char* kRecoveryCommandFile = "/cache/recovery/command";
/// The longest package path that the command takes.
inline constexpr size_t kMaxPackagePath = 127;

/// Writes the recovery command for `packagePath`, then reboots into recovery and waits 10 s for the reboot to
/// end this program. Returns only when the reboot did not happen: -1 when the command could not be written
/// (nothing is rebooted then), 1 when the reboot was asked for but the program still runs.
int installThroughRecovery(const std::string& packagePath);

/// The command file's content for `packagePath`: one line and its terminating zero byte. Empty when the path
/// cannot be put there: empty, longer than kMaxPackagePath, or holding a control character (a line break would
/// hand recovery a command of the caller's choosing).
std::string recoveryCommand(const std::string& packagePath);

}  // namespace radio_updater
