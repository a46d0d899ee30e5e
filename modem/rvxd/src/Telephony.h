#pragma once
// Access to the telephony components, one per phone, loaded at run time from /system/lib. Every
// operation gets a sequence number; the components' messages become inter-task messages.

#include <cstdint>

#include "rvx/rvx_tel.h"

namespace rvxd {

struct tel_phone_cfg_st {
    uint8_t auto_power;
    uint8_t pri_flag;
    uint8_t acc_list_len;
    uint8_t acc_list[9];
};
static_assert(sizeof(tel_phone_cfg_st) == 12);

int tp_gen_get_phone_cfg_info(tel_phone_cfg_st* cfg, int phone);
int tpm_phone_start(tel_init_req_st* req);
int tpm_component_load(int phone);
int tpm_tel_init(tel_init_req_st* req);
int tpm_tel_release(tel_release_req_st* req);
int tpm_tel_state_query(tel_state_req_st* req, tel_state_rsp_st* rsp);
int tpm_tel_ati_chl_open(int phone, uint8_t channel_id);
int tpm_tel_ati_chl_close(int phone, uint8_t channel_id);
int tpm_tel_ati_cb_reg(int phone, tel_downlink_fp cb);
/// Positive sequence number on success.
int tpm_tel_ati_sync_cmd_send(int phone, const char* cmd, uint32_t len, uint32_t timeout_ms, char* reply,
                              uint32_t size);
int tpm_tel_ati_sync_cmd_send_on_spec_channel(int phone, uint8_t channel_id, const char* cmd, uint32_t len,
                                              uint32_t timeout_ms, char* reply, uint32_t size);
int tpm_tel_ati_data_send(int phone, uint8_t channel_id, const uint8_t* data, uint16_t len, uint8_t flag);

/// 0 when the modem answered, else -1.
int tpm_send_at_sync(const char* cmd, char* reply, uint32_t size, uint32_t timeout_ms, int phone);
int tpm_send_at_sync_on_channel(uint8_t channel_id, const char* cmd, char* reply, uint32_t size, uint32_t timeout_ms,
                                int phone);

int tpm_ph0_msg_post(uint32_t msg_id, void* msg, uint32_t len);
int tpm_ph1_msg_post(uint32_t msg_id, void* msg, uint32_t len);

/// Next operation sequence number (never 0); -27 before the first phone start.
int tpm_next_sequence();

}  // namespace rvxd
