// The AT pty manager: each port is a raw pty whose slave is published under the port's name.
//
// A pty master reports a hang-up for as long as no client holds the slave, which would turn every read
// into a busy loop. So while no client is known, the manager holds the slave open itself: reads then
// block. The first bytes from a client end that state, and the client's close is seen as a hang-up again.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "qv_pex_pub/pub_pty.h"
#include "rvx/rvx_adapter.h"

namespace {

constexpr int kWriteWaitMs = 2000;

struct Port {
    pub_pty_st pty{};
    int heldSlave = -1;  ///< our own slave descriptor while no client is known
    std::mutex mutex;    ///< guards heldSlave against the writer
};

std::mutex gPortsMutex;
std::vector<std::unique_ptr<Port>> gPorts;

Port* portOf(int handle) {
    std::lock_guard lock(gPortsMutex);
    if (handle < 0 || static_cast<size_t>(handle) >= gPorts.size()) {
        return nullptr;
    }
    return gPorts[static_cast<size_t>(handle)].get();
}

void holdSlave(Port& port) {
    std::lock_guard lock(port.mutex);
    if (port.heldSlave >= 0) {
        return;
    }
    port.heldSlave = open(port.pty.m_pts_name_a, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (port.heldSlave >= 0) {
        // What the last client left unread is not the next client's. Only that direction: what a new
        // client has already typed is on its way to us and must stay.
        tcflush(port.heldSlave, TCIFLUSH);
    }
}

void releaseSlave(Port& port) {
    std::lock_guard lock(port.mutex);
    if (port.heldSlave >= 0) {
        close(port.heldSlave);
        port.heldSlave = -1;
    }
}

bool clientKnown(Port& port) {
    std::lock_guard lock(port.mutex);
    return port.heldSlave < 0;
}

}  // namespace

int tp_man_comm_pty_open(const char* name, int* err) {
    if (name == nullptr || err == nullptr) {
        if (err != nullptr) {
            *err = -1;
        }
        return -1;
    }
    auto port = std::make_unique<Port>();
    port->pty.m_ptm_fd = -1;
    snprintf(port->pty.m_pts_mapping_name_a, sizeof(port->pty.m_pts_mapping_name_a), "%s", name);
    port->pty.is_nonblock_mode = 1;
    const int ret = pub_pty_open(&port->pty);
    if (ret != 0) {
        *err = ret;
        return -1;
    }
    holdSlave(*port);
    std::lock_guard lock(gPortsMutex);
    for (size_t i = 0; i < gPorts.size(); ++i) {
        if (!gPorts[i]) {
            gPorts[i] = std::move(port);
            *err = 0;
            return static_cast<int>(i);
        }
    }
    gPorts.push_back(std::move(port));
    *err = 0;
    return static_cast<int>(gPorts.size() - 1);
}

int tp_man_comm_pty_close(int handle) {
    std::unique_ptr<Port> port;
    {
        std::lock_guard lock(gPortsMutex);
        if (handle < 0 || static_cast<size_t>(handle) >= gPorts.size() || !gPorts[static_cast<size_t>(handle)]) {
            return -1;
        }
        port = std::move(gPorts[static_cast<size_t>(handle)]);
    }
    releaseSlave(*port);
    return pub_pty_close(&port->pty) == 0 ? 0 : -1;
}

int tp_man_comm_pty_send(int handle, const void* data, size_t len) {
    Port* port = portOf(handle);
    if (port == nullptr) {
        return -1;
    }
    if (!clientKnown(*port)) {
        return static_cast<int>(len);  // nobody listens: the output is dropped, not queued for a stranger
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < len) {
        const ssize_t n = write(port->pty.m_ptm_fd, bytes + done, len - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            pollfd p{port->pty.m_ptm_fd, POLLOUT, 0};
            if (poll(&p, 1, kWriteWaitMs) > 0 && !(p.revents & (POLLERR | POLLHUP))) {
                continue;
            }
        }
        break;  // a client that stopped reading loses the rest
    }
    return static_cast<int>(done);
}

int tp_man_comm_pty_recv(int handle, void* buf, size_t size, int wait_ms) {
    Port* port = portOf(handle);
    if (port == nullptr) {
        return -1;
    }
    pollfd p{port->pty.m_ptm_fd, POLLIN, 0};
    const int ready = poll(&p, 1, wait_ms);
    if (ready <= 0) {
        return 0;
    }
    if (p.revents & POLLIN) {
        const ssize_t n = read(port->pty.m_ptm_fd, buf, size);
        if (n > 0) {
            if (!clientKnown(*port)) {
                releaseSlave(*port);  // a client wrote: from now on its close is what we see
            }
            return static_cast<int>(n);
        }
        if (n < 0 && errno != EIO) {
            return 0;
        }
    }
    if (p.revents & (POLLHUP | POLLERR | POLLIN)) {
        if (clientKnown(*port)) {
            holdSlave(*port);
            return TP_PTY_LINK_LOST;
        }
        // Hang-up although we hold the slave: should not happen; do not spin on it.
        poll(nullptr, 0, wait_ms);
    }
    return 0;
}

int pty_close_single_expand(char* scratch, const char* name) {
    if (name == nullptr) {
        return -1;
    }
    if (scratch != nullptr) {
        scratch[0] = '\0';
    }
    pub_pty_st record{};
    snprintf(record.m_pts_mapping_name_a, sizeof(record.m_pts_mapping_name_a), "%s", name);
    return pub_pty_delete_mapping(&record) == 0 ? 0 : -1;
}
