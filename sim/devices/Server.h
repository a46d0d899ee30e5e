#pragma once
// The board's device server: the simulated devices, the listeners of the programs that run under the
// supervisor, and the control socket through which tests set and read the devices' models.
//
// Control lines have tab-separated words and get one answer line, "ok" or "error", a tab and a text in which
// a backslash, a tab and a line feed are written as \\, \t and \n:
//   set <device> <key> <value>      a model value                                 ok
//   get <device> <key>              ok <value>
//   fail <device> <request> <errno> fail "open", an ioctl request or a device's own request ("read")
//   pass <device> <request>         stop failing it
//   log <device>                    ok <the device's log lines, each ended by a line feed>
//   clear <device>                  empty the log
//   attach                          with a seccomp listener passed along (SCM_RIGHTS): supervise its calls
//
// One thread serves everything, so a model changes only between two calls of a program.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Device.h"
#include "common/UniqueFd.h"

namespace device_sim {

inline constexpr const char* kControlSocket = "/dev/socket/device-sim";

class Server {
public:
    explicit Server(std::string controlPath) : mControlPath(std::move(controlPath)) {}
    void add(std::unique_ptr<Device> device) { mDevices.push_back(std::move(device)); }
    /// Lays the devices, opens the control socket and serves until killed. Returns 1 when it cannot start.
    int run();

    /// Answers one control line (exposed for the unit tests); `passedFd` is a descriptor that came with it.
    std::string answer(const std::vector<std::string>& words, common::UniqueFd passedFd);

private:
    struct Client {
        common::UniqueFd fd;
        std::string pending;
    };
    void accept();
    bool serveClient(Client& client);
    Device* device(const std::string& name) const;

    std::string mControlPath;
    std::vector<std::unique_ptr<Device>> mDevices;
    common::UniqueFd mControl;
    std::vector<Client> mClients;
    std::vector<common::UniqueFd> mListeners;
};

/// The text with backslash, tab and line feed escaped, as answers carry it.
std::string escape(const std::string& text);

}  // namespace device_sim
