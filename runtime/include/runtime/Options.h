#pragma once
// What differs between the two daemons that link this library. The daemon hands these in once, at start-up,
// before it starts any thread; the library reads them without a lock afterwards.

#include "runtime/LogLevel.h"

namespace runtime {

struct Options {
    /// Tag of every log line ("KOV", "ZOR").
    const char* logTag = "";
    /// A serial write hands the terminal one byte per call (true) or the whole rest per call (false).
    bool uartWriteBytewise = true;
    /// The AT channel waits for its device node to appear instead of failing at once.
    bool atWaitForDevice = false;
    /// Level of the line that reports an opened UDP handle.
    LogLevel udpOpenDoneLevel = LOG_LEVEL_VER;
    /// The serial transport logs nothing of its own: no open, write, read or line-setting lines. Its read errors
    /// then count as no bytes and a failed delivery is not reported.
    bool uartQuiet = false;
    /// CBuffer::readBufferDone of 0 bytes is refused with -2 instead of being a harmless 0.
    bool readDoneZeroFails = false;
    /// The calendar text carries microseconds ("MM-DD hh:mm:ss.uuuuuu"); without, it ends at the seconds.
    bool calendarMicroseconds = true;
    /// A missing AT device at open is reported on standard output instead of in the log.
    bool missingAtDeviceOnStdout = false;
};

/// Stores the daemon's options. Call it on the main thread before any other runtime call.
void configure(const Options& options);
const Options& options();

}  // namespace runtime
