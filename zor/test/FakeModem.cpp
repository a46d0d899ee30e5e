/*
 * Plays the modem on the master side of a pty whose other side is linked under the port's name.
 * The serve thread cuts the incoming bytes into lines, and each line is recorded and answered from
 * scripted replies or from the modem's own small state. That state and the record are shared with
 * the test's threads under one mutex, and a condition variable wakes tests that wait for a
 * command. Replies are written after the mutex is released.
 */
#include "FakeModem.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace zor::test {

namespace {

// Gives an empty string when nothing follows the prefix, so "AT^DFHC=" without a value turns
// hopping off.
std::string after(const std::string& text, size_t n) {
    return text.size() > n ? text.substr(n) : std::string();
}

}  // namespace

FakeModem::FakeModem() {
    mMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(mMaster);
    unlockpt(mMaster);
    const char* slave = ptsname(mMaster);
    // Held open by us too, so the pair stays up while the daemon reopens its side.
    mSlave = open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    tcgetattr(mSlave, &raw);
    // Raw mode stops the terminal layer from echoing replies back to the modem and from
    // translating line ends.
    cfmakeraw(&raw);
    tcsetattr(mSlave, TCSANOW, &raw);
    // A link left by an earlier run would make symlink fail, so it is removed first.
    unlink(kPort);
    symlink(slave, kPort);
    mThread = std::thread([this] { serve(); });
}

// The thread must be joined before the descriptors are closed, since it still polls the master
// side. Its 20 ms poll timeout bounds the wait.
FakeModem::~FakeModem() {
    mRunning = false;
    mThread.join();
    unlink(kPort);
    close(mSlave);
    close(mMaster);
}

void FakeModem::answer(const std::string& command, const std::string& reply) {
    std::lock_guard lock(mMutex);
    mReplies[command] = reply;
}

void FakeModem::setPassword(const std::string& password) {
    std::lock_guard lock(mMutex);
    mPassword = password;
}

std::string FakeModem::password() {
    std::lock_guard lock(mMutex);
    return mPassword;
}

void FakeModem::setRadioConfig(const std::string& fields) {
    std::lock_guard lock(mMutex);
    mRadioConfig = fields;
}

void FakeModem::report(const std::string& line) {
    write("\r\n" + line + "\r\n");
}

std::vector<std::string> FakeModem::commands() {
    std::lock_guard lock(mMutex);
    return mCommands;
}

void FakeModem::clearCommands() {
    std::lock_guard lock(mMutex);
    mCommands.clear();
}

// The predicate is tested before sleeping, so a command that has already arrived counts. It runs
// with mMutex held and must not call the modem's own locking methods.
bool FakeModem::waitFor(const std::function<bool(const std::vector<std::string>&)>& match,
                        std::chrono::milliseconds timeout) {
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, timeout, [&] { return match(mCommands); });
}

bool FakeModem::waitForCommand(const std::string& command, std::chrono::milliseconds timeout) {
    return waitFor(
        [&](const std::vector<std::string>& all) {
            for (const auto& c : all) {
                if (c == command) {
                    return true;
                }
            }
            return false;
        },
        timeout);
}

void FakeModem::write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(mMaster, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void FakeModem::serve() {
    // The partial line survives between reads, so a command may arrive in pieces. With "\r\n" the
    // second character finds an empty line and is skipped.
    std::string line;
    while (mRunning) {
        pollfd pfd{mMaster, POLLIN, 0};
        if (poll(&pfd, 1, 20) <= 0) {
            continue;
        }
        char buf[256];
        const ssize_t n = read(mMaster, buf, sizeof(buf));
        if (n <= 0) {
            continue;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\r' || buf[i] == '\n') {
                if (!line.empty()) {
                    handle(line);
                }
                line.clear();
            } else {
                line += buf[i];
            }
        }
    }
}

void FakeModem::handle(const std::string& command) {
    std::string reply;
    {
        std::lock_guard lock(mMutex);
        mCommands.push_back(command);
        // A scripted reply wins over the built-in behaviour and also prevents its state change: a
        // password command scripted to answer ERROR leaves mPassword as it was.
        if (auto it = mReplies.find(command); it != mReplies.end()) {
            reply = it->second;
        } else if (command == "AT^DAPI?") {
            reply = "^DAPI: \"" + mPassword + "\"";
        } else if (command.starts_with("AT^DAPI=\"")) {
            // Cuts the 9-character prefix and the closing quote: AT^DAPI="ABCD1234" has 18
            // characters, so 8 are taken from position 9.
            mPassword = command.substr(9, command.size() - 10);
        } else if (command == "AT^DRPC?") {
            reply = "^DRPC: " + mRadioConfig;
        } else if (command.starts_with("AT^DRPC=")) {
            mRadioConfig = after(command, 8);
        } else if (command == "AT^DFHC?") {
            reply = std::string("^DFHC: ") + (mHopping ? "1" : "0");
        } else if (command.starts_with("AT^DFHC=")) {
            mHopping = after(command, 8) == "1";
        } else if (command == "AT^DAOCNDI?") {
            reply = "^DAOCNDI: \"0A1B\",0,1";
        } else if (command == "AT^DRPR?") {
            reply = "^DRPR: 1";
        } else if (command == "AT^DACS?") {
            reply = "^DACS: 1,1";
        }
    }
    mChanged.notify_all();
    if (reply.ends_with("ERROR")) {
        write("\r\n" + reply + "\r\n");
    } else if (reply.empty()) {
        write("\r\nOK\r\n");
    } else {
        write("\r\n" + reply + "\r\n\r\nOK\r\n");
    }
}

}  // namespace zor::test
