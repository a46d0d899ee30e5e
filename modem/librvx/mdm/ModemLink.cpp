// The modem driver: one stream connection to the modem, a reader thread that dispatches its frames, and
// the modem's NV cache, which the modem shares as a memory descriptor in its first frame.
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/FileIo.h"
#include "rvx/rvx_adapter.h"
#include "rvx/rvx_mdm.h"

uint8_t* g_js_ram_modem_nvram_cache_base_addr = nullptr;
uint32_t g_js_flash_nvram_data_size = rvx::kFlashUserDataSize;

namespace {

using namespace std::chrono_literals;
using rvx::FrameHeader;
using rvx::FrameType;

constexpr auto kConnectPatience = 10s;
constexpr const char* kVersion = "RVX_MDM 1.0";

struct Pending {
    bool done = false;
    std::string reply;
};

std::mutex gSendMutex;  // one frame at a time on the socket
std::mutex gStateMutex;
std::condition_variable gReplyCv;
std::map<uint32_t, Pending*> gPending;
uint32_t gNextTag = 1;
std::array<rvx::PhoneHandler, 2> gHandlers{};
int gFd = -1;
std::atomic<bool> gLinkUp{false};
std::atomic<bool> gException{false};
std::thread gReader;

int connectOnce(const std::string& name) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    socklen_t len;
    if (!name.empty() && name[0] == '@') {
        const size_t n = std::min(name.size() - 1, sizeof(addr.sun_path) - 1);
        memcpy(addr.sun_path + 1, name.data() + 1, n);
        len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    } else {
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", name.c_str());
        len = sizeof(addr);
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool readExact(int fd, void* buf, size_t len) {
    auto* p = static_cast<uint8_t*>(buf);
    while (len > 0) {
        const ssize_t n = recv(fd, p, len, 0);
        if (n > 0) {
            p += n;
            len -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

/// The first frame: Hello with the cache descriptor attached.
bool receiveHello(int fd) {
    FrameHeader h{};
    std::array<char, CMSG_SPACE(sizeof(int))> control{};
    iovec iov{&h, sizeof(h)};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    if (recvmsg(fd, &msg, MSG_WAITALL | MSG_CMSG_CLOEXEC) != static_cast<ssize_t>(sizeof(h)) ||
        h.type != FrameType::Hello) {
        return false;
    }
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    if (c == nullptr || c->cmsg_type != SCM_RIGHTS) {
        return false;
    }
    int memFd;
    memcpy(&memFd, CMSG_DATA(c), sizeof(int));
    void* base = mmap(nullptr, rvx::kCacheSize, PROT_READ | PROT_WRITE, MAP_SHARED, memFd, 0);
    close(memFd);
    if (base == MAP_FAILED) {
        return false;
    }
    if (g_js_ram_modem_nvram_cache_base_addr != nullptr) {
        munmap(g_js_ram_modem_nvram_cache_base_addr, rvx::kCacheSize);
    }
    g_js_ram_modem_nvram_cache_base_addr = static_cast<uint8_t*>(base);
    gException = h.flag != 0;
    return true;
}

void dispatch(const FrameHeader& h, std::vector<uint8_t>& payload) {
    switch (h.type) {
        case FrameType::Reply: {
            std::lock_guard lock(gStateMutex);
            auto it = gPending.find(h.tag);
            if (it != gPending.end()) {
                it->second->reply.assign(payload.begin(), payload.end());
                it->second->done = true;
                gReplyCv.notify_all();
            }
            break;
        }
        case FrameType::Downlink:
        case FrameType::Flag:
        case FrameType::Urc: {
            rvx::PhoneHandler handler{};
            {
                std::lock_guard lock(gStateMutex);
                if (h.phone < gHandlers.size()) {
                    handler = gHandlers[h.phone];
                }
            }
            if (h.type == FrameType::Urc) {
                if (handler.urc != nullptr) {
                    payload.push_back(0);
                    handler.urc(handler.ctx, reinterpret_cast<const char*>(payload.data()),
                                static_cast<uint32_t>(payload.size() - 1));
                }
            } else if (handler.downlink != nullptr) {
                handler.downlink(handler.ctx, h.channel, h.type == FrameType::Flag ? nullptr : payload.data(),
                                 static_cast<uint32_t>(payload.size()), h.type == FrameType::Flag ? h.flag : 0);
            }
            break;
        }
        case FrameType::Status:
            gException = h.flag != 0;
            break;
        default:
            break;
    }
}

void readerLoop(int fd) {
    std::vector<uint8_t> payload;
    for (;;) {
        FrameHeader h{};
        if (!readExact(fd, &h, sizeof(h)) || h.length > rvx::kMaxFramePayload) {
            break;
        }
        payload.resize(h.length);
        if (h.length > 0 && !readExact(fd, payload.data(), h.length)) {
            break;
        }
        dispatch(h, payload);
    }
    tp_os_str_printf(TP_MOD_AT_MODEM, TP_LOG_ERROR, "[AT-MODEM][FLOW]: modem link lost\n");
    gLinkUp = false;
    std::lock_guard lock(gStateMutex);
    gReplyCv.notify_all();
}

}  // namespace

int at_modem_open() {
    if (gFd >= 0) {
        return 0;
    }
    const std::string name = tp_man_comm_get_device();
    const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
    int fd = -1;
    // The modem may still be starting; it is given a few seconds.
    while ((fd = connectOnce(name)) < 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    if (fd < 0 || !receiveHello(fd)) {
        tp_os_str_printf(TP_MOD_AT_MODEM, TP_LOG_ERROR, "[AT-MODEM][FLOW]: cannot reach the modem at %s\n",
                         name.c_str());
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    gFd = fd;
    gLinkUp = true;
    return 0;
}

int at_modem_start() {
    if (gFd < 0) {
        return -1;
    }
    if (!gReader.joinable()) {
        gReader = std::thread(readerLoop, gFd);
        gReader.detach();  // the link lives as long as the process
    }
    return 0;
}

int at_modem_get_version(char* buf, size_t size) {
    if (buf == nullptr || size == 0) {
        return -1;
    }
    snprintf(buf, size, "%s", kVersion);
    return 0;
}

int at_modem_query_status(int* status) {
    if (status == nullptr || !gLinkUp) {
        return -1;
    }
    *status = gException ? 0 : 1;
    return 0;
}

int at_modem_handle_exception() {
    tp_os_str_printf(TP_MOD_AT_MODEM, TP_LOG_FLOW, "[AT-MODEM][FLOW]: at_modem_handle_exception enter!\n");
    gException = false;
    return rvx::mdm_send(FrameType::Reset, 0, 0, 0, nullptr, 0);
}

int at_modem_get_nvram_cache_base_addr() {
    return g_js_ram_modem_nvram_cache_base_addr != nullptr ? 0 : -1;
}

int tp_mdm_init() {
    return gLinkUp ? 0 : -1;
}

int tp_man_interface_usim_voltage_control(uint8_t first, uint8_t second) {
    tp_os_str_printf(TP_MOD_AT_MODEM, TP_LOG_FLOW, "[AT-MODEM][FLOW]: usim voltage control %u,%u\n", first, second);
    return 0;
}

int ata_user_init(const char* path) {
    if (path == nullptr || access(path, R_OK) != 0) {
        tp_os_str_printf(TP_MOD_GEN, TP_LOG_FLOW, "[GEN][FLOW]: no user library %s\n", path ? path : "");
        return -1;
    }
    return dlopen(path, RTLD_LAZY) != nullptr ? 0 : -1;
}

namespace rvx {

void mdm_set_phone_handler(uint8_t phone, const PhoneHandler& handler) {
    std::lock_guard lock(gStateMutex);
    if (phone < gHandlers.size()) {
        gHandlers[phone] = handler;
    }
}

void mdm_clear_phone_handler(uint8_t phone) {
    mdm_set_phone_handler(phone, PhoneHandler{});
}

int mdm_send(FrameType type, uint8_t phone, uint8_t channel, uint8_t flag, const void* data, uint32_t len) {
    return mdm_send_tagged(type, phone, channel, flag, 0, data, len);
}

int mdm_send_tagged(FrameType type, uint8_t phone, uint8_t channel, uint8_t flag, uint32_t tag, const void* data,
                    uint32_t len) {
    if (!gLinkUp || len > kMaxFramePayload) {
        return -1;
    }
    FrameHeader h{len, type, phone, channel, tag, flag, {}};
    std::lock_guard lock(gSendMutex);
    if (common::writeAll(gFd, std::span(reinterpret_cast<const uint8_t*>(&h), sizeof(h))) != 0) {
        return -1;
    }
    if (len > 0 && common::writeAll(gFd, std::span(static_cast<const uint8_t*>(data), len)) != 0) {
        return -1;
    }
    return 0;
}

int mdm_command(uint8_t phone, uint8_t channel, const char* cmd, uint32_t len, char* reply, uint32_t size,
                uint32_t timeout_ms) {
    Pending pending;
    uint32_t tag;
    {
        std::lock_guard lock(gStateMutex);
        tag = gNextTag++;
        if (gNextTag == 0) {
            gNextTag = 1;
        }
        gPending[tag] = &pending;
    }
    int result = -1;
    if (mdm_send_tagged(FrameType::Command, phone, channel, 0, tag, cmd, len) == 0) {
        std::unique_lock lock(gStateMutex);
        gReplyCv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return pending.done || !gLinkUp; });
        if (pending.done) {
            result = static_cast<int>(std::min<size_t>(pending.reply.size(), size > 0 ? size - 1 : 0));
            if (reply != nullptr && size > 0) {
                memcpy(reply, pending.reply.data(), static_cast<size_t>(result));
                reply[result] = '\0';
            }
        }
    }
    std::lock_guard lock(gStateMutex);
    gPending.erase(tag);
    return result;
}

}  // namespace rvx
