#pragma once
// What the modules of the AT interface extension share: COMs, channels and their queues, the handler
// tables and the plug-in registry. Each module's own state stays in its file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rvxd {

inline constexpr int kChannelCount = 80;
inline constexpr int kComSlots = 100;
inline constexpr uint8_t kNoComSlot = 255;
inline constexpr size_t kMaxAtLine = 3072;

enum ChannelStat : uint8_t { CHANNEL_COMMAND = 0, CHANNEL_DATA = 1, CHANNEL_BLOCKED = 2 };
enum QueueMask : int { QUEUE_UPLINK = 1, QUEUE_MODEM = 2, QUEUE_LOCAL = 4 };
enum ComStatus : uint8_t { ATIEXT_COM_CLOSE = 0, ATIEXT_COM_OPEN = 1, ATIEXT_COM_OPENING = 2, ATIEXT_COM_LOST = 3 };

/// Driver of a COM: four callbacks and the read length.
struct atiext_com_desc_st {
    char name[32];
    int (*open)(const char* name, int* err);
    int (*close)(int handle);
    /// Bytes read into buffer + offset, 0 for none, -10 link lost, -11 peer closed.
    int (*read)(int handle, uint8_t* buffer, int offset, int count, int wait_ms);
    /// Bytes written.
    int (*write)(int handle, const uint8_t* data, int offset, int length);
    int read_len;
};

// ---- COM and channel manager ----
int tp_atiext_init();
uint32_t tp_atiext_register_com(const atiext_com_desc_st* desc);
int tp_atiext_unregister_com(uint32_t com_id);
int tp_atiext_open_com(uint32_t com_id, int mux);
int tp_atiext_close_com(uint32_t com_id);
int tp_atiext_acm_open_modem();
int tp_atiext_get_com_index_by_com_id(uint32_t com_id, int* slot);
int acm_get_channel_id(int com_slot, uint8_t link, uint8_t* channel_id);
int atiext_channel_close(uint8_t channel_id);
void dt_amux_set_current_channel_id(uint8_t channel_id);
int dt_amux_get_current_channel_id(uint8_t* channel_id);
int tp_atiext_get_current_phone_id(uint8_t channel_id, int* phone);
int tp_atiext_set_phone_id(uint8_t channel_id, int phone);
int tp_atiext_get_urc_flag(uint8_t channel_id, int* flag);
int tp_atiext_set_urc_flag(uint8_t channel_id, int flag);
uint8_t tp_atiext_get_channel_stat(uint8_t channel_id);
/// Registers the pty and bridge drivers for a name; 0, or -1 for a name of neither kind.
int acm_register_nvram_configed_com(const char* name, atiext_com_desc_st* desc);
/// Name of the COM that carries a channel ("" when none).
std::string tp_atiext_channel_com_name(uint8_t channel_id);

/// Messages of the queue "ATIEXT", handled one at a time, in order, on the thread "ATIEXT". Nothing in this system
/// posts one yet.
enum AtiextMsgId : uint32_t {
    MSG_ATIEXT_SEND_URC = 1,                ///< `text` as an unsolicited result to the channels of `phone`
    MSG_ATIEXT_COMM_CONFIG = 2,             ///< after 1 s, the line settings of the first multiplexer's device
    MSG_ATIEXT_BACKUP_PLUS_DISTRIBUTE = 3,  ///< `channel`: deliver the '+' characters held back
    MSG_ATIEXT_CHANNEL_CALLBACK = 4,        ///< `channel`: call the channel's registered callback
};
struct AtiextMsg {
    uint32_t id = 0;
    int phone = 0;
    std::string text;
    int baud = 0, bits = 0, parity = 0, stop = 0;
    uint8_t channel = 0;
};
/// Queues a message for the thread "ATIEXT". False while ATIEXT is not ready and when the queue holds 50.
bool tp_atiext_post_msg(AtiextMsg msg);

// ---- data path ----
int tp_atiext_add_buffer_node_to_at_queue(uint8_t channel_id, int mask, std::string buffer);
int tp_atiext_add_buffer_node_to_at_queue_ex(uint8_t channel_id, int mask, uint8_t flag, uint8_t kind,
                                             std::string buffer);
void tp_atiext_free_all_node_in_queue(uint8_t channel_id, int mask);
int atiext_acm_downlink_cb(uint8_t channel_id, uint8_t* buffer, uint16_t len, uint8_t flag);
int tp_atiext_send_urc(const char* text, int phone);
/// Distributes bytes read from a COM to its channel (uplink).
int atiext_distribute_uplink(uint8_t channel_id, const uint8_t* data, size_t len);
/// Drains the channel queues of a COM to it; the flush thread's work for one wake-up.
void atiext_flush_com(int com_slot);
/// Writes text to the channel's COM, formatted by the terminal settings.
int atiext_write_to_com(uint8_t channel_id, std::string_view text);

// ---- interpreter and handler tables ----
/// A handler fills `rsp` and returns 0 handled, 1 not handled, -1 error (still handled).
using atiext_handler_fp = int (*)(std::string& rsp, const char* param);
struct atiext_at_cmd_st {
    const char* name;
    atiext_handler_fp set;
    atiext_handler_fp read;
    atiext_handler_fp test;
};
int dt_at_cmd_line_process(const char* line, size_t len, uint8_t channel_id);
int dt_at_handle_ext_cmd(std::string& cmd, std::vector<std::string>& responses, uint8_t channel_id);
int sc_atiext_find_and_excute_at_cmd(std::string& cmd, std::vector<std::string>& responses, uint8_t channel_id,
                                     const atiext_at_cmd_st* table);
int tp_atiext_register_ext_at_cmd(const atiext_at_cmd_st* table, int phone);
int tp_atiext_unregister_ext_at_cmd(int slot, int phone);
const atiext_at_cmd_st* atiext_builtin_table();

// ---- plug-in registry ----
struct atiext_hls_state_st {
    uint32_t phone;
    uint32_t word;
    uint32_t state;
};
struct atiext_aep_st {
    uint8_t state;  ///< 0 free, 1 registered, 2 loaded
    char name[40];
    int (*init)(int phone);
    int (*release)(int phone);
    int (*config_hls)(const atiext_hls_state_st* state);
    int (*unsol_command)(int phone, const char* text, uint16_t* len, uint8_t flag);
    int (*distribute_data)(uint8_t channel_id, const char* data, uint16_t* len, char* reply, uint16_t* reply_len,
                           uint8_t flag);
};
int tp_atiext_register_aep(const atiext_aep_st* entry, int phone);
int tp_atiext_load_aep(const char* name, int phone);
int tp_atiext_load_all_aep();
int tp_atiext_config_hls(const atiext_hls_state_st* state);
int atiext_handle_aep_unsolited_com(int phone, const char* text, uint16_t* len, uint8_t flag);
int atiext_handle_aep_distribute_data(uint8_t channel_id, const char* data, uint16_t* len, uint8_t flag);
void atiext_aep_registry_reset();
bool tp_atiext_ready();
int dt_extend_at_cmd_init();
int plugin_user_init();

// ---- error replies (Part of the parameter library, with this process's CMEE) ----
int sc_atiext_cme_error(std::string& rsp, long code);
int return_specified_string(std::string& rsp, std::string_view text);

}  // namespace rvxd
