#pragma once
// The settings of a serial line or pseudo-terminal: read from the open descriptor, changed as a SerialSettings
// describes, and written back at once.
//
// Every program that drives a terminal sets it up its own way: the daemons' serial transport, the GNSS flasher,
// the maintenance library's serial and pty helpers, the crash-dump collector, the modem log agent and the factory
// daemon each keep their own speed, character frame, flags and read timing, and their own log texts and return
// codes. What they share is here: the read, the change and the write, each of which can fail and says which.
// A caller states only what it changes; everything else keeps the value the line had.
//
// Most callers want the three steps in one: applySerialSettings. A caller that does something between them (logs
// the speed it chose, judges its own parameters once the line is known to be a terminal, flushes input and writes
// only what differs) uses SerialLine. No state is shared: any thread may call, one line at a time.

#include <termios.h>

#include <cstdint>
#include <optional>

namespace common {

/// Changes to one flag word: `clear` is taken away first, then `set` is added.
struct FlagChange {
    tcflag_t clear = 0;
    tcflag_t set = 0;
};

/// Clears a whole flag word.
inline constexpr tcflag_t kAllFlags = ~tcflag_t{0};

/// What a caller changes in a line's settings, in the order they are applied.
struct SerialSettings {
    /// Raw mode first (cfmakeraw): 8-bit characters, no parity, no translation, echo, signals or line editing.
    bool raw = false;
    FlagChange input;
    FlagChange output;
    FlagChange control;
    FlagChange local;
    /// VMIN and VTIME (in tenths of a second) of a read; unset keeps the line's.
    std::optional<cc_t> minBytes;
    std::optional<cc_t> waitTenths;
    /// A speed constant (B115200, ...) for input and output alike. Unset keeps the line's speed, even where
    /// `control` clears the speed bits with the rest: a line at speed 0 would hang up.
    std::optional<speed_t> speed;
};

/// The step that failed; errno tells why.
enum class SerialStep : uint8_t {
    kNone,         ///< nothing failed
    kRead,         ///< tcgetattr: most often, the descriptor is no terminal
    kInputSpeed,   ///< cfsetispeed refused the speed
    kOutputSpeed,  ///< cfsetospeed refused the speed
    kWrite,        ///< tcsetattr
};

/// The system call behind a step, for logs that name it: "tcgetattr", "cfsetispeed", "cfsetospeed",
/// "tcsetattr" (an empty text for kNone).
const char* serialStepCall(SerialStep step);

/// One line's settings between a read and a write. After a failing step errno is the one that call set.
class SerialLine {
public:
    /// Reads the settings of `fd`. False when it has none (no terminal, closed descriptor).
    bool read(int fd);

    /// Changes the settings read. kNone, or kInputSpeed / kOutputSpeed when the speed is refused: the flags and
    /// read timing are changed either way, and a refused input speed leaves the output speed as it was.
    SerialStep change(const SerialSettings& settings);

    /// Whether the settings now differ from those read, byte for byte.
    bool changed() const;

    /// Writes the settings to `fd` at once (TCSANOW). False on failure.
    bool write(int fd) const;

private:
    termios mRead{};
    termios mNext{};
};

/// Reads, changes and writes in one: the first step that failed (nothing is written after a refused speed),
/// or kNone.
SerialStep applySerialSettings(int fd, const SerialSettings& settings);

}  // namespace common
