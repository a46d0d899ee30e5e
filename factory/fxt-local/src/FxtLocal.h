#pragma once
// fxt-local: factory test commands run on the unit itself. With a command argument the program is the shell
// side: it prints the serial number or build id at once, and hands every other command to the init service
// fxt-local through a property, restarting the service. Without one it is that service, which runs the
// command found in the property once: power off, the audio loops of the factory audio library, the vibrator.

namespace fxt_local {

/// Exit statuses beside 0.
inline constexpr int kPropertyFailure = -1;
inline constexpr int kMissing = -118;  ///< library, function or device file unusable, power-off refused

/// The shell side, for the command text `text`.
int runShell(const char* text);
/// The service side.
int runService();

}  // namespace fxt_local
