#pragma once
// The modem driver: the link to the modem, its state, its shared NV cache, and the per-phone dispatch
// that the telephony components build on.

#include <cstddef>
#include <cstdint>

#include "rvx/mdm_link.h"

/// Base of the modem NV cache, set by at_modem_get_nvram_cache_base_addr; null before.
extern uint8_t* g_js_ram_modem_nvram_cache_base_addr;
/// Size of the flash user data area.
extern uint32_t g_js_flash_nvram_data_size;

/// Connects to the modem and maps its NV cache (waits a few seconds for the modem to appear). 0 or -1.
int at_modem_open();
/// Starts the link's reader thread. 0 or -1.
int at_modem_start();
int at_modem_get_version(char* buf, size_t size);
/// 0 with *status 0 while the modem reports an exception, 1 otherwise; -1 without a link.
int at_modem_query_status(int* status);
/// Asks the modem to recover from its exception.
int at_modem_handle_exception();
/// 0 once the cache base is set.
int at_modem_get_nvram_cache_base_addr();
/// 0 when the link is up.
int tp_mdm_init();
int tp_man_interface_usim_voltage_control(uint8_t first, uint8_t second);
/// Loads a user library; 0, or -1 when it cannot be loaded.
int ata_user_init(const char* path);

// ---- used by the telephony components ----
namespace rvx {

struct PhoneHandler {
    void (*downlink)(void* ctx, uint8_t channel, const uint8_t* data, uint32_t len, uint8_t flag);
    void (*urc)(void* ctx, const char* text, uint32_t len);
    void* ctx;
};
/// Registers where the link delivers the output of one phone; called from the link's reader thread.
void mdm_set_phone_handler(uint8_t phone, const PhoneHandler& handler);
void mdm_clear_phone_handler(uint8_t phone);
/// Sends one frame. 0 or -1.
int mdm_send(FrameType type, uint8_t phone, uint8_t channel, uint8_t flag, const void* data, uint32_t len);
int mdm_send_tagged(FrameType type, uint8_t phone, uint8_t channel, uint8_t flag, uint32_t tag, const void* data,
                    uint32_t len);
/// Sends a command and waits for its reply (at most timeout_ms). Returns the reply length copied into
/// `reply` (terminated, cut to size - 1), or -1 on a lost link or time-out.
int mdm_command(uint8_t phone, uint8_t channel, const char* cmd, uint32_t len, char* reply, uint32_t size,
                uint32_t timeout_ms);

}  // namespace rvx
