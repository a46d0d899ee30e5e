#pragma once
// A modem on a raw pty for the AT layer's tests: it reads the commands the layer writes, records them, and
// answers through a script that may split a reply across writes, pause inside it and interleave reports.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace runtime::test {

class ScriptedModem {
public:
    /// Answers one command (without its line end).
    using Script = std::function<void(ScriptedModem& modem, const std::string& command)>;

    ScriptedModem() {
        int slave = -1;
        openpty(&mMaster, &slave, nullptr, nullptr, nullptr);
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        mPath = ttyname(slave);
        // Keep the slave open so that the line does not hang up between the layer's opens.
        mSlave = slave;
        pipe2(mStop, O_CLOEXEC);
        mThread = std::thread([this] { run(); });
    }

    ~ScriptedModem() {
        hangUp();
        close(mSlave);
        close(mStop[0]);
        close(mStop[1]);
    }

    /// The modem goes away: its side of the line closes, and the layer's reads fail from now on.
    void hangUp() {
        if (!mThread.joinable()) {
            return;
        }
        const char byte = 0;
        [[maybe_unused]] ssize_t n = write(mStop[1], &byte, 1);
        mThread.join();
        close(mMaster);
        mMaster = -1;
    }

    const std::string& path() const { return mPath; }
    void setScript(Script script) {
        std::lock_guard lock(mLock);
        mScript = std::move(script);
    }

    /// Writes `text` in pieces of `piece` bytes (0: at once), pausing `gapMs` between them.
    void send(const std::string& text, size_t piece = 0, int gapMs = 0) {
        size_t done = 0;
        while (done < text.size()) {
            const size_t n = piece == 0 ? text.size() - done : std::min(piece, text.size() - done);
            [[maybe_unused]] ssize_t w = write(mMaster, text.data() + done, n);
            done += n;
            if (gapMs > 0 && done < text.size()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            }
        }
    }

    std::vector<std::string> commands() {
        std::lock_guard lock(mLock);
        return mCommands;
    }

    /// Waits until `count` commands have arrived (generous deadline). False on time-out.
    bool waitForCommands(size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        std::unique_lock lock(mLock);
        return mChanged.wait_for(lock, deadline, [&] { return mCommands.size() >= count; });
    }

private:
    void run() {
        std::string line;
        char chunk[256];
        pollfd fds[2] = {{mMaster, POLLIN, 0}, {mStop[0], POLLIN, 0}};
        while (poll(fds, 2, -1) > 0 && fds[1].revents == 0) {
            const ssize_t n = read(mMaster, chunk, sizeof(chunk));
            if (n <= 0) {
                continue;
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (chunk[i] == '\r' || chunk[i] == '\n') {
                    if (!line.empty()) {
                        handle(line);
                    }
                    line.clear();
                } else {
                    line += chunk[i];
                }
            }
        }
    }

    void handle(const std::string& command) {
        Script script;
        {
            std::lock_guard lock(mLock);
            mCommands.push_back(command);
            script = mScript;
        }
        mChanged.notify_all();
        if (script) {
            script(*this, command);
        }
    }

    int mMaster = -1;
    int mSlave = -1;
    int mStop[2] = {-1, -1};
    std::string mPath;
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::string> mCommands;
    Script mScript;
    std::thread mThread;
};

}  // namespace runtime::test
