#pragma once
// The modem adapter: logging, configuration, the AT pty manager, files of the factory area and the
// inter-task message channel of the modem service. Callable from any thread.

#include <cstddef>
#include <cstdint>

// ---- log ----
/// Log modules and levels of tp_os_str_printf.
enum : int {
    TP_MOD_ATIEXT = 1,
    TP_MOD_GEN = 3,
    TP_MOD_NV = 4,
    TP_MOD_AEP = 5,
    TP_MOD_AT_MODEM = 8,
    TP_MOD_TPM = 9,
    TP_MOD_AMUX2 = 52,
    TP_MOD_AMUX = 53,
};
enum : int { TP_LOG_ERROR = 1, TP_LOG_WARN = 2, TP_LOG_FLOW = 8 };

void tp_os_log_init(int flags);
void tp_os_str_printf(int module, int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
/// Hex dump of `len` bytes under `label`.
void tp_os_buf_output_ext(int module, int level, const char* label, const void* data, size_t len);
/// Reports a broken internal invariant; the process goes on.
#define tp_os_assert(cond) ((cond) ? (void)0 : tp_os_assert_report(#cond, __FILE__, __LINE__))
void tp_os_assert_report(const char* text, const char* file, int line);

// ---- configuration ----
struct qv_rvx_cfg_entry {
    char name[32];
    int32_t mux;
    uint8_t reserved[4];
};
static_assert(sizeof(qv_rvx_cfg_entry) == 40);
struct qv_rvx_cfg_st {
    int32_t count;
    qv_rvx_cfg_entry pty[60];
};

/// Reads the adapter configuration ("" = /etc/rvxd/rvx_adapter.cfg). Keys: at_pty (repeated, "name" or
/// "name,mux"), modem_link. A missing file keeps the defaults (the ports /dev/TTYRVX01 to /dev/TTYRVX21).
int cfg_parse_init(const char* path);
const qv_rvx_cfg_st* cfg_get_rvx_pty_cfg();
/// Makes sure the NV folder exists. 0 or -1.
int cfg_do_nvram_copy();
void cfg_set_rvx_mode(int mode);
int cfg_get_rvx_mode();
void cfg_set_rvx_socket_type(int type);
int cfg_get_rvx_socket_type();
void cfg_set_rvx_socket_client_num(int num);
int cfg_get_rvx_socket_client_num();
void cfg_set_rvx_master_card(int card);
int cfg_get_rvx_master_card();
/// The modem link named by -d or the configuration.
void tp_man_comm_set_device(const char* name);
const char* tp_man_comm_get_device();

// ---- AT pty manager ----
/// Publishes a raw pty under `name`; returns a handle (>= 0) and *err 0, or *err non-zero.
int tp_man_comm_pty_open(const char* name, int* err);
int tp_man_comm_pty_close(int handle);
/// Bytes written (all of them), or -1.
int tp_man_comm_pty_send(int handle, const void* data, size_t len);
/// Bytes read (> 0), 0 after `wait_ms` without data, or TP_PTY_LINK_LOST once when the client closed the
/// port. Blocks (never spins) while no client has the port open.
int tp_man_comm_pty_recv(int handle, void* buf, size_t size, int wait_ms);
inline constexpr int TP_PTY_LINK_LOST = -10;
/// Drops the published name of a pty that an earlier run left behind. 0 or -1.
int pty_close_single_expand(char* scratch, const char* name);

// ---- factory files ----
/// Restores a file under /fxt/ from its back-up copy (the same name with ".bak"). 0 or -1.
int tp_os_fxt_file_recover(const char* path);

// ---- inter-task messages ----
using tp_comm_handler = void (*)(uint32_t msg_id, const void* data, uint32_t len);
void tp_comm_init(int flags);
/// One dispatcher thread per channel runs `handler` for each posted message, in order.
int tp_comm_channel_create(const char* name, tp_comm_handler handler, int flags);
int tp_comm_channel_reg_msg(const char* name, uint32_t msg_id);
/// Copies `data` and queues it to the channel that registered `msg_id`. 0 or -1.
int tp_comm_channel_post_msg(int flags, uint32_t msg_id, const void* data, uint32_t len);
