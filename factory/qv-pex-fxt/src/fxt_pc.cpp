#include "fxt_pc.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "common/FileIo.h"
#include "fxt_cfg.h"
#include "fxt_daemon.h"
#include "fxt_device.h"
#include "fxt_files.h"
#include "fxt_local_at.h"
#include "fxt_log.h"
#include "fxt_usb.h"
#include "qv_pex_pub/pub_util.h"

namespace {

constexpr long kPortTries = 60;
constexpr long kPortIntervalMs = 1000;
constexpr char kLockedAt[] = "AT;^DLKS=1\r";
constexpr size_t kIdentityMax = 20;

/// An IMEI or serial number sent to the modem, saved once the modem accepts it. The PC loop captures
/// it and the modem loop settles it.
struct PendingIdentity {
    std::mutex lock;
    int type = FXT_TREAT_NONE;
    char imei[kIdentityMax + 1] = {};
    char sn[kIdentityMax + 1] = {};
    uint8_t channel = 0;
};
PendingIdentity gPending;

std::string_view rxText() {
    const auto* p = reinterpret_cast<const char*>(g_ctx.m_rx_buf.m_buf_a);
    return {p, strnlen(p, g_ctx.m_rx_buf.m_buf_len)};
}

bool startsWithAtCr(const uint8_t* p) {
    return (p[0] == 'A' || p[0] == 'a') && (p[1] == 'T' || p[1] == 't') && p[2] == '\r';
}

bool isPortS(const char* path) {
    return strncmp(path, "/dev/ttyS", 9) == 0;
}

void capture(const char* prefix, char* out, int type) {
    char param[kIdentityMax + 1] = {};
    size_t n = 0;
    const int ret = handle_fxt_get_at_para(prefix, param, &n);
    FXT_LOG("getted parameter:%s. prefix:%s; rtn:%d.", param, prefix, ret);
    // A test form ("=?") asks what the modem takes: it writes nothing, and leaves a pending value alone.
    if (ret != 0 || strcmp(param, "?") == 0) {
        return;
    }
    std::lock_guard<std::mutex> guard(gPending.lock);
    memset(out, 0, kIdentityMax + 1);
    memcpy(out, param, n);
    gPending.type = type;
}

/// Remembers an IMEI or serial number that this request writes to the modem.
void handle_fxt_imei_and_sn(uint8_t id) {
    FXT_LOG("handle_fxt_imei_and_sn--->req_id_en:%d.", id);
    if (id != 0 && id != 5 && id != 87 && id != 232 && id != 0xFF) {
        return;
    }
    const std::string_view text = rxText();
    if (text.find("AT^DCGSNW=") != std::string_view::npos) {
        FXT_LOG("received at command in fxt4:%.*s", static_cast<int>(text.size()), text.data());
        capture("AT^DCGSNW=", gPending.imei, FXT_TREAT_IMEI);
    } else if (text.find("AT^DMSN=") != std::string_view::npos) {
        FXT_LOG("received at command in fxt4:%.*s", static_cast<int>(text.size()), text.data());
        capture("AT^DMSN=", gPending.sn, FXT_TREAT_SN);
    } else if (text.find("AT^DMPCHN=") != std::string_view::npos) {
        char param[kIdentityMax + 1] = {};
        size_t n = 0;
        if (handle_fxt_get_at_para("AT^DMPCHN=", param, &n) == 0) {
            std::lock_guard<std::mutex> guard(gPending.lock);
            gPending.channel = static_cast<uint8_t>(atoi(param));
        }
    } else {
        const auto msg = fxt_msg_view(g_ctx.m_pc_req_buf);
        std::lock_guard<std::mutex> guard(gPending.lock);
        if (id == 87) {
            fxt_msg_get_string(msg, 38, gPending.sn, sizeof(gPending.sn));
            FXT_LOG("getted write-board command in fxt1: board:%s;", gPending.sn);
            gPending.type = FXT_TREAT_SN;
        } else if (id == 232) {
            gPending.channel = static_cast<uint8_t>(fxt_msg_get_int(msg, 159));
            FXT_LOG("getted switch-channel command in fxt1: channel:%d;", gPending.channel);
        } else if (id == 5) {
            fxt_msg_get_string(msg, 21, gPending.imei, sizeof(gPending.imei));
            FXT_LOG("getted write-imei command in fxt1: imei:%s;", gPending.imei);
            gPending.type = FXT_TREAT_IMEI;
        }
    }
}

/// Saves the pending value of `type` in its identity file (channel 0 or 1); called with gPending.lock held.
/// 0 (an empty value writes nothing), -100 the write failed, -101 not an identity type.
int handle_fxt_imei_and_sn_save_file(int type) {
    if (type != FXT_TREAT_IMEI && type != FXT_TREAT_SN) {
        return FXT_ERR_INVALID;
    }
    const bool imei = type == FXT_TREAT_IMEI;
    const char* name = imei ? "imei" : "sn";
    const char* value = imei ? gPending.imei : gPending.sn;
    const char* path = imei ? (gPending.channel == 1 ? "/fxt/imei-2.txt" : "/fxt/imei.txt")
                            : (gPending.channel == 1 ? "/fxt/sn-2.txt" : "/fxt/sn.txt");
    FXT_LOG("save %s to file. channel:%d; content:%s;", name, gPending.channel, value);
    if (*value == '\0') {
        return FXT_OK;
    }
    if (fxt_write_pcba_sn(value, path) != 0) {
        FXT_LOG("write %s error.", name);
        return FXT_ERR_FORMAT;
    }
    FXT_LOG("Writed %s to file success.", name);
    return FXT_OK;
}

/// Settles a pending identity write by what the modem answered: OK (or answer 6 or 88 with result 0)
/// saves it, an error result drops it, anything else leaves it pending.
void handle_fxt_imei_and_sn_rsp(std::span<const uint8_t> data) {
    std::lock_guard<std::mutex> guard(gPending.lock);
    FXT_LOG("g_cur_treat_cmd_type:%d;", gPending.type);
    if (gPending.type != FXT_TREAT_IMEI && gPending.type != FXT_TREAT_SN) {
        return;
    }
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    bool save = false;
    bool drop = false;
    if (text.find("\r\nOK\r\n") != std::string_view::npos) {
        save = true;
    } else if (text.find("\r\nERROR\r\n") != std::string_view::npos ||
               text.find("\r\n+CME ERROR") != std::string_view::npos ||
               text.find("\r\n+CMS ERROR") != std::string_view::npos) {
        drop = true;
    } else {
        static thread_local fxt_buffer_st copy;
        memset(&copy, 0, sizeof(copy));
        memcpy(copy.m_buf_a, data.data(), data.size());
        copy.m_buf_len = static_cast<uint32_t>(data.size());
        if (fxt_convert_pc_2_app(&copy) == 0) {
            const auto msg = fxt_msg_view(copy);
            const uint8_t id = fxt_msg_get_cmd(msg);
            if (id == 6 || id == 88) {
                const int err = fxt_msg_get_int(msg, 1);
                FXT_LOG("getted error-code from modem: err-code:%d;", err);
                save = err == 0;
                drop = err != 0;
            }
        }
    }
    if (save) {
        handle_fxt_imei_and_sn_save_file(gPending.type);
    }
    if (save || drop) {
        gPending.type = FXT_TREAT_NONE;
    }
}

/// Writes the request to the modem port; a port lost under us (EIO, EBADF) is reopened and written again. A
/// modem that no longer reads holds the write only until the shutdown begins.
int passToModem(std::span<const uint8_t> bytes) {
    int ret = common::writeAll(g_ctx.m_fd_modem, bytes, &fxt_stopping());
    if (ret == -EIO || ret == -EBADF) {
        FXT_LOG("write error 1, errno[%d]", -ret);
        const int reopened = fxt_open_modem_port();
        fxt_sleep_ms(20);
        if (reopened != 0) {
            return reopened;
        }
        ret = common::writeAll(g_ctx.m_fd_modem, bytes, &fxt_stopping());
    }
    if (ret != 0) {
        FXT_LOG("write error 2, errno[%d]", -ret);
        fxt_sleep_ms(20);
        return FXT_ERR_FORMAT;
    }
    FXT_LOG("%s: (data_len = %d) -- %s", "write to modem: ", static_cast<int>(bytes.size()),
            fxt_hex_for_log(bytes).c_str());
    return FXT_OK;
}

}  // namespace

void fxt_pending_identity_reset() {
    std::lock_guard<std::mutex> guard(gPending.lock);
    gPending.type = FXT_TREAT_NONE;
    memset(gPending.imei, 0, sizeof(gPending.imei));
    memset(gPending.sn, 0, sizeof(gPending.sn));
    gPending.channel = 0;
}

int handle_fxt_get_at_para(const char* prefix, char* out, size_t* length) {
    if (prefix == nullptr || out == nullptr || length == nullptr || g_ctx.m_rx_buf.m_buf_len == 0) {
        return FXT_ERR_INVALID;
    }
    *length = 0;
    out[0] = '\0';
    const std::string_view text = rxText();
    const size_t at = text.find(prefix);
    if (at == std::string_view::npos) {
        FXT_LOG("at cmd[%.*s] do not include (%s).", static_cast<int>(text.size()), text.data(), prefix);
        return FXT_ERR_FORMAT;
    }
    const size_t cr = text.find('\r');
    if (cr != std::string_view::npos && cr < at) {
        return FXT_OK;  // the line ended before the command: no parameter
    }
    size_t begin = at + strlen(prefix);
    while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) {
        ++begin;
    }
    const size_t end = std::min(cr == std::string_view::npos ? text.size() : cr, begin + kIdentityMax);
    const size_t n = end > begin ? end - begin : 0;
    memcpy(out, text.data() + begin, n);
    out[n] = '\0';
    *length = n;
    return FXT_OK;
}

int fxt_open_modem_port() {
    int fd = -1;
    const int ret = pub_util_try_to_open_device(&fd, g_fxt_cfg.m_tty_modem_a, O_RDWR | O_NOCTTY | O_CLOEXEC, kPortTries,
                                                kPortIntervalMs);
    FXT_LOG("pub_util_try_to_open_device, handle_context_st.m_fd_modem  = %d, fxt_cfg_st.m_tty_modem_a = %s\n", fd,
            g_fxt_cfg.m_tty_modem_a);
    if (ret != 0) {
        return ret;
    }
    if (isPortS(g_fxt_cfg.m_tty_modem_a)) {
        pub_util_set_serial_dev_attr(fd, g_fxt_cfg.m_modem_uart_fxt_baudrate);
    }
    // A reopened port takes the old descriptor's number, so that the modem loop, which may be reading the
    // old one right now, goes on with the new port instead of a closed (or reused) number.
    const int old = g_ctx.m_fd_modem;
    if (old >= 0 && dup3(fd, old, O_CLOEXEC) == old) {
        close(fd);
        return FXT_OK;
    }
    g_ctx.m_fd_modem = fd;
    return FXT_OK;
}

int handle_fxt_pc_req() {
    FXT_ENTER();
    g_ctx.m_pc_req_buf = g_ctx.m_rx_buf;
    uint8_t id = 0xFF;
    int result = FXT_ERR_NOT_HANDLED;
    if (fxt_convert_pc_2_app(&g_ctx.m_pc_req_buf) == 0) {
        id = fxt_msg_get_cmd(fxt_msg_view(g_ctx.m_pc_req_buf));
        FXT_LOG("receive command id: %d(0x%02X) - %s", id, id, fxt_cmd_name(id));
        if (g_cur_fxt_mode.exchange(FXT_MODE_1) != FXT_MODE_1) {
            FXT_LOG("mark to enter fxt1");
        }
        const fxt_handle_func handler = id < FXT_HANDLER_COUNT ? g_ctx.m_handle_pc_func_a[id] : nullptr;
        if (handler != nullptr) {
            // The version and station-result requests leave the pre-response to their handler or the modem.
            if (id != 45 && id != 91) {
                fxt_handle_send_pre_rsp_for_pc(FXT_SRC_PC, &g_ctx.m_tx_buf);
            }
            result = handler(FXT_SRC_PC, &g_ctx.m_pc_req_buf, &g_ctx.m_tx_buf);
        }
    }
    if (result == FXT_ERR_NOT_HANDLED) {
        FXT_LOG("handle_context_st.m_handle_pc_func_a[%d] =%p", id,
                id < FXT_HANDLER_COUNT ? reinterpret_cast<void*>(g_ctx.m_handle_pc_func_a[id]) : nullptr);
    }
    handle_fxt_imei_and_sn(id);
    if (result == FXT_ERR_NOT_HANDLED) {
        FXT_LOG("%s()", "handle_fxt_pc_req_at");
        const std::string text(rxText());
        result = handle_fxt_pc_req_at(text.c_str());
        if (result == FXT_ERR_NOT_HANDLED) {
            result = passToModem({g_ctx.m_rx_buf.m_buf_a, g_ctx.m_rx_buf.m_buf_len});
        }
    }
    if (result == 0) {
        return FXT_OK;
    }
    if (fxt_stopping()) {
        return result;  // a write that the stop ended: the PC is told nothing more
    }
    return fxt_handle_send_rsp_err(FXT_SRC_PC, &g_ctx.m_tx_buf, fxt_rsp_id(id), FXT_RESULT_DISPATCH_ERROR);
}

void* fxt_handle_read_pc_loop(void*) {
    FXT_LOG("%s()", "fxt_handle_read_pc_loop");
    pub_util_install_thread_signal();
    fxt_buffer_st& rx = g_ctx.m_rx_buf;
    memset(&rx, 0, sizeof(rx));
    memset(&g_ctx.m_tx_buf, 0, sizeof(g_ctx.m_tx_buf));
    while (g_ctx.m_fd_pc >= 0 && g_ctx.m_fd_modem >= 0) {
        FXT_LOG("read_pc_loop, read ready, m_fd_pc=%d", g_ctx.m_fd_pc.load());
        const ssize_t n = read(g_ctx.m_fd_pc, rx.m_buf_a + rx.m_buf_len, FXT_BUF_SIZE - 1 - rx.m_buf_len);
        if (pub_util_thread_stop_requested()) {
            return nullptr;  // shutdown is under way on another thread
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            FXT_SYSCALL_ERR("read");
            break;
        }
        if (n == 0) {
            FXT_WARN("pc read empty data");
            fxt_sleep_ms(100);
            continue;
        }
        rx.m_buf_len += static_cast<uint32_t>(n);
        FXT_LOG("%s: (data_len = %d) -- %s", "handle PC req data: ", static_cast<int>(rx.m_buf_len),
                fxt_hex_for_log({rx.m_buf_a, rx.m_buf_len}).c_str());
        if (g_usb_activate != 0) {
            fxt_usb_on_pc_read();
        }
        const bool shortAt = rx.m_buf_len >= 3 && rx.m_buf_len <= 5 && startsWithAtCr(rx.m_buf_a);
        if (shortAt && isPortS(g_fxt_cfg.m_tty_modem_a)) {
            pub_util_set_serial_dev_attr(g_ctx.m_fd_modem, g_fxt_cfg.m_modem_uart_at_baudrate);
        }
        if (rx.m_buf_len >= 3 && startsWithAtCr(rx.m_buf_a) &&
            (shortAt || (rx.m_buf_len >= 7 && startsWithAtCr(rx.m_buf_a + 4)))) {
            // The PC tool's bare "AT" asks for the modem's factory lock to be taken along.
            memset(&rx, 0, sizeof(rx));
            memcpy(rx.m_buf_a, kLockedAt, sizeof(kLockedAt) - 1);
            rx.m_buf_len = sizeof(kLockedAt) - 1;
            if (g_cur_fxt_mode.exchange(FXT_MODE_4) != FXT_MODE_4) {
                FXT_LOG("mark to enter fxt4");
                const int ret = fxt_usb_charge_ctrl(1);
                FXT_LOG("call fxt_usb_charge_ctrl for fxt4. return:%d, current fxt mode:%d.", ret,
                        g_cur_fxt_mode.load());
            }
        }
        if (handle_fxt_pc_req() != 0) {
            if (pub_util_thread_stop_requested()) {
                return nullptr;
            }
            break;
        }
        memset(&rx, 0, sizeof(rx));
    }
    // The shutdown closes the ports once both loops have stopped: the other one still uses them.
    fxt_exit(0);
}

void* fxt_handle_read_modem_loop(void*) {
    FXT_LOG("%s()", "fxt_handle_read_modem_loop");
    pub_util_install_thread_signal();
    fxt_buffer_st& buf = g_ctx.m_modem_buf;
    memset(&buf, 0, sizeof(buf));
    while (g_ctx.m_fd_pc >= 0 && g_ctx.m_fd_modem >= 0) {
        FXT_LOG("read_modem_loop, read ready, m_fd_modem=%d", g_ctx.m_fd_modem.load());
        const ssize_t n = read(g_ctx.m_fd_modem, buf.m_buf_a + buf.m_buf_len, FXT_BUF_SIZE - 1 - buf.m_buf_len);
        if (pub_util_thread_stop_requested()) {
            return nullptr;
        }
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            FXT_WARN("modem read empty data");
            fxt_sleep_ms(100);
            continue;
        }
        buf.m_buf_len += static_cast<uint32_t>(n);
        const std::span<const uint8_t> data(buf.m_buf_a, buf.m_buf_len);
        FXT_LOG("%s: (data_len = %d) -- %s", "receive Modem data: ", static_cast<int>(buf.m_buf_len),
                fxt_hex_for_log(data).c_str());
        handle_fxt_imei_and_sn_rsp(data);
        const int ret = common::writeAll(g_ctx.m_fd_pc, data, &fxt_stopping());
        FXT_LOG("write to pc, m_buf_len=%d, write_len=%d", static_cast<int>(buf.m_buf_len),
                ret == 0 ? static_cast<int>(buf.m_buf_len) : ret);
        if (ret != 0) {
            FXT_LOG("write error, errno[%d]", -ret);
            if (pub_util_thread_stop_requested()) {
                return nullptr;
            }
            break;
        }
        memset(&buf, 0, sizeof(buf));
        if (g_usb_activate != 0) {
            fxt_usb_on_modem_read();
        }
    }
    // The shutdown closes the ports once both loops have stopped: the other one still uses them.
    fxt_exit(0);
}
