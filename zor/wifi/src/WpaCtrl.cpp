#include "WpaCtrl.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "OsUtils.h"
#include "runtime/Log.h"

namespace zor {
namespace {

constexpr std::string_view kAbstractPrefix = "@abstract:";
constexpr int kReplyWaitMs = 10 * 1000;
constexpr int kSendRetries = 5;  // one a second while the daemon's queue is full

std::atomic<int> sConnections{0};

/// A path that fits sun_path with its terminator; false when it would be cut.
bool setPath(sockaddr_un& addr, std::string_view path) {
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
        return false;
    }
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.data(), path.size());
    addr.sun_path[path.size()] = '\0';
    return true;
}

struct CtrlDeleter {
    void operator()(wpa_ctrl* ctrl) const {
        if (ctrl->s >= 0) {
            close(ctrl->s);
        }
        delete ctrl;
    }
};

bool connectTo(wpa_ctrl& ctrl, std::string_view path) {
    if (path.starts_with(kAbstractPrefix)) {
        const std::string_view name = path.substr(kAbstractPrefix.size());
        if (name.empty() || name.size() >= sizeof(ctrl.dest.sun_path)) {
            return false;
        }
        ctrl.dest.sun_family = AF_UNIX;
        memcpy(ctrl.dest.sun_path + 1, name.data(), name.size());
        ctrl.dest_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    } else {
        if (!setPath(ctrl.dest, path)) {
            return false;
        }
        ctrl.dest_len = sizeof(ctrl.dest);
    }
    return connect(ctrl.s, reinterpret_cast<const sockaddr*>(&ctrl.dest), ctrl.dest_len) == 0;
}

}  // namespace

wpa_ctrl* wpa_ctrl_open(const char* ctrl_path, const char* interface_path) {
    if (ctrl_path == nullptr || interface_path == nullptr) {
        LOGE("NULL ctrl_path");
        return nullptr;
    }
    std::unique_ptr<wpa_ctrl, CtrlDeleter> ctrl(new wpa_ctrl);
    ctrl->s = socket(PF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (ctrl->s < 0) {
        LOGE("ctrl socket failure, errno %d\n", errno);
        return nullptr;
    }
    char name[sizeof(ctrl->local.sun_path) + 16];
    const int len = snprintf(name, sizeof(name), "%swpa_ctrl_%d-%d", interface_path, static_cast<int>(getpid()),
                             sConnections.fetch_add(1) + 1);
    if (len < 0 || !setPath(ctrl->local, std::string_view(name, static_cast<size_t>(len)))) {
        LOGE("get client name failure, ret %d\n", len);
        return nullptr;
    }
    const auto* local = reinterpret_cast<const sockaddr*>(&ctrl->local);
    if (bind(ctrl->s, local, sizeof(ctrl->local)) != 0) {
        // A file left by an earlier process of the same id.
        if (errno != EADDRINUSE || unlink(ctrl->local.sun_path) != 0 ||
            bind(ctrl->s, local, sizeof(ctrl->local)) != 0) {
            LOGE("bind socket failure, errno %d\n", errno);
            return nullptr;
        }
    }
    if (chmod(ctrl->local.sun_path, S_IRWXU | S_IRWXG) != 0) {
        LOGE("chmod ctrl path failure\n");
        unlink(ctrl->local.sun_path);
        return nullptr;
    }
    if (!connectTo(*ctrl, ctrl_path)) {
        LOGE("%s, %s\n", ctrl->local.sun_path, ctrl_path);
        LOGE("connect socket failure, errno %d\n", errno);
        unlink(ctrl->local.sun_path);
        return nullptr;
    }
    const int flags = fcntl(ctrl->s, F_GETFL);
    if (flags < 0 || fcntl(ctrl->s, F_SETFL, flags | O_NONBLOCK) != 0) {
        LOGE("fcntl failure, errno %d\n", errno);
        unlink(ctrl->local.sun_path);
        return nullptr;
    }
    return ctrl.release();
}

void wpa_ctrl_close(wpa_ctrl* ctrl) {
    if (ctrl == nullptr) {
        return;
    }
    unlink(ctrl->local.sun_path);
    CtrlDeleter()(ctrl);
}

int wpa_ctrl_request(wpa_ctrl* ctrl, const char* cmd, size_t cmd_len, char* reply, size_t* reply_len,
                     wpa_msg_cb_fp msg_cb) {
    if (ctrl == nullptr || cmd == nullptr || reply == nullptr || reply_len == nullptr || *reply_len == 0) {
        return -1;
    }
    for (int tries = 0; send(ctrl->s, cmd, cmd_len, MSG_NOSIGNAL) < 0; ++tries) {
        if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EBUSY) || tries >= kSendRetries) {
            return -1;
        }
        os_sleep(1, 0);
    }
    const size_t size = *reply_len;
    for (;;) {
        pollfd pfd{ctrl->s, POLLIN, 0};
        const int ready = poll(&pfd, 1, kReplyWaitMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ready;
        }
        if (ready == 0) {
            return -2;
        }
        const ssize_t res = recv(ctrl->s, reply, size, MSG_TRUNC);
        if (res < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return static_cast<int>(res);
        }
        auto got = static_cast<size_t>(res);
        if (got > 0 && reply[0] == '<') {
            if (msg_cb != nullptr) {
                got = got < size ? got : size - 1;
                reply[got] = '\0';
                msg_cb(reply, got);
            }
            continue;
        }
        if (got > size) {
            return -7;  // cut: an answer we cannot trust
        }
        *reply_len = got;
        return 0;
    }
}

namespace {

int attachRequest(wpa_ctrl* ctrl, const char* cmd) {
    char buf[10];
    size_t len = sizeof(buf);
    const int ret = wpa_ctrl_request(ctrl, cmd, strlen(cmd), buf, &len, nullptr);
    if (ret < 0) {
        return ret;
    }
    return len == 3 && memcmp(buf, "OK\n", 3) == 0 ? 0 : -1;
}

}  // namespace

int wpa_ctrl_attach(wpa_ctrl* ctrl) {
    return attachRequest(ctrl, "ATTACH");
}
int wpa_ctrl_detach(wpa_ctrl* ctrl) {
    return attachRequest(ctrl, "DETACH");
}

int wpa_ctrl_recv(wpa_ctrl* ctrl, char* reply, size_t* reply_len) {
    if (ctrl == nullptr || reply == nullptr || reply_len == nullptr) {
        return -1;
    }
    const ssize_t res = recv(ctrl->s, reply, *reply_len, MSG_TRUNC | MSG_DONTWAIT);
    if (res < 0) {
        return -1;
    }
    if (static_cast<size_t>(res) > *reply_len) {
        return -7;
    }
    *reply_len = static_cast<size_t>(res);
    return 0;
}

int wpa_ctrl_pending(wpa_ctrl* ctrl) {
    if (ctrl == nullptr) {
        return 0;
    }
    pollfd pfd{ctrl->s, POLLIN, 0};
    return poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN) != 0 ? 1 : 0;
}

int wpa_ctrl_get_fd(wpa_ctrl* ctrl) {
    return ctrl != nullptr ? ctrl->s : -1;
}

}  // namespace zor
