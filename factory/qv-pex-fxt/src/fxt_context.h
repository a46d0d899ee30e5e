#pragma once
// The daemon's one global context: its threads, ports, buffers and the two handler tables, plus the
// process-wide state beside it. Which thread touches what:
//   - PC set-up: the PC loop (requests and their handlers, m_rx_buf, m_tx_buf, m_pc_req_buf), the modem
//     loop (m_modem_buf), the USB monitor; both loops write to the PC, each block in one call.
//   - APP set-up: the APP loop alone (m_rx_buf, m_tx_buf and the AT buffers).
// The descriptors are atomics because a loop may reopen a port that the other loop writes to.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "fxt_msg.h"
#include "qv_pex_pub/pub_pty.h"

/// A request handler: builds its answer in `answer` and sends it itself. 0 sent; -104 not handled
/// here (pass the request on); any other value failed, and the dispatcher sends the error answer.
using fxt_handle_func = int (*)(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);

inline constexpr int FXT_HANDLER_COUNT = 255;

struct handle_context_st {
    pthread_t m_app_thread;
    pthread_t m_pc_thread;
    pthread_t m_modem_thread;
    pthread_t m_usb_thread;
    pub_pty_st m_pty;
    std::atomic<int> m_fd_pc;
    std::atomic<int> m_fd_at;
    std::atomic<int> m_fd_modem;
    fxt_buffer_st m_rx_buf;
    fxt_buffer_st m_tx_buf;
    fxt_buffer_st m_modem_buf;
    fxt_buffer_st m_at_data_buf;
    fxt_buffer_st m_at_cmd_buf;
    fxt_buffer_st m_at_rsp_buf;
    fxt_buffer_st m_at_read_buf;
    fxt_buffer_st m_pc_req_buf;
    fxt_handle_func m_handle_pc_func_a[FXT_HANDLER_COUNT];
    fxt_handle_func m_handle_app_func_a[FXT_HANDLER_COUNT];
    int m_run_mode;
};

extern handle_context_st g_ctx;

/// Factory modes: PC frames (fxt1), the APP (fxt3), PC AT lines (fxt4).
enum fxt_mode : int { FXT_MODE_1 = 1, FXT_MODE_3 = 3, FXT_MODE_4 = 4 };

extern std::atomic<int> g_usb_activate;
extern std::atomic<int> g_cur_fxt_mode;
/// 1 when the AT channel did not open: handlers that need the modem answer -111.
extern std::atomic<int> fxt_no_cp;

/// Clears the context: no threads, every descriptor closed (-1), empty buffers and tables.
void fxt_context_reset();

/// Registers a handler for a peer (1 the PC table, any other source the APP table). 0, or -101 for an
/// id above 254.
int fxt_handle_reg_handle_func(uint8_t source, int id, fxt_handle_func handler);

// Answer senders. Each clears the buffer after a successful send.
int fxt_handle_send_rsp(uint8_t source, fxt_buffer_st* buffer);
int fxt_handle_send_rsp_ok(uint8_t source, fxt_buffer_st* buffer, uint8_t answer_id);
int fxt_handle_send_rsp_err(uint8_t source, fxt_buffer_st* buffer, uint8_t answer_id, int code);
/// An answer of one integer atom, then the result 0 (atom 1).
int fxt_handle_send_rsp_value(uint8_t source, fxt_buffer_st* buffer, uint8_t answer_id, uint8_t atom_id, int32_t value);
int fxt_handle_send_pre_rsp_for_pc(uint8_t source, fxt_buffer_st* buffer);
/// Frames the message for the PC when the source is the PC, then sends it.
int fxt_handle_send_msg(uint8_t source, fxt_buffer_st* buffer);
/// Writes a text answer (no frame) to the PC.
int fxt_handle_send_text(const char* text);

/// Checks a handler's arguments as every handler does: -101 (logged) for an invalid source, a missing
/// or empty request or a missing answer buffer, else 0.
int fxt_check_handler_args(const char* func, uint8_t source, const fxt_buffer_st* request, const fxt_buffer_st* answer);
#define FXT_CHECK_ARGS(source, request, answer)                                           \
    do {                                                                                  \
        const int fxt_check_ = fxt_check_handler_args(__func__, source, request, answer); \
        if (fxt_check_ != 0) {                                                            \
            return fxt_check_;                                                            \
        }                                                                                 \
    } while (0)

/// The request's bytes as a message (bounded by what arrived).
inline std::span<const uint8_t> fxt_req(const fxt_buffer_st* request) {
    return fxt_msg_view(*request);
}

/// Sleeps for `ms` milliseconds, continuing after signals.
void fxt_sleep_ms(long ms);
