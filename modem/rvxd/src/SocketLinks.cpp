// Two rvxd processes joined by local stream sockets: "rvxd" carries AT traffic and data as COMs,
// "rvxd_ext" carries exception notices. The server listens on both; the client connects to both.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "ComTable.h"
#include "Extensions.h"
#include "Log.h"
#include "Telephony.h"
#include "common/ThreadName.h"
#include "rvx/rvx_adapter.h"

namespace rvxd {

namespace {

using namespace std::chrono_literals;

constexpr int kSlots = 10;
constexpr uint8_t kClosePdu[] = {0xFE, 0x8F, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00};
constexpr int kRoleServer = 1;
constexpr int kRoleClient = 2;
constexpr int kSocketReadLen = 3100;

struct Slot {
    uint32_t comId = 0;
    char name[32] = {};
    int fd = -1;
};

std::mutex gMutex;
std::array<Slot, kSlots> gMain;
std::array<Slot, kSlots> gExt;

socklen_t abstractAddress(const char* name, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    const size_t n = strlen(name);
    memcpy(addr.sun_path + 1, name, n);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

int listenOn(const char* name, const char* who) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    const socklen_t len = abstractAddress(name, addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        RVX_ERR(TP_MOD_ATIEXT, "[ATIEXT][FLOW]%s Failed to get socket '%s'errno %d - %s\n", who, name, errno,
                strerror(errno));
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    if (listen(fd, 10) != 0) {
        RVX_ERR(TP_MOD_ATIEXT, "[ATIEXT][FLOW]%s Failed to listen on control socket '%d': errno %d - %s\n", who, fd,
                errno, strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

int connectTo(const char* name) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    const socklen_t len = abstractAddress(name, addr);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
        return fd;
    }
    if (fd >= 0) {
        close(fd);
    }
    return -1;
}

// ---- socket COM driver ----
int socketOpen(const char* name, int* err) {
    *err = 0;
    if (cfg_get_rvx_socket_type() == kRoleServer) {
        std::lock_guard lock(gMutex);
        for (const Slot& s : gMain) {
            if (s.fd >= 0 && strcasecmp(s.name, name) == 0) {
                return s.fd;
            }
        }
        // No connection of that name: the open fails (descriptor 0 is standard input, not a socket).
        *err = -1;
        return -1;
    }
    int fd;
    while ((fd = connectTo("rvxd")) < 0) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]Failed to get socket 'rvxd'\n");
        std::this_thread::sleep_for(10ms);
    }
    {
        std::lock_guard lock(gMutex);
        for (Slot& s : gMain) {
            if (strcmp(s.name, name) == 0) {
                s.fd = fd;
            }
        }
    }
    std::this_thread::sleep_for(2000ms);
    return fd;
}

int socketRead(int fd, uint8_t* buf, int offset, int count, int) {
    const ssize_t n = recv(fd, buf + offset, static_cast<size_t>(std::min(count, 3000)), 0);
    if (n > 0) {
        return static_cast<int>(n);
    }
    if (n < 0 && errno == EINTR) {
        return 0;
    }
    RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]atiext_acm_read_socket read_len<=0 errno %d--%s", errno, strerror(errno));
    return -11;
}

int socketWrite(int fd, const uint8_t* data, int offset, int len) {
    const ssize_t n = send(fd, data + offset, static_cast<size_t>(len), MSG_NOSIGNAL);
    return n < 0 ? 0 : static_cast<int>(n);
}

int socketClose(int fd) {
    if (close(fd) != 0) {
        RVX_ERR(TP_MOD_ATIEXT, "[ATIEXT][FLOW]atiext_acm_close_socket error %d--%s", errno, strerror(errno));
    }
    std::lock_guard lock(gMutex);
    for (Slot& s : gMain) {
        if (s.fd == fd) {
            s = Slot{};
            return 0;
        }
    }
    RVX_LOG(TP_MOD_GEN, "[GEN][FLOW]: tp_socket_reset_socket_info socket_fd error\n");
    return -1;
}

uint32_t registerSocketCom(const char* name) {
    atiext_com_desc_st desc{};
    snprintf(desc.name, sizeof(desc.name), "%s", name);
    desc.open = socketOpen;
    desc.close = socketClose;
    desc.read = socketRead;
    desc.write = socketWrite;
    desc.read_len = kSocketReadLen;
    return tp_atiext_register_com(&desc);
}

/// Reads an ext connection; a "^DEXCPTINFO" in it raises the exception report on phone 0.
void extReader(int fd, int slot, const char* who) {
    char buf[101];
    for (;;) {
        const ssize_t n = recv(fd, buf, 100, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]%s read error %d--%s\n", who, errno, strerror(errno));
            break;
        }
        buf[n] = '\0';
        if (memmem(buf, static_cast<size_t>(n), "^DEXCPTINFO", 11) != nullptr) {
            RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]%s get DEXCPTINFO\n", who);
            tp_atiext_send_urc("\r\n^DEXCPTINFO: 0,5\r\n", 0);
        }
    }
    std::lock_guard lock(gMutex);
    if (gExt[static_cast<size_t>(slot)].fd == fd) {
        close(fd);
        gExt[static_cast<size_t>(slot)] = Slot{};
    }
}

void serverEntry() {
    common::nameThisThread("rvx_socket_server");
    const int listenFd = listenOn("rvxd", "socket_server_entry");
    if (listenFd < 0) {
        return;
    }
    for (;;) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) {
                continue;
            }
            RVX_ERR(TP_MOD_ATIEXT, "[ATIEXT][FLOW]socket_server_entry Error on accept() errno:%d - %s\n", errno,
                    strerror(errno));
            return;
        }
        int slot = -1;
        char name[32];
        {
            std::lock_guard lock(gMutex);
            for (int i = 0; i < kSlots && slot < 0; ++i) {
                if (gMain[static_cast<size_t>(i)].comId == 0 && gMain[static_cast<size_t>(i)].fd < 0) {
                    slot = i;
                }
            }
            if (slot < 0) {
                // The table is full: the eleventh connection is refused rather than overrunning it.
                close(fd);
                continue;
            }
            snprintf(name, sizeof(name), "socket%d", slot + 1);
            Slot& s = gMain[static_cast<size_t>(slot)];
            s.fd = fd;
            snprintf(s.name, sizeof(s.name), "%s", name);
        }
        const uint32_t comId = registerSocketCom(name);
        {
            std::lock_guard lock(gMutex);
            gMain[static_cast<size_t>(slot)].comId = comId;
        }
        RVX_LOG(TP_MOD_GEN, "[GEN][FLOW]: socket_server_entry socket_comid = %u!\n", comId);
        if (comId == 0 || tp_atiext_open_com(comId, 0) != 0) {
            std::lock_guard lock(gMutex);
            close(fd);
            gMain[static_cast<size_t>(slot)] = Slot{};
        }
    }
}

void serverExtEntry() {
    common::nameThisThread("rvx_socket_server_ext");
    const int listenFd = listenOn("rvxd_ext", "socket_server_ext_entry");
    if (listenFd < 0) {
        return;
    }
    for (;;) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) {
                continue;
            }
            RVX_ERR(TP_MOD_ATIEXT, "[ATIEXT][FLOW] socket_server_ext_entry Error on accept() errno:%d - %s\n", errno,
                    strerror(errno));
            return;
        }
        int slot = -1;
        {
            std::lock_guard lock(gMutex);
            for (int i = 0; i < kSlots && slot < 0; ++i) {
                if (gExt[static_cast<size_t>(i)].fd < 0) {
                    slot = i;
                }
            }
            if (slot < 0) {
                close(fd);
                continue;
            }
            gExt[static_cast<size_t>(slot)].fd = fd;
            snprintf(gExt[static_cast<size_t>(slot)].name, sizeof(gExt[0].name), "socket-ext%d", slot + 1);
        }
        std::thread([fd, slot] {
            common::nameThisThread("rvx_socket_server_ext_read");
            extReader(fd, slot, "socket_server_ext_read_entry");
        }).detach();
    }
}

void clientExtEntry() {
    common::nameThisThread("rvx_socket_client_ext");
    int fd;
    while ((fd = connectTo("rvxd_ext")) < 0) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]socket_client_ext_entry Failed to get socket 'rvxd_ext'\n");
        std::this_thread::sleep_for(10ms);
    }
    {
        std::lock_guard lock(gMutex);
        gExt[0].fd = fd;
    }
    extReader(fd, 0, "socket_client_ext_entry");
}

}  // namespace

void tp_socket_init_by_role() {
    const int role = cfg_get_rvx_socket_type();
    if (role == kRoleServer) {
        std::thread(serverEntry).detach();
        std::thread(serverExtEntry).detach();
    } else if (role == kRoleClient) {
        uint32_t comId;
        {
            std::lock_guard lock(gMutex);
            snprintf(gMain[0].name, sizeof(gMain[0].name), "socket-data");
        }
        comId = registerSocketCom("socket-data");
        {
            std::lock_guard lock(gMutex);
            gMain[0].comId = comId;
        }
        RVX_LOG(TP_MOD_GEN, "[GEN][FLOW]: socket_comid = %u!\n", comId);
        if (comId != 0) {
            tp_atiext_open_com(comId, 0);
        }
        std::thread(clientExtEntry).detach();
    }
}

void tp_socket_first_use(int slot) {
    uint8_t channel = 0;
    if (acm_get_channel_id(slot, 0, &channel) != 0) {
        return;
    }
    int phone = 0;
    tp_atiext_get_current_phone_id(channel, &phone);
    tpm_tel_ati_chl_open(phone, channel);
    char cmd[64];
    const std::string& name = atiext_com(slot).name;
    if (cfg_get_rvx_socket_type() == kRoleServer) {
        snprintf(cmd, sizeof(cmd), "AT^DSCR=%s,1\r", name.size() > 6 ? name.c_str() + 6 : "");
    } else {
        snprintf(cmd, sizeof(cmd), "AT^DSCR=1,1\r");
    }
    char reply[50];
    tpm_tel_ati_sync_cmd_send_on_spec_channel(phone, channel, cmd, static_cast<uint32_t>(strlen(cmd)), 110000, reply,
                                              sizeof(reply));
    std::this_thread::sleep_for(10ms);
}

void tp_socket_peer_closed(int slot) {
    RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: socket link disconnect !\n");
    uint8_t channel = 0;
    if (acm_get_channel_id(slot, 0, &channel) == 0) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]:socket link disconnect channel_id=%d!\n", channel);
        if (tp_atiext_get_channel_stat(channel) == CHANNEL_DATA) {
            int phone = 0;
            tp_atiext_get_current_phone_id(channel, &phone);
            tpm_tel_ati_data_send(phone, channel, kClosePdu, sizeof(kClosePdu), 0);
            RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]:send pdu to close channel!\n");
        }
    }
    if (cfg_get_rvx_socket_type() == kRoleClient) {
        tp_atiext_send_urc("\r\n^DEXCPTINFO: 0,5\r\n", 0);
    }
    std::this_thread::sleep_for(20ms);
    const uint32_t comId = atiext_com(slot).id;
    tp_comm_channel_post_msg(0, 10854, &comId, sizeof(comId));
    std::this_thread::sleep_for(20ms);
}

int tp_socket_send_close_channel_info() {
    if (cfg_get_rvx_socket_type() != kRoleClient) {
        return 0;
    }
    // The connections are shut down here and closed once, by their readers: a reader that sees the end
    // closes its COM (main) or its descriptor (ext).
    std::lock_guard lock(gMutex);
    for (Slot& s : gMain) {
        if (s.fd >= 0) {
            send(s.fd, kClosePdu, sizeof(kClosePdu), MSG_NOSIGNAL);
            shutdown(s.fd, SHUT_RDWR);
        }
    }
    for (Slot& s : gExt) {
        if (s.fd >= 0) {
            shutdown(s.fd, SHUT_RDWR);
        }
    }
    return 0;
}

}  // namespace rvxd
