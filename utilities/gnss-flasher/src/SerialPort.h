#pragma once
// The receiver's serial port: raw 8-bit bytes, modem lines ignored, and reads that wait at most a given time.
//
// Single thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/UniqueFd.h"

namespace gnss_flasher {

class SerialPort {
public:
    /// Opens `path` read-write, non-blocking and without becoming its controlling terminal. Returns 0, or -errno.
    int open(const std::string& path);

    /// Raw mode, parity errors ignored, receiver on, modem lines ignored; the input queue is flushed. Prints
    /// the system's error and returns -1 when the port refuses.
    int setup();

    /// 230400, 460800 and 921600 as they are, every other rate as 115200. Returns 0, or -1.
    int setSpeed(int baud);

    /// Writes all of `data`, waiting while the port's output queue is full. Returns 0, or -202.
    int write(std::span<const uint8_t> data);
    int write(std::string_view text);

    /// Reads what arrives within `timeoutMs`, at most out.size() bytes. Returns the count, 0 on time-out,
    /// or -1 on a failure of the port.
    ssize_t read(std::span<uint8_t> out, int timeoutMs);

    /// Reads and drops bytes until the port has been quiet for `quietMs`.
    void drain(int quietMs);

    int fd() const { return mFd.get(); }

private:
    common::UniqueFd mFd;
};

}  // namespace gnss_flasher
