#pragma once
// The modem side of an AT port for tests: a raw pty whose slave is reached through a fixed path, as rvxd's
// ports are. The test reads the commands the client writes and answers them.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

class PtyModem {
public:
    explicit PtyModem(std::string path) : mPath(std::move(path)) { open(); }
    ~PtyModem() {
        hangUp();
        unlink(mPath.c_str());
    }
    PtyModem(const PtyModem&) = delete;
    PtyModem& operator=(const PtyModem&) = delete;

    const std::string& path() const { return mPath; }

    /// A new pty behind the same path, as when rvxd made its ports anew.
    void open() {
        mMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(mMaster);
        unlockpt(mMaster);
        const std::string slave = ptsname(mMaster);
        // Raw, as rvxd's ports are: no echo, no line-end rewriting.
        const int s = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        tcgetattr(s, &t);
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
        ::close(s);
        unlink(mPath.c_str());
        symlink(slave.c_str(), mPath.c_str());
    }

    /// The port goes away: the client's reads fail.
    void hangUp() {
        if (mMaster >= 0) {
            ::close(mMaster);
            mMaster = -1;
        }
        unlink(mPath.c_str());
    }

    void send(std::string_view text) const { (void)!::write(mMaster, text.data(), text.size()); }

    /// The next command the client wrote, up to and including its CR (and an LF right after it); empty when
    /// none came within `timeout`.
    std::string command(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const size_t cr = mPending.find('\r');
            if (cr != std::string::npos) {
                const size_t end = cr + 1 < mPending.size() && mPending[cr + 1] == '\n' ? cr + 2 : cr + 1;
                std::string line = mPending.substr(0, end);
                mPending.erase(0, end);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{mMaster, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return {};
            }
            char buf[512];
            const ssize_t n = ::read(mMaster, buf, sizeof(buf));
            if (n <= 0) {
                // No client has the port open yet (or it just closed it): wait for one.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            mPending.append(buf, static_cast<size_t>(n));
        }
    }

    /// Reads the next command and answers it; returns the command.
    std::string answer(std::string_view reply) {
        std::string line = command();
        send(reply);
        return line;
    }

private:
    std::string mPath;
    int mMaster = -1;
    std::string mPending;
};
