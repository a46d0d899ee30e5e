// Access to the telephony components: load per phone, entry points resolved by name on first use, a
// sequence number on every operation, and the components' messages turned into inter-task messages.
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Log.h"
#include "Nvram.h"
#include "Telephony.h"
#include "rvx/rvx_adapter.h"

namespace rvxd {

namespace {

constexpr int kNotLoaded = -2;
constexpr int kNullArgument = -4;
constexpr int kNoSequence = -27;

struct EntryBlock {
    std::atomic<void*> slots[9] = {};
};

enum Entry : int {
    E_INIT,
    E_RELEASE,
    E_STATE_QUERY,
    E_CHL_OPEN,
    E_CHL_CLOSE,
    E_CB_REG,
    E_SYNC,
    E_SYNC_ON_CHANNEL,
    E_DATA_SEND,
};
constexpr const char* kEntryNames[] = {
    "tel_init",          "tel_release",    "tel_state_query",       "tel_ati_chl_open",
    "tel_ati_chl_close", "tel_ati_cb_reg", "tel_ati_sync_cmd_send", "tel_ati_sync_cmd_send_on_spec_channel",
    "tel_ati_data_send"};

struct Component {
    std::atomic<uint32_t> state{0};
    uint32_t phone;
    const char* name;
    void* handle = nullptr;
    std::unique_ptr<EntryBlock> entries;
};

std::array<Component, 2> gComponents{
    {{0, 0, "TPH_PHONE_NO_0", nullptr, nullptr}, {0, 1, "TPH_PHONE_NO_1", nullptr, nullptr}}};
std::mutex gLoadMutex;
std::unique_ptr<std::mutex> gOperMutex;  // "opermutex", made at the first phone start
std::mutex gOperCreate;
uint16_t gSequence = 0;
std::array<tel_msg_post_fp, 2> gSavedPost{};

Component* componentOf(int phone) {
    return phone == 0 || phone == 1 ? &gComponents[static_cast<size_t>(phone)] : nullptr;
}

template <typename Fn>
Fn resolve(int phone, Entry e) {
    Component* c = componentOf(phone);
    if (c == nullptr || c->state == 0 || !c->entries) {
        return nullptr;
    }
    void* addr = c->entries->slots[e].load();
    if (addr == nullptr) {
        addr = dlsym(c->handle, kEntryNames[e]);
        c->entries->slots[e].store(addr);
    }
    return reinterpret_cast<Fn>(addr);
}

/// Forwards one operation: fills phone and sequence, calls the entry point, maps the result.
template <typename Fn, typename Req, typename... Rest>
int forward(int phone, Entry e, Req* req, Rest... rest) {
    if (req == nullptr) {
        return kNullArgument;
    }
    const int seq = tpm_next_sequence();
    if (seq < 0) {
        return kNoSequence;
    }
    req->head.phone_id = phone;
    req->head.seq = static_cast<uint16_t>(seq);
    Fn fn = resolve<Fn>(phone, e);
    if (fn == nullptr) {
        return kNotLoaded;
    }
    const int r = fn(req, rest...);
    return r < 0 ? r : seq;
}

int msgPost(int phone, uint32_t msgId, void* msg, uint32_t len) {
    if (len < 8 || msg == nullptr) {
        tp_os_assert(len >= 8);
        return 0;
    }
    const uint32_t id = static_cast<uint32_t>(phone);
    memcpy(msg, &id, 4);
    if (tel_msg_post_fp saved = gSavedPost[static_cast<size_t>(phone)]; saved != nullptr) {
        return saved(msgId, msg, len);
    }
    if (phone == 1) {
        RVX_LOG(TP_MOD_TPM, "[TPM][FLOW]: tpm_ph1_msg_post, msg_id=%u.\n", msgId);
    }
    return tp_comm_channel_post_msg(0, msgId, msg, len);
}

}  // namespace

int tpm_next_sequence() {
    std::mutex* m;
    {
        std::lock_guard lock(gOperCreate);
        m = gOperMutex.get();
    }
    if (m == nullptr) {
        return kNoSequence;
    }
    std::lock_guard lock(*m);
    gSequence = gSequence == 0xFFFF ? 1 : static_cast<uint16_t>(gSequence + 1);
    return gSequence;
}

int tp_gen_get_phone_cfg_info(tel_phone_cfg_st* cfg, int phone) {
    if (cfg == nullptr) {
        RVX_LOG(TP_MOD_GEN, "tp_gen_get_phone_cfg_info, phony_cfg == NULL.\n");
        return -1;
    }
    if (phone != 0 && phone != 1) {
        RVX_LOG(TP_MOD_GEN, "tp_gen_get_phone_cfg_info, invalid phone id.\n");
        return -1;
    }
    if (tp_nvram_read_data(cfg, sizeof(*cfg), NV_PHONE_CFG + 12u * static_cast<uint32_t>(phone),
                           NVRAM_INTERNAL_SELECT) != 0) {
        RVX_LOG(TP_MOD_GEN, "tp_gen_get_phone_cfg_info, read nvram fail\n");
        return -1;
    }
    RVX_LOG(TP_MOD_GEN, "tp_gen_get_phone_cfg_info( auto_power=%d,pri_flag=%d,acc_list_len=%d )\n", cfg->auto_power,
            cfg->pri_flag, cfg->acc_list_len);
    return 0;
}

int tpm_component_load(int phone) {
    std::lock_guard lock(gLoadMutex);
    Component* c = componentOf(phone);
    if (c == nullptr) {
        return -1;
    }
    if (c->state != 0) {
        return 0;
    }
    const char* path = phone == 0 ? "/system/lib/librvx_TEL.so" : "/system/lib/librvx_TEL1.so";
    RVX_LOG(TP_MOD_TPM, "[TPM][FLOW]: tpm_component_load(lib name %s).\n", path);
    void* handle = dlopen(path, RTLD_LAZY);
    if (handle == nullptr) {
        const char* why = dlerror();
        printf("%s\n", why != nullptr ? why : "");
        RVX_LOG(TP_MOD_TPM, "[TPM][FLOW]: Failed to load dcm(name:%s, load mode:%d)!\n", c->name, 16);
        return -2;
    }
    c->handle = handle;
    c->entries = std::make_unique<EntryBlock>();
    c->state = 1;
    return 0;
}

int tpm_phone_start(tel_init_req_st* req) {
    if (req == nullptr) {
        return kNullArgument;
    }
    {
        std::lock_guard lock(gOperCreate);
        if (!gOperMutex) {
            gOperMutex = std::make_unique<std::mutex>();
        }
    }
    const int seq = tpm_next_sequence();
    if (seq < 0) {
        return kNoSequence;
    }
    req->head.seq = static_cast<uint16_t>(seq);
    const int phone = req->head.phone_id;
    if (const int r = tpm_component_load(phone); r != 0) {
        tel_release_req_st rel{};
        rel.head.phone_id = phone;
        tpm_tel_release(&rel);
        return r;
    }
    const int r = tpm_tel_init(req);
    return r < 0 ? r : seq;
}

int tpm_tel_init(tel_init_req_st* req) {
    if (req == nullptr) {
        return kNullArgument;
    }
    const int phone = req->head.phone_id;
    auto fn = resolve<int (*)(tel_init_req_st*)>(phone, E_INIT);
    if (fn == nullptr) {
        return -1;
    }
    gSavedPost[static_cast<size_t>(phone)] = req->msg_post;
    req->msg_post = phone == 0 ? tpm_ph0_msg_post : tpm_ph1_msg_post;
    if (const int r = fn(req); r != 0) {
        return r;
    }
    const uint32_t msg[3] = {static_cast<uint32_t>(phone), 0, 2};
    tp_comm_channel_post_msg(0, TPM_TPH_TELEPHONY_STATE_IND, msg, sizeof(msg));
    return 0;
}

int tpm_tel_release(tel_release_req_st* req) {
    RVX_LOG(TP_MOD_TPM, "[TPM][FLOW]: ----Destroy telephony componnet begin----!\n");
    if (req == nullptr) {
        return kNullArgument;
    }
    const int phone = req->head.phone_id;
    int result = -1;
    if (auto fn = resolve<int (*)(tel_release_req_st*)>(phone, E_RELEASE); fn != nullptr) {
        req->value = 0;
        result = fn(req);
        if (result != 0) {
            RVX_LOG(TP_MOD_TPM, "[TPM][FLOW]: Failed to release telepony class(%d), returned value:%d!\n", phone,
                    result);
            return result;
        }
    }
    Component* c = componentOf(phone);
    if (c == nullptr) {
        RVX_LOG(TP_MOD_TPM, "[TPM][FLOW]: Telepony class(%d) invalid!\n", phone);
        return result;
    }
    std::lock_guard lock(gLoadMutex);
    if (c->handle != nullptr) {
        if (dlclose(c->handle) == 0) {
            c->handle = nullptr;
            result = 0;
        } else {
            RVX_LOG(TP_MOD_TPM, "[TPM][FLOW]: Failed to releas DCM\n");
            result = -1;
        }
    }
    c->entries.reset();
    c->state = 0;
    if (result == 0) {
        const uint32_t msg[3] = {static_cast<uint32_t>(phone), 0, 0};
        tp_comm_channel_post_msg(0, TPM_TPH_TELEPHONY_STATE_IND, msg, sizeof(msg));
    }
    return result;
}

int tpm_tel_state_query(tel_state_req_st* req, tel_state_rsp_st* rsp) {
    if (req == nullptr || rsp == nullptr) {
        return kNullArgument;
    }
    const int phone = req->head.phone_id;
    auto fn = resolve<int (*)(tel_state_req_st*, tel_state_rsp_st*)>(phone, E_STATE_QUERY);
    if (fn == nullptr) {
        // A phone without its component is simply not ready.
        const int seq = tpm_next_sequence();
        rsp->state = 0;
        return seq;
    }
    return forward<int (*)(tel_state_req_st*, tel_state_rsp_st*)>(phone, E_STATE_QUERY, req, rsp);
}

int tpm_tel_ati_chl_open(int phone, uint8_t channel) {
    tel_ati_chl_req_st req{};
    req.channel_id = channel;
    return forward<int (*)(tel_ati_chl_req_st*)>(phone, E_CHL_OPEN, &req);
}

int tpm_tel_ati_chl_close(int phone, uint8_t channel) {
    tel_ati_chl_req_st req{};
    req.channel_id = channel;
    return forward<int (*)(tel_ati_chl_req_st*)>(phone, E_CHL_CLOSE, &req);
}

int tpm_tel_ati_cb_reg(int phone, tel_downlink_fp cb) {
    if (cb == nullptr) {
        return kNullArgument;
    }
    tel_ati_cb_req_st req{};
    req.callback = cb;
    return forward<int (*)(tel_ati_cb_req_st*)>(phone, E_CB_REG, &req);
}

int tpm_tel_ati_sync_cmd_send(int phone, const char* cmd, uint32_t len, uint32_t timeout, char* reply, uint32_t size) {
    if (cmd == nullptr || reply == nullptr) {
        return kNullArgument;
    }
    tel_ati_sync_req_st req{};
    req.cmd = cmd;
    req.cmd_len = len;
    req.timeout_ms = timeout;
    tel_ati_rsp_st rsp{0, 0, reply, size};
    return forward<int (*)(tel_ati_sync_req_st*, tel_ati_rsp_st*)>(phone, E_SYNC, &req, &rsp);
}

int tpm_tel_ati_sync_cmd_send_on_spec_channel(int phone, uint8_t channel, const char* cmd, uint32_t len,
                                              uint32_t timeout, char* reply, uint32_t size) {
    if (cmd == nullptr || reply == nullptr) {
        return kNullArgument;
    }
    tel_ati_sync_chl_req_st req{};
    req.channel_id = channel;
    req.cmd = cmd;
    req.cmd_len = len;
    req.timeout_ms = timeout;
    tel_ati_rsp_st rsp{0, 0, reply, size};
    return forward<int (*)(tel_ati_sync_chl_req_st*, tel_ati_rsp_st*)>(phone, E_SYNC_ON_CHANNEL, &req, &rsp);
}

int tpm_tel_ati_data_send(int phone, uint8_t channel, const uint8_t* data, uint16_t len, uint8_t flag) {
    if (data == nullptr) {
        return kNullArgument;
    }
    tel_ati_data_req_st req{};
    req.channel_id = channel;
    req.data = data;
    req.len = len;
    req.flag = flag;
    return forward<int (*)(tel_ati_data_req_st*)>(phone, E_DATA_SEND, &req);
}

int tpm_send_at_sync(const char* cmd, char* reply, uint32_t size, uint32_t timeout, int phone) {
    if (cmd == nullptr || reply == nullptr) {
        return -1;
    }
    reply[0] = '\0';
    return tpm_tel_ati_sync_cmd_send(phone, cmd, static_cast<uint32_t>(strlen(cmd)), timeout, reply, size) > 0 ? 0 : -1;
}

int tpm_send_at_sync_on_channel(uint8_t channel, const char* cmd, char* reply, uint32_t size, uint32_t timeout,
                                int phone) {
    if (cmd == nullptr || reply == nullptr) {
        return -1;
    }
    reply[0] = '\0';
    return tpm_tel_ati_sync_cmd_send_on_spec_channel(phone, channel, cmd, static_cast<uint32_t>(strlen(cmd)), timeout,
                                                     reply, size) > 0
               ? 0
               : -1;
}

int tpm_ph0_msg_post(uint32_t msgId, void* msg, uint32_t len) {
    return msgPost(0, msgId, msg, len);
}
int tpm_ph1_msg_post(uint32_t msgId, void* msg, uint32_t len) {
    return msgPost(1, msgId, msg, len);
}

}  // namespace rvxd
