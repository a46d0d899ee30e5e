#include "WifiAccessPoint.h"

#include <sys/epoll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "WpaCtrl.h"
#include "common/FileIo.h"
#include "common/Program.h"
#include "common/UniqueFd.h"
#include "cutils/properties.h"
#include "runtime/Log.h"

namespace zor {

struct ap_ctx_t {
    common::UniqueFd epfd;
    std::thread task;
    std::mutex event_cb_mutex;
    uint8_t connect_status = 0;  // 1 while a station is connected
    wifi_event_cb_fp event_cb = nullptr;
    void* event_cb_ctx = nullptr;
    wpa_ctrl* conn_ctrl = nullptr;
    char buf[1024] = {};
    std::atomic<bool> finished{false};
};

namespace {

constexpr int kLoopWaitMs = 10;
constexpr int kSocketPollMs = 100;
/// How long the daemon may take to open its control socket.
constexpr int kSocketWaitMs = 30 * 1000;
constexpr unsigned kMaxValueLen = 110;
constexpr unsigned kMaxLineLen = HOSTAPD_CONF_LEN;
constexpr size_t kSetLineLen = 64;  // "key=value" and its terminator

void control(const char* verb, const char* service) {
    if (property_set(verb, service) != 0) {
        LOGW("%s %s failed\n", verb, service);
    }
}

void logClock(const char* format) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    LOGD("%s %d, %d\n", format, static_cast<int>(now.tv_sec), static_cast<int>(now.tv_nsec));
}

void handle_conn_ctrl(ap_ctx_t* ctx, uint32_t events) {
    if ((events & (EPOLLERR | EPOLLHUP)) != 0) {
        LOGE("ap error event\n");
        // Nothing more will come on it; watching it would only spin the loop.
        epoll_ctl(ctx->epfd.get(), EPOLL_CTL_DEL, ctx->conn_ctrl->s, nullptr);
        return;
    }
    for (;;) {
        size_t len = sizeof(ctx->buf) - 1;
        const int ret = wpa_ctrl_recv(ctx->conn_ctrl, ctx->buf, &len);
        if (ret == -7) {
            LOGE("ap message too long, dropped\n");
            continue;
        }
        if (ret != 0) {
            return;
        }
        ctx->buf[len] = '\0';
        const std::string_view msg(ctx->buf, len);
        bool report = false;
        if (msg.find("AP-STA-CONNECTED ") != std::string_view::npos && ctx->connect_status == 0) {
            ctx->connect_status = 1;
            report = true;
        } else if (msg.find("AP-STA-DISCONNECTED ") != std::string_view::npos && ctx->connect_status == 1) {
            ctx->connect_status = 0;
            report = true;
        }
        if (report) {
            const wifi_event_t event{WIFI_EVENT_CONNECT_STATE, ctx->connect_status == 1, 0, 0};
            const std::lock_guard lock(ctx->event_cb_mutex);
            ctx->event_cb(&event, ctx->event_cb_ctx);
        }
    }
}

void ap_epoll(ap_ctx_t* ctx) {
    epoll_event ready[2];
    while (!ctx->finished) {
        const int n = epoll_wait(ctx->epfd.get(), ready, 2, kLoopWaitMs);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            LOGE("epoll return error:%d! This should never happen!!!\n", errno);
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (ready[i].data.ptr != ctx) {
                LOGE("Illegal data! %p,%p\n", static_cast<void*>(ctx), ready[i].data.ptr);
                continue;
            }
            handle_conn_ctrl(ctx, ready[i].events);
        }
    }
}

bool addConnection(ap_ctx_t* ctx) {
    ctx->conn_ctrl = wpa_ctrl_open(HOSTAPD_CTRL_SOCKET, HOSTAPD_CTRL_DIR);
    if (ctx->conn_ctrl == nullptr) {
        LOGE("wpa open failure\n");
        return false;
    }
    if (wpa_ctrl_attach(ctx->conn_ctrl) != 0) {
        LOGW("%s failure\n", "wpa_ctrl_attach");
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = ctx;
    if (epoll_ctl(ctx->epfd.get(), EPOLL_CTL_ADD, ctx->conn_ctrl->s, &ev) != 0) {
        LOGE("%s,epoll control add fd error.\n", HOSTAPD_CTRL_SOCKET);
        return false;
    }
    LOGV("%s success\n", "add_hostapd_conn_ctrl");
    return true;
}

std::string_view keyOf(std::string_view line) {
    const size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view() : line.substr(0, eq);
}

bool fitsLine(const char* key, const char* value) {
    if (value == nullptr) {
        return false;
    }
    const size_t len = strlen(value);
    if (strlen(key) + 1 + len + 1 > kSetLineLen || len > kMaxValueLen) {
        return false;
    }
    for (size_t i = 0; i < len; ++i) {
        if (static_cast<unsigned char>(value[i]) < 0x20 || value[i] == 0x7f) {
            return false;
        }
    }
    return true;
}

int setKey(const char* key, const char* value) {
    if (!fitsLine(key, value)) {
        LOGE("invalid %s value\n", key);
        return -2;
    }
    return ap_settings_write(AP_SETTINGS_FILE, key, value);
}

}  // namespace

int ap_settings_read(const char* file, const char* key, char* value, unsigned size) {
    std::string content;
    if (common::readFile(file, content) != 0) {
        return -1;
    }
    std::string_view rest = content;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.size() > kMaxLineLen || keyOf(line) != key) {
            continue;
        }
        std::string_view found = line.substr(strlen(key) + 1);
        if (!found.empty() && found.back() == '\r') {
            found.remove_suffix(1);
        }
        if (found.size() > kMaxValueLen || found.size() >= size) {
            return -2;
        }
        memset(value, 0, size);
        memcpy(value, found.data(), found.size());
        return 0;
    }
    return -1;
}

int ap_settings_write(const char* file, const char* key, const char* value) {
    std::string content;
    struct stat st {};
    if (common::readFile(file, content) != 0 || stat(file, &st) != 0) {
        return -1;
    }
    const std::string entry = std::string(key) + "=" + value + "\n";
    std::string out;
    bool written = false;
    std::string_view rest = content;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (keyOf(line) == key) {
            if (!written) {
                out += entry;
                written = true;
            }
            continue;
        }
        out.append(line).push_back('\n');
    }
    if (!written) {
        out += entry;
    }
    return common::replaceFile(file, out, st.st_mode & 07777) == 0 ? 0 : -1;
}

int hostapd_get_channel(char* out) {
    return out != nullptr && ap_settings_read(AP_SETTINGS_FILE, "wifi_ch", out, HOSTAPD_CONF_LEN) == 0 ? 0 : -1;
}

int hostapd_set_channel(const char* text) {
    return setKey("wifi_ch", text);
}
int hostapd_set_bandwidth(const char* text) {
    return setKey("bandwidth", text);
}
int hostapd_set_datarate(const char* text) {
    return setKey("datarate", text);
}

int hostapd_get_channel_status(channel_status* out) {
    if (out == nullptr) {
        return -1;
    }
    channel_status status{};
    if (ap_settings_read(AP_SETTINGS_FILE, "ch_list", status.supported_channel, sizeof(status.supported_channel)) !=
            0 ||
        ap_settings_read(AP_SETTINGS_FILE, "wifi_ch", status.current_channel, sizeof(status.current_channel)) != 0) {
        return -1;
    }
    *out = status;
    return 0;
}

ap_ctx_t* hostapd_init(wifi_event_cb_fp event_cb, void* ctx) {
    if (event_cb == nullptr) {
        LOGE("Invalid parameters\n");
        return nullptr;
    }
    if (access(HOSTAPD_CONF_FILE, F_OK) != 0) {
        logClock("time");
        const int status = common::runProgram({"sh", AP_CONFIG_SCRIPT});
        logClock("finish time");
        if (status != 0) {
            LOGW("%s ended with %d\n", AP_CONFIG_SCRIPT, status);
        }
    }
    control("ctl.start", "dnsmasq");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    control("ctl.start", "hostapd");
    std::this_thread::sleep_for(std::chrono::seconds(1));

    auto apctx = std::make_unique<ap_ctx_t>();
    apctx->epfd.reset(epoll_create1(EPOLL_CLOEXEC));
    if (!apctx->epfd) {
        LOGE("epoll create failed. err: %s\n", strerror(errno));
        return nullptr;
    }
    apctx->event_cb = event_cb;
    apctx->event_cb_ctx = ctx;

    int waited = 0;
    while (access(HOSTAPD_CTRL_SOCKET, F_OK) != 0) {
        LOGD("%s is NOT exist!\n", HOSTAPD_CTRL_SOCKET);
        if (waited >= kSocketWaitMs) {
            LOGE("can't add ap conn ctrl\n");
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kSocketPollMs));
        waited += kSocketPollMs;
    }
    if (!addConnection(apctx.get())) {
        wpa_ctrl_close(apctx->conn_ctrl);
        LOGE("can't add ap conn ctrl\n");
        return nullptr;
    }
    ap_ctx_t* raw = apctx.get();
    raw->task = std::thread(ap_epoll, raw);
    return apctx.release();
}

void hostapd_deinit(ap_ctx_t* ctx) {
    if (ctx == nullptr) {
        return;
    }
    ctx->finished = true;
    ctx->task.join();
    control("ctl.stop", "hostapd");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    control("ctl.stop", "dnsmasq");
    wpa_ctrl_close(ctx->conn_ctrl);
    delete ctx;
}

}  // namespace zor
