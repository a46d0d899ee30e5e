/*
 * Gives the flashing steps a byte stream with bounded waits over a non-blocking descriptor. The
 * waiting is done by poll() in pollFor(), which both read() and write() go through, and not by the
 * port itself. open() has to come first, since the other calls work on the descriptor it stores,
 * and setup() has to follow before bytes pass unaltered.
 */
#include "SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "Status.h"
#include "common/SerialLine.h"

namespace gnss_flasher {

namespace {

// A write that the port cannot take for this long has failed.
constexpr int kWriteTimeoutMs = 5000;

// A rate that is not listed falls to 115200 without an error: 0 and 57600 both give B115200.
speed_t speedOf(int baud) {
    switch (baud) {
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 921600:
            return B921600;
        default:
            return B115200;
    }
}

// A signal starts the wait again with the full time-out, so a call can last longer than
// `timeoutMs`. A positive result can also mean a hang-up or an error, which the read or write that
// follows reports.
int pollFor(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    int n;
    do {
        n = ::poll(&entry, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

int SerialPort::open(const std::string& path) {
    mFd.reset(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    return mFd ? 0 : -errno;
}

int SerialPort::setup() {
    common::SerialSettings settings;
    settings.raw = true;
    settings.input.set = IGNPAR;
    settings.control.set = CREAD | CLOCAL;
    // With both at zero the port never holds a read back; the time-outs come from pollFor().
    settings.minBytes = 0;
    settings.waitTenths = 0;
    switch (common::applySerialSettings(mFd.get(), settings)) {
        case common::SerialStep::kNone:
            ::tcflush(mFd.get(), TCIFLUSH);
            return 0;
        case common::SerialStep::kRead:
            perror("SetupSerial 1");
            return -1;
        default:
            perror("com set error");
            return -1;
    }
}

int SerialPort::setSpeed(int baud) {
    common::SerialSettings settings;
    settings.speed = speedOf(baud);
    return common::applySerialSettings(mFd.get(), settings) == common::SerialStep::kNone ? 0 : -1;
}

int SerialPort::write(std::span<const uint8_t> data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(mFd.get(), data.data() + done, data.size() - done);
        if (n > 0) {
            // The port may take only a part: of 1029 bytes with 600 taken, the next round offers
            // the remaining 429.
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The port is non-blocking: a full output queue is waited out, not taken for a failure.
        if (n < 0 && errno == EAGAIN && pollFor(mFd.get(), POLLOUT, kWriteTimeoutMs) > 0) {
            continue;
        }
        return STATUS_SHORT_WRITE;
    }
    return 0;
}

int SerialPort::write(std::string_view text) {
    return write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

ssize_t SerialPort::read(std::span<uint8_t> out, int timeoutMs) {
    const int ready = pollFor(mFd.get(), POLLIN, timeoutMs);
    if (ready < 0) {
        return -1;
    }
    if (ready == 0) {
        return 0;
    }
    ssize_t n;
    do {
        n = ::read(mFd.get(), out.data(), out.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // The bytes that poll() announced can be gone by now; that counts as a time-out, not as a
        // failure.
        return errno == EAGAIN ? 0 : -1;
    }
    // Readable yet nothing to read: the other side hung up, and waiting on would spin.
    return n == 0 ? -1 : n;
}

void SerialPort::drain(int quietMs) {
    // A failure of the port ends the loop as silence does, and the caller is not told which it
    // was.
    uint8_t scrap[256];
    while (read(scrap, quietMs) > 0) {
    }
}

}  // namespace gnss_flasher
