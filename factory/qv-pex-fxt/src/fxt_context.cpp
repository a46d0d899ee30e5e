#include "fxt_context.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "fxt_log.h"

handle_context_st g_ctx;
std::atomic<int> g_usb_activate{0};
std::atomic<int> g_cur_fxt_mode{FXT_MODE_1};
std::atomic<int> fxt_no_cp{0};

void fxt_context_reset() {
    g_ctx.m_app_thread = 0;
    g_ctx.m_pc_thread = 0;
    g_ctx.m_modem_thread = 0;
    g_ctx.m_usb_thread = 0;
    g_ctx.m_pty = {};
    g_ctx.m_pty.m_ptm_fd = -1;
    g_ctx.m_fd_pc = -1;
    g_ctx.m_fd_at = -1;
    g_ctx.m_fd_modem = -1;
    for (fxt_buffer_st* b : {&g_ctx.m_rx_buf, &g_ctx.m_tx_buf, &g_ctx.m_modem_buf, &g_ctx.m_at_data_buf,
                             &g_ctx.m_at_cmd_buf, &g_ctx.m_at_rsp_buf, &g_ctx.m_at_read_buf, &g_ctx.m_pc_req_buf}) {
        memset(b, 0, sizeof(*b));
    }
    for (int i = 0; i < FXT_HANDLER_COUNT; ++i) {
        g_ctx.m_handle_pc_func_a[i] = nullptr;
        g_ctx.m_handle_app_func_a[i] = nullptr;
    }
    g_ctx.m_run_mode = 0;
}

void fxt_sleep_ms(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int fxt_handle_reg_handle_func(uint8_t source, int id, fxt_handle_func handler) {
    if (id < 0 || id >= FXT_HANDLER_COUNT) {
        FXT_ERR(FXT_ERR_INVALID);
        return FXT_ERR_INVALID;
    }
    fxt_handle_func* table = source == FXT_SRC_PC ? g_ctx.m_handle_pc_func_a : g_ctx.m_handle_app_func_a;
    if (handler == nullptr) {
        FXT_WARN("clean the handle function of request id: %d", id);
    } else if (table[id] != nullptr) {
        FXT_WARN("re-register the handle function of request id: %d", id);
    }
    table[id] = handler;
    FXT_LOG("%s register command id: %d(0x%02x) - %s", source == FXT_SRC_PC ? "PC" : "APP", id, id,
            fxt_cmd_name(static_cast<uint8_t>(id)));
    return FXT_OK;
}

int fxt_handle_send_rsp(uint8_t source, fxt_buffer_st* buffer) {
    if (source == 0 || source == FXT_SRC_INVALID || buffer == nullptr) {
        FXT_ERR(FXT_ERR_INVALID);
        return FXT_ERR_INVALID;
    }
    if (buffer->m_buf_len == 0) {
        buffer->m_buf_len = fxt_msg_get_total_len(buffer->m_buf_a);
    }
    if (buffer->m_buf_len == 0 || buffer->m_buf_len > FXT_BUF_SIZE) {
        FXT_ERR(FXT_ERR_INVALID);
        return FXT_ERR_INVALID;
    }
    const int fd = source == FXT_SRC_PC ? g_ctx.m_fd_pc.load() : g_ctx.m_pty.m_ptm_fd;
    if (fd <= 0) {
        FXT_LOG("invalid fd");
        return FXT_ERR_FORMAT;
    }
    const ssize_t n = write(fd, buffer->m_buf_a, buffer->m_buf_len);
    if (n < 0) {
        FXT_SYSCALL_ERR("write");
        return FXT_ERR_SYSCALL;
    }
    if (static_cast<size_t>(n) != buffer->m_buf_len) {
        FXT_WARN("write not completed: to write(%d) != written(%d)", static_cast<int>(buffer->m_buf_len),
                 static_cast<int>(n));
        return FXT_ERR_INCOMPLETE;
    }
    FXT_LOG("%s: (data_len = %d) -- %s",
            source == FXT_SRC_PC ? "send PC rsp data: " : "send APP rsp data: ", static_cast<int>(buffer->m_buf_len),
            fxt_hex_for_log({buffer->m_buf_a, buffer->m_buf_len}).c_str());
    memset(buffer, 0, sizeof(*buffer));
    return FXT_OK;
}

int fxt_handle_send_msg(uint8_t source, fxt_buffer_st* buffer) {
    if (source == FXT_SRC_PC) {
        const int ret = fxt_convert_app_2_pc(buffer);
        if (ret != 0) {
            FXT_ERR(ret);
            return ret;
        }
    }
    return fxt_handle_send_rsp(source, buffer);
}

int fxt_handle_send_rsp_err(uint8_t source, fxt_buffer_st* buffer, uint8_t answer_id, int code) {
    if (source == 0 || source == FXT_SRC_INVALID || buffer == nullptr) {
        FXT_ERR(FXT_ERR_INVALID);
        return FXT_ERR_INVALID;
    }
    memset(buffer, 0, sizeof(*buffer));
    fxt_msg_init(buffer, answer_id);
    fxt_msg_add_int(buffer, 1, code);
    return fxt_handle_send_msg(source, buffer);
}

int fxt_handle_send_rsp_ok(uint8_t source, fxt_buffer_st* buffer, uint8_t answer_id) {
    return fxt_handle_send_rsp_err(source, buffer, answer_id, 0);
}

int fxt_handle_send_rsp_value(uint8_t source, fxt_buffer_st* buffer, uint8_t answer_id, uint8_t atom_id,
                              int32_t value) {
    fxt_msg_init(buffer, answer_id);
    fxt_msg_add_int(buffer, atom_id, value);
    fxt_msg_add_int(buffer, 1, 0);
    return fxt_handle_send_msg(source, buffer);
}

int fxt_handle_send_pre_rsp_for_pc(uint8_t source, fxt_buffer_st* buffer) {
    if (source != FXT_SRC_PC || buffer == nullptr) {
        FXT_ERR(FXT_ERR_INVALID);
        return FXT_ERR_INVALID;
    }
    memset(buffer, 0, sizeof(*buffer));
    memcpy(buffer->m_buf_a, fxt_pre_rsp, sizeof(fxt_pre_rsp));
    buffer->m_buf_len = sizeof(fxt_pre_rsp);
    return fxt_handle_send_rsp(source, buffer);
}

int fxt_handle_send_text(const char* text) {
    static thread_local fxt_buffer_st buffer;
    const size_t n = strlen(text);
    if (n == 0 || n > sizeof(buffer.m_buf_a)) {
        return FXT_ERR_INVALID;
    }
    memset(&buffer, 0, sizeof(buffer));
    memcpy(buffer.m_buf_a, text, n);
    buffer.m_buf_len = static_cast<uint32_t>(n);
    return fxt_handle_send_rsp(FXT_SRC_PC, &buffer);
}

int fxt_check_handler_args(const char* func, uint8_t source, const fxt_buffer_st* request,
                           const fxt_buffer_st* answer) {
    const bool badSource = source == FXT_SRC_INVALID || source == 0;
    const bool noRequest = request == nullptr || request->m_buf_len == 0;
    if (badSource || noRequest || answer == nullptr) {
        FXT_LOG("%s(): invalid parameter", func);
        FXT_ERR(FXT_ERR_INVALID);
        FXT_LOG("%d, %d, %d", badSource ? 1 : 0, noRequest ? 1 : 0, answer == nullptr ? 1 : 0);
        return FXT_ERR_INVALID;
    }
    return FXT_OK;
}
