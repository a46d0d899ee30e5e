#pragma once
// A scripted modem on a raw pty published as /dev/TTYRVX21 (inside the test's board): it records every command
// line it receives and answers each from a table of replies by exact command text, "OK" for anything else.
// Tests change the modem's state (password, radio configuration) through the table as a real modem would.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zor::test {

class FakeModem {
public:
    static constexpr const char* kPort = "/dev/TTYRVX21";

    /// Opens the pty, links it as kPort and starts answering. The modem starts as an unpaired master-type
    /// modem: default password, radio reports on, hopping off, the given radio configuration.
    FakeModem();
    ~FakeModem();
    FakeModem(const FakeModem&) = delete;
    FakeModem& operator=(const FakeModem&) = delete;

    /// The reply to `command` (without line end): the lines before the final "OK", or a whole final text
    /// ending in "ERROR".
    void answer(const std::string& command, const std::string& reply);
    /// State that real modems keep and that commands change.
    void setPassword(const std::string& password);
    std::string password();
    void setRadioConfig(const std::string& fields);
    /// Sends an unsolicited report line.
    void report(const std::string& line);

    /// Every command received so far, in order.
    std::vector<std::string> commands();
    void clearCommands();
    /// Waits (generously) until a received command satisfies `match`.
    bool waitFor(const std::function<bool(const std::vector<std::string>&)>& match,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitForCommand(const std::string& command, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    void serve();
    void handle(const std::string& line);
    void write(const std::string& text);

    int mMaster = -1;
    int mSlave = -1;
    std::atomic<bool> mRunning{true};
    std::thread mThread;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mCommands;
    std::map<std::string, std::string> mReplies;
    std::string mPassword = "QPWKZM";
    std::string mRadioConfig = "24120,3,\"25\",4,1";
    bool mHopping = false;
};

}  // namespace zor::test
