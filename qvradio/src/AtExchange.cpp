/*
 * Talks to a modem port it opens itself, one AT command at a time, and gathers the reply until a
 * final result line, the deadline or a port failure. The AtPort constructor opens the port and
 * spends one AT exchange on it, then exchange writes a command and readAnswer polls and reads on
 * the same descriptor. Failures travel back in the AtAnswer, as its end and a positive errno
 * value, and atExchange wraps the whole sequence for a single command.
 */
#include "qvradio/at_exchange.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "common/AtLogMask.h"
#include "common/FileIo.h"

#define LOG_TAG "LMCDEVICE"
#include <log/log.h>

namespace qvradio {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kProbe = "AT\r\n";
constexpr size_t kLineMax = 512;  // a longer line is cut: only its start can make it final

// Final result codes of an AT command: "OK" alone, the others with what follows them.
bool isFinal(std::string_view line, std::string_view endMark) {
    if (line == "OK" || line == "ERROR" || line == "NO CARRIER") {
        return true;
    }
    if (line.starts_with("+CME ERROR") || line.starts_with("+CMS ERROR")) {
        return true;
    }
    // Every line starts with an empty string, so without the empty check the first line end would
    // finish the answer.
    return !endMark.empty() && line.starts_with(endMark);
}

// Tries at least once, even with tries at 0; 3 tries mean up to three opens with two 1 s pauses
// between them.
int openPort(const char* path, int tries, int& error) {
    for (int attempt = 1;; ++attempt) {
        const int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            error = 0;
            return fd;
        }
        // Saved before logging, since the log call may change errno.
        error = errno;
        ALOGE("open device %s failed, tried %d (%s)", path, attempt, strerror(error));
        if (attempt >= tries) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

}  // namespace

// openPort writes mError while mFd is being initialised, so an initializer that mError has of its
// own must run earlier, or it would overwrite the error.
AtPort::AtPort(const char* path, int tries) : mFd(openPort(path, tries, mError)) {
    if (!mFd) {
        return;
    }
    // Its answer is of no use; only what follows it is.
    const AtAnswer probe = exchange(kProbe, kAtProbeLimit);
    if (probe.end != AtEnd::Final) {
        ALOGW("no answer to AT on %s", path);
    }
}

AtAnswer AtPort::exchange(std::string_view command, std::chrono::milliseconds limit, std::string_view endMark) {
    AtAnswer answer;
    if (!mFd) {
        answer.error = mError;
        return answer;
    }
    ALOGV("write %d bytes: %s", static_cast<int>(command.size()), common::maskAtText(command).c_str());
    if (const int ret = common::writeAll(mFd.get(), command); ret != 0) {
        ALOGE("write device failed (%s)", strerror(-ret));
        answer.end = AtEnd::WriteFailed;
        answer.error = -ret;
        return answer;
    }
    return readAnswer(limit, endMark);
}

AtAnswer AtPort::readAnswer(std::chrono::milliseconds limit, std::string_view endMark) {
    AtAnswer answer;
    answer.end = AtEnd::TimedOut;
    // Fixed once for the whole answer: a modem that keeps sending lines cannot extend it.
    const auto deadline = Clock::now() + limit;
    std::string line;
    for (;;) {
        // Rounded up, so that 0.4 ms left is a 1 ms poll and not an early time-out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{mFd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            break;
        }
        char buffer[256];
        const ssize_t n = ready < 0 ? -1 : ::read(mFd.get(), buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // End of file sets no errno, so EIO stands in for it; a failed poll arrives here as n
            // = -1 with its own errno.
            answer.error = n == 0 ? EIO : errno;
            ALOGE("read failed (%s)", strerror(answer.error));
            answer.end = AtEnd::ReadFailed;
            break;
        }
        const std::string_view got(buffer, static_cast<size_t>(n));
        // Beyond kAtAnswerMax the text stops growing, but the loop below still sees every byte and
        // finds the final line.
        answer.text.append(got.substr(0, kAtAnswerMax - std::min(answer.text.size(), kAtAnswerMax)));
        for (const char c : got) {
            if (c != '\r' && c != '\n') {
                if (line.size() < kLineMax) {
                    line.push_back(c);
                }
                continue;
            }
            // Either character ends a line: "OK\r\n" is final at its \r already, and the blank
            // lines between \r and \n match nothing.
            if (isFinal(line, endMark)) {
                answer.end = AtEnd::Final;
                answer.last = line;
                ALOGV("read: %s", common::maskAtText(answer.text).c_str());
                return answer;
            }
            line.clear();
        }
    }
    ALOGV("read: %s", common::maskAtText(answer.text).c_str());
    return answer;
}

AtAnswer atExchange(const char* path, std::string_view command, std::chrono::milliseconds limit,
                    std::string_view endMark) {
    AtPort port(path);
    return port.exchange(command, limit, endMark);
}

}  // namespace qvradio
