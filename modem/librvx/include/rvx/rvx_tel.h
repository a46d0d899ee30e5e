#pragma once
// The request records and entry points of a telephony component (librvx_TEL for phone 0, librvx_TEL1
// for phone 1). Records hold pointers and use the native layout.

#include <cstdint>

struct tel_acc_node {
    uint32_t value;
    tel_acc_node* next;
};

using tel_msg_post_fp = int (*)(uint32_t msg_id, void* msg, uint32_t len);
using tel_downlink_fp = int (*)(uint8_t channel_id, uint8_t* buffer, uint16_t len, uint8_t flag);

struct tel_req_head {
    int32_t phone_id;
    uint16_t seq;
    uint8_t pad[2];
};

struct tel_init_req_st {
    tel_req_head head;
    tel_acc_node* acc_list;
    uint32_t pri_flag;
    tel_msg_post_fp msg_post;
};
struct tel_release_req_st {
    tel_req_head head;
    uint32_t value;
};
struct tel_state_req_st {
    tel_req_head head;
};
struct tel_state_rsp_st {
    uint32_t word0;
    uint32_t word1;
    uint32_t state;  ///< 2 = ready
};
struct tel_ati_chl_req_st {
    tel_req_head head;
    uint8_t channel_id;
};
struct tel_ati_cb_req_st {
    tel_req_head head;
    tel_downlink_fp callback;
};
struct tel_ati_sync_req_st {
    tel_req_head head;
    const char* cmd;
    uint32_t cmd_len;
    uint32_t timeout_ms;
};
struct tel_ati_sync_chl_req_st {
    tel_req_head head;
    uint8_t channel_id;
    uint8_t pad[3];
    const char* cmd;
    uint32_t cmd_len;
    uint32_t timeout_ms;
};
struct tel_ati_data_req_st {
    tel_req_head head;
    uint8_t channel_id;
    uint8_t pad[3];
    const uint8_t* data;
    uint16_t len;
    uint8_t flag;
};
struct tel_ati_rsp_st {
    uint32_t word0;
    uint32_t word1;
    char* buffer;
    uint32_t size;
};

/// Inter-task message ids that the components post.
inline constexpr uint32_t TPM_TPH_TELEPHONY_STATE_IND = 10952;
inline constexpr uint32_t TPM_TPH_URC_IND = 10953;
inline constexpr uint32_t TPM_TEL_COMMN_CEER_INFO_IND = 10954;

extern "C" {
int tel_init(tel_init_req_st* req);
int tel_release(tel_release_req_st* req);
int tel_state_query(tel_state_req_st* req, tel_state_rsp_st* rsp);
int tel_ati_chl_open(tel_ati_chl_req_st* req);
int tel_ati_chl_close(tel_ati_chl_req_st* req);
int tel_ati_cb_reg(tel_ati_cb_req_st* req);
/// Positive on success (the modem's reply is in rsp->buffer).
int tel_ati_sync_cmd_send(tel_ati_sync_req_st* req, tel_ati_rsp_st* rsp);
int tel_ati_sync_cmd_send_on_spec_channel(tel_ati_sync_chl_req_st* req, tel_ati_rsp_st* rsp);
int tel_ati_data_send(tel_ati_data_req_st* req);
}
