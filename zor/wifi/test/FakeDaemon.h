#pragma once
// A scripted control socket in place of the supplicant or the access-point daemon, for what needs a radio:
// scan results, association events, stations joining. It answers ATTACH and DETACH itself, hands every other
// command to the script, and sends events to the attached clients.

#include <sys/un.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/UniqueFd.h"

namespace zor::test {

class FakeDaemon {
public:
    /// The reply to a command, or nothing to stay silent.
    using Script = std::function<std::optional<std::string>(const std::string& command)>;

    /// Binds the control socket at `path` (its folder is made) and starts answering.
    FakeDaemon(std::string path, Script script);
    ~FakeDaemon();
    FakeDaemon(const FakeDaemon&) = delete;
    FakeDaemon& operator=(const FakeDaemon&) = delete;

    void setScript(Script script);
    /// After the reply to the next command that begins with `prefix`, sends `event` to the attached clients.
    void eventAfter(const std::string& prefix, const std::string& event);
    /// Sends `text` to every attached client. False when none is attached.
    bool sendEvent(const std::string& text);
    /// The commands received so far, ATTACH and DETACH included.
    std::vector<std::string> commands();
    /// Waits until a command that begins with `prefix` has come, at most `timeout`.
    bool waitForCommand(const std::string& prefix, std::chrono::milliseconds timeout);
    bool waitForAttach(std::chrono::milliseconds timeout);

private:
    void serve();

    std::string mPath;
    common::UniqueFd mSocket;
    common::UniqueFd mWake;
    std::mutex mMutex;
    Script mScript;
    std::vector<std::string> mCommands;
    std::vector<sockaddr_un> mAttached;
    std::vector<std::pair<std::string, std::string>> mAfter;
    std::thread mThread;
};

/// Polls `condition` every 20 ms until it holds or `timeout` passes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

/// Runs a program of the board (ip, ...) and gives its exit status.
int run(const std::vector<std::string>& argv);

/// Makes wlan0 the first end of a veth pair, up.
void makeVeth();
void removeVeth();

/// The state init reports for a service ("running", "stopped", ...).
std::string serviceState(const std::string& service);
/// Stops a service of the board and waits until it is stopped.
bool stopService(const std::string& service);

}  // namespace zor::test
