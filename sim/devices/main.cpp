// device-sim serve [--control PATH]              serve the board's simulated devices
// device-sim run [--control PATH] -- PROGRAM...  run PROGRAM with its device calls answered by the server
//
// `run` installs the supervising filter, hands its listener to the server and then becomes PROGRAM (same pid,
// so init can start a service through it and signal it as usual). It ends with status 125 when the server
// cannot be reached.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BatteryDevice.h"
#include "Seccomp.h"
#include "Server.h"
#include "SimpleDevices.h"
#include "SoundCard.h"
#include "UregDevice.h"
#include "common/FileIo.h"
#include "common/UniqueFd.h"

namespace {

constexpr int kNoServer = 125;

// The board's devices. A new device is a Device subclass and a line here.
std::vector<std::unique_ptr<device_sim::Device>> makeDevices() {
    std::vector<std::unique_ptr<device_sim::Device>> devices;
    devices.push_back(std::make_unique<device_sim::UregDevice>());
    devices.push_back(std::make_unique<device_sim::CameraDevice>());
    devices.push_back(std::make_unique<device_sim::ModemDevice>());
    devices.push_back(std::make_unique<device_sim::BatteryDevice>());
    devices.push_back(std::make_unique<device_sim::SoundCard>());
    return devices;
}

common::UniqueFd connectTo(const std::string& path) {
    common::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (!fd || connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return {};
    }
    return fd;
}

int runSupervised(const std::string& control, char** argv) {
    common::UniqueFd server = connectTo(control);
    if (!server) {
        fprintf(stderr, "device-sim: no device server at %s: %s\n", control.c_str(), strerror(errno));
        return kNoServer;
    }
    const int listener = device_sim::installNotifyFilter();
    if (listener < 0) {
        fprintf(stderr, "device-sim: cannot install the filter: %s\n", strerror(-listener));
        return kNoServer;
    }
    char line[] = "attach\n";
    iovec iov{line, sizeof line - 1};
    alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int))]{};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = cbuf;
    msg.msg_controllen = sizeof cbuf;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &listener, sizeof listener);
    char reply[64]{};
    // The program may only start once the server listens: until then its first open would wait.
    if (sendmsg(server.get(), &msg, 0) < 0 || read(server.get(), reply, sizeof reply - 1) <= 0 ||
        strncmp(reply, "ok", 2) != 0) {
        fprintf(stderr, "device-sim: the server did not take the listener\n");
        return kNoServer;
    }
    close(listener);
    server.reset();
    execvp(argv[0], argv);
    fprintf(stderr, "device-sim: cannot run %s: %s\n", argv[0], strerror(errno));
    return 127;
}

int usage() {
    fprintf(stderr, "usage: device-sim serve [--control PATH] | run [--control PATH] -- PROGRAM [ARG...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::string mode = argv[1];
    std::string control = device_sim::kControlSocket;
    int i = 2;
    for (; i < argc; ++i) {
        if (strcmp(argv[i], "--control") == 0 && i + 1 < argc) {
            control = argv[++i];
        } else if (strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else {
            return usage();
        }
    }
    if (mode == "serve") {
        signal(SIGPIPE, SIG_IGN);
        device_sim::Server server(control);
        for (auto& d : makeDevices()) {
            server.add(std::move(d));
        }
        return server.run();
    }
    if (mode == "run" && i < argc) {
        return runSupervised(control, argv + i);
    }
    return usage();
}
