#pragma once
// The unit tests' client of the device server: starts one on the test's board, sets and reads the devices'
// models through its control socket (see Server.h), and ends it again.

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/UniqueFd.h"

namespace device_sim {

class Client {
public:
    /// Starts /sim/device-sim serve and connects to it; an invalid client when it does not answer in time.
    static Client start();
    Client() = default;
    Client(Client&& other) noexcept { *this = std::move(other); }
    Client& operator=(Client&& other) noexcept;
    ~Client();

    bool valid() const { return mFd.valid(); }
    /// The text of an "ok" answer, or nullopt for "error" (whose text goes to `error()`).
    std::optional<std::string> command(const std::vector<std::string>& words);
    bool set(const std::string& device, const std::string& key, const std::string& value);
    std::string get(const std::string& device, const std::string& key);
    bool fail(const std::string& device, const std::string& request, int error);
    bool pass(const std::string& device, const std::string& request);
    std::vector<std::string> log(const std::string& device);
    const std::string& error() const { return mError; }

private:
    void stop();

    pid_t mServer = -1;
    common::UniqueFd mFd;
    std::string mPending;
    std::string mError;
};

}  // namespace device_sim
