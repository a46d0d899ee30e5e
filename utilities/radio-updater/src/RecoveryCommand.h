#pragma once
// Installing an OFDM radio package: recovery finds the package path in its command file (one line and a zero
// byte, common/RecoveryCommand.h) and installs it after a reboot into recovery.

#include <string>

namespace radio_updater {

/// Writes the recovery command for `packagePath`, then reboots into recovery and waits 10 s for the reboot to
/// end this program. Returns only when the reboot did not happen: -1 when the command could not be written
/// (nothing is rebooted then), 1 when the reboot was asked for but the program still runs.
int installThroughRecovery(const std::string& packagePath);

}  // namespace radio_updater
