// A telephony component: the modem's AT channels of one phone, reached through the modem driver. Built
// twice, as librvx_TEL (phone 0) and librvx_TEL1 (phone 1); RVX_TEL_PHONE says which.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "rvx/rvx_adapter.h"
#include "rvx/rvx_mdm.h"
#include "rvx/rvx_tel.h"

#ifndef RVX_TEL_PHONE
#error "RVX_TEL_PHONE must be 0 or 1"
#endif

namespace {

constexpr uint8_t kPhone = RVX_TEL_PHONE;

std::mutex gMutex;
tel_msg_post_fp gPost = nullptr;
tel_downlink_fp gDownlink = nullptr;
std::atomic<uint32_t> gState{0};

void onDownlink(void*, uint8_t channel, const uint8_t* data, uint32_t len, uint8_t flag) {
    tel_downlink_fp cb;
    {
        std::lock_guard lock(gMutex);
        cb = gDownlink;
    }
    if (cb == nullptr) {
        return;
    }
    if (data == nullptr) {
        cb(channel, nullptr, 0, flag);
        return;
    }
    // The receiver copies what it keeps; a piece carries at most 16 bits of length.
    for (uint32_t off = 0; off < len;) {
        const uint32_t n = std::min<uint32_t>(len - off, 0xFFFF);
        cb(channel, const_cast<uint8_t*>(data + off), static_cast<uint16_t>(n), 0);
        off += n;
    }
}

void onUrc(void*, const char* text, uint32_t len) {
    tel_msg_post_fp post;
    {
        std::lock_guard lock(gMutex);
        post = gPost;
    }
    if (post == nullptr) {
        return;
    }
    // Message 10953: phone id, a reserved word, then the text with its terminator.
    const uint32_t size = 8 + len + 1;
    std::unique_ptr<uint8_t[]> msg(new uint8_t[size]());
    const uint32_t phone = kPhone;
    memcpy(&msg[0], &phone, 4);
    memcpy(&msg[8], text, len);
    post(TPM_TPH_URC_IND, msg.get(), size);
}

}  // namespace

extern "C" {

int tel_init(tel_init_req_st* req) {
    if (req == nullptr || req->head.phone_id != kPhone) {
        return -4;
    }
    {
        std::lock_guard lock(gMutex);
        gPost = req->msg_post;
    }
    rvx::mdm_set_phone_handler(kPhone, rvx::PhoneHandler{onDownlink, onUrc, nullptr});
    uint8_t acc[9] = {};
    uint32_t n = 0;
    for (const tel_acc_node* node = req->acc_list; node != nullptr && n < sizeof(acc); node = node->next) {
        acc[n++] = static_cast<uint8_t>(node->value);
    }
    if (rvx::mdm_send(rvx::FrameType::PhoneInit, kPhone, 0, static_cast<uint8_t>(req->pri_flag), acc, n) != 0) {
        return -1;
    }
    gState = 2;
    return 0;
}

int tel_release(tel_release_req_st* req) {
    if (req == nullptr) {
        return -4;
    }
    rvx::mdm_clear_phone_handler(kPhone);
    std::lock_guard lock(gMutex);
    gPost = nullptr;
    gDownlink = nullptr;
    gState = 0;
    return 0;
}

int tel_state_query(tel_state_req_st* req, tel_state_rsp_st* rsp) {
    if (req == nullptr || rsp == nullptr) {
        return -4;
    }
    rsp->word0 = kPhone;
    rsp->word1 = 0;
    rsp->state = gState;
    return 0;
}

int tel_ati_chl_open(tel_ati_chl_req_st* req) {
    return req == nullptr ? -4 : rvx::mdm_send(rvx::FrameType::ChannelOpen, kPhone, req->channel_id, 0, nullptr, 0);
}

int tel_ati_chl_close(tel_ati_chl_req_st* req) {
    return req == nullptr ? -4 : rvx::mdm_send(rvx::FrameType::ChannelClose, kPhone, req->channel_id, 0, nullptr, 0);
}

int tel_ati_cb_reg(tel_ati_cb_req_st* req) {
    if (req == nullptr) {
        return -4;
    }
    std::lock_guard lock(gMutex);
    gDownlink = req->callback;
    return 0;
}

int tel_ati_sync_cmd_send(tel_ati_sync_req_st* req, tel_ati_rsp_st* rsp) {
    if (req == nullptr || rsp == nullptr || req->cmd == nullptr || rsp->buffer == nullptr) {
        return -4;
    }
    const int n = rvx::mdm_command(kPhone, 0, req->cmd, req->cmd_len, rsp->buffer, rsp->size, req->timeout_ms);
    rsp->word0 = n < 0 ? 0 : static_cast<uint32_t>(n);
    return n < 0 ? -1 : n + 1;
}

int tel_ati_sync_cmd_send_on_spec_channel(tel_ati_sync_chl_req_st* req, tel_ati_rsp_st* rsp) {
    if (req == nullptr || rsp == nullptr || req->cmd == nullptr || rsp->buffer == nullptr) {
        return -4;
    }
    const int n =
        rvx::mdm_command(kPhone, req->channel_id, req->cmd, req->cmd_len, rsp->buffer, rsp->size, req->timeout_ms);
    rsp->word0 = n < 0 ? 0 : static_cast<uint32_t>(n);
    return n < 0 ? -1 : n + 1;
}

int tel_ati_data_send(tel_ati_data_req_st* req) {
    if (req == nullptr || req->data == nullptr) {
        return -4;
    }
    return rvx::mdm_send(rvx::FrameType::Data, kPhone, req->channel_id, req->flag, req->data, req->len);
}
}
