#include "FakeDaemon.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "common/Program.h"
#include "cutils/properties.h"

namespace zor::test {

using namespace std::chrono_literals;

FakeDaemon::FakeDaemon(std::string path, Script script) : mPath(std::move(path)), mScript(std::move(script)) {
    std::filesystem::create_directories(std::filesystem::path(mPath).parent_path());
    unlink(mPath.c_str());
    mSocket.reset(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, mPath.c_str(), sizeof(addr.sun_path) - 1);
    if (bind(mSocket.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        mSocket.reset();
    }
    mWake.reset(eventfd(0, EFD_CLOEXEC));
    mThread = std::thread([this] { serve(); });
}

FakeDaemon::~FakeDaemon() {
    const uint64_t one = 1;
    (void)!write(mWake.get(), &one, sizeof(one));
    mThread.join();
    unlink(mPath.c_str());
}

void FakeDaemon::setScript(Script script) {
    const std::lock_guard lock(mMutex);
    mScript = std::move(script);
}

void FakeDaemon::eventAfter(const std::string& prefix, const std::string& event) {
    const std::lock_guard lock(mMutex);
    mAfter.emplace_back(prefix, event);
}

bool FakeDaemon::sendEvent(const std::string& text) {
    const std::lock_guard lock(mMutex);
    for (const sockaddr_un& client : mAttached) {
        sendto(mSocket.get(), text.data(), text.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&client),
               sizeof(client));
    }
    return !mAttached.empty();
}

std::vector<std::string> FakeDaemon::commands() {
    const std::lock_guard lock(mMutex);
    return mCommands;
}

bool FakeDaemon::waitForCommand(const std::string& prefix, std::chrono::milliseconds timeout) {
    return waitUntil(
        [&] {
            for (const std::string& command : commands()) {
                if (command.starts_with(prefix)) {
                    return true;
                }
            }
            return false;
        },
        timeout);
}

bool FakeDaemon::waitForAttach(std::chrono::milliseconds timeout) {
    return waitUntil(
        [&] {
            const std::lock_guard lock(mMutex);
            return !mAttached.empty();
        },
        timeout);
}

void FakeDaemon::serve() {
    std::vector<char> buf(65536);
    for (;;) {
        pollfd fds[2] = {{mSocket.get(), POLLIN, 0}, {mWake.get(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
            return;
        }
        sockaddr_un from{};
        socklen_t fromLen = sizeof(from);
        const ssize_t got =
            recvfrom(mSocket.get(), buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (got < 0) {
            continue;
        }
        const std::string command(buf.data(), static_cast<size_t>(got));
        std::optional<std::string> reply;
        {
            const std::lock_guard lock(mMutex);
            mCommands.push_back(command);
            if (command == "ATTACH") {
                mAttached.push_back(from);
                reply = "OK\n";
            } else if (command == "DETACH") {
                reply = "OK\n";
            } else if (mScript) {
                reply = mScript(command);
            }
        }
        if (reply) {
            sendto(mSocket.get(), reply->data(), reply->size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&from),
                   fromLen);
        }
        std::vector<std::string> events;
        {
            const std::lock_guard lock(mMutex);
            for (auto it = mAfter.begin(); it != mAfter.end();) {
                if (command.starts_with(it->first)) {
                    events.push_back(it->second);
                    it = mAfter.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const std::string& event : events) {
            sendEvent(event);
        }
    }
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

int run(const std::vector<std::string>& argv) {
    return common::runProgram(argv);
}

void makeVeth() {
    run({"ip", "link", "add", "wlan0", "type", "veth", "peer", "name", "wpeer"});
    run({"ip", "link", "set", "wlan0", "up"});
    run({"ip", "link", "set", "wpeer", "up"});
}

void removeVeth() {
    run({"ip", "link", "del", "wlan0"});
}

std::string serviceState(const std::string& service) {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(("init.svc." + service).c_str(), value, "");
    return value;
}

bool stopService(const std::string& service) {
    const std::string state = serviceState(service);
    if (state.empty() || state == "stopped") {
        return true;
    }
    property_set("ctl.stop", service.c_str());
    return waitUntil([&] { return serviceState(service) == "stopped"; }, 20s);
}

}  // namespace zor::test
