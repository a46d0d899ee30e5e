// The registry of AT extension plug-ins: entries per phone, loading by telephony state, and the hooks
// into unsolicited texts and the uplink. Registration happens at start-up, before any COM runs.
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "Atiext.h"
#include "Extensions.h"
#include "Log.h"
#include "Telephony.h"

namespace rvxd {

namespace {

constexpr int kAepEntries = 20;
constexpr const char* kUserLibrary = "/system/lib/librvx_aep_user.so";

std::array<std::array<atiext_aep_st, kAepEntries>, 2> gAep{};
// Guards the entries. A hook never runs under it: hooks send AT commands and may wait for the modem.
std::mutex gAepMutex;

/// A copy of entry i of a phone, taken under the lock.
atiext_aep_st snapshot(int phone, size_t i) {
    std::lock_guard lock(gAepMutex);
    return gAep[static_cast<size_t>(phone)][i];
}

/// Moves entry i from one state to another, unless something else changed it meanwhile.
void transition(int phone, size_t i, uint8_t from, uint8_t to) {
    std::lock_guard lock(gAepMutex);
    atiext_aep_st& e = gAep[static_cast<size_t>(phone)][i];
    if (e.state == from) {
        e.state = to;
    }
}
std::atomic<bool> gExtendInitDone{false};

atiext_aep_st* find(const char* name, int phone) {
    for (atiext_aep_st& e : gAep[static_cast<size_t>(phone)]) {
        if (e.state != 0 && strncmp(e.name, name, sizeof(e.name)) == 0) {
            return &e;
        }
    }
    return nullptr;
}

struct plugin_user_reg_st {
    char user_name[64];
    int (*m_plugin_user_init_func)(int phone);
    int (*m_plugin_user_release_func)(int phone);
    int (*m_plugin_user_register_ext_cmd_func)(const atiext_at_cmd_st* table, int phone);
    int (*m_plugin_user_unregister_ext_cmd_func)(int slot, int phone);
};

}  // namespace

void atiext_aep_registry_reset() {
    std::lock_guard lock(gAepMutex);
    for (int phone = 0; phone < 2; ++phone) {
        auto& entries = gAep[static_cast<size_t>(phone)];
        entries = {};
        entries[0] = aep_modem_entry(phone);
        entries[1] = aep_flashacc_entry(phone);
        entries[2] = aep_cloud_entry(phone);
    }
}

int tp_atiext_register_aep(const atiext_aep_st* entry, int phone) {
    if (!tp_atiext_ready() || (phone != 0 && phone != 1) || entry == nullptr || entry->name[0] == '\0') {
        return -1;
    }
    std::lock_guard lock(gAepMutex);
    if (find(entry->name, phone) != nullptr) {
        return -1;
    }
    for (atiext_aep_st& e : gAep[static_cast<size_t>(phone)]) {
        if (e.state == 0) {
            e = *entry;
            e.state = 1;
            return 0;
        }
    }
    return -1;
}

int tp_atiext_load_aep(const char* name, int phone) {
    if (name == nullptr || (phone != 0 && phone != 1)) {
        return -1;
    }
    atiext_aep_st e;
    size_t index;
    {
        std::lock_guard lock(gAepMutex);
        atiext_aep_st* found = find(name, phone);
        if (found == nullptr) {
            return -1;
        }
        e = *found;
        index = static_cast<size_t>(found - gAep[static_cast<size_t>(phone)].data());
    }
    if (e.state == 2) {
        return 0;
    }
    if (e.config_hls != nullptr) {
        const atiext_hls_state_st state{static_cast<uint32_t>(phone), 0, 2};
        if (const int r = e.config_hls(&state); r != 0) {
            return r;
        }
    }
    if (e.init == nullptr) {
        return -1;
    }
    const int r = e.init(phone);
    if (r == 0) {
        transition(phone, index, 1, 2);
    }
    return r;
}

int tp_atiext_load_all_aep() {
    for (int phone = 0; phone < 2; ++phone) {
        tel_state_req_st req{};
        req.head.phone_id = phone;
        tel_state_rsp_st rsp{};
        if (tpm_tel_state_query(&req, &rsp) < 0) {
            RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][API]: tp_atiext_load_aep=>tph_state_query fail.phone_id=%d\n", phone);
            rsp.state = 0;
        }
        for (size_t i = 0; i < kAepEntries; ++i) {
            const atiext_aep_st e = snapshot(phone, i);
            if (e.name[0] == '\0') {
                break;
            }
            if (e.state != 1) {
                continue;
            }
            const atiext_hls_state_st state{static_cast<uint32_t>(phone), rsp.word1, rsp.state};
            if ((e.config_hls == nullptr || e.config_hls(&state) == 0) && e.init != nullptr && e.init(phone) == 0) {
                transition(phone, i, 1, 2);
            }
        }
    }
    return 0;
}

int tp_atiext_config_hls(const atiext_hls_state_st* state) {
    if (state == nullptr || state->phone > 1) {
        return -1;
    }
    const int phone = static_cast<int>(state->phone);
    for (size_t i = 0; i < kAepEntries; ++i) {
        const atiext_aep_st e = snapshot(phone, i);
        if (e.state == 2 && e.config_hls != nullptr && e.config_hls(state) != 0) {
            if (e.release != nullptr && e.release(phone) == 0) {
                transition(phone, i, 2, 1);
            }
        }
    }
    return 0;
}

int atiext_handle_aep_unsolited_com(int phone, const char* text, uint16_t* len, uint8_t flag) {
    if (phone != 0 && phone != 1) {
        return -1;
    }
    for (size_t i = 0; i < kAepEntries; ++i) {
        const atiext_aep_st e = snapshot(phone, i);
        if (e.name[0] == '\0') {
            break;
        }
        if (e.state == 2 && e.unsol_command != nullptr) {
            e.unsol_command(phone, text, len, flag);
        }
    }
    return 0;
}

int atiext_handle_aep_distribute_data(uint8_t channelId, const char* data, uint16_t* len, uint8_t flag) {
    int phone = 0;
    if (tp_atiext_get_current_phone_id(channelId, &phone) != 0) {
        return -1;
    }
    for (size_t i = 0; i < kAepEntries; ++i) {
        const atiext_aep_st e = snapshot(phone, i);
        if (e.name[0] == '\0') {
            break;
        }
        if (e.state != 2 || e.distribute_data == nullptr) {
            continue;
        }
        char reply[1024] = {};
        uint16_t replyLen = 0;
        e.distribute_data(channelId, data, len, reply, &replyLen, flag);
        if (replyLen != 0) {
            tp_atiext_add_buffer_node_to_at_queue(channelId, QUEUE_LOCAL,
                                                  std::string(reply, std::min<size_t>(replyLen, sizeof(reply))));
        }
    }
    return 0;
}

int dt_extend_at_cmd_init() {
    if (gExtendInitDone.exchange(true)) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: already initialized!\n");
        return 0;
    }
    return tp_atiext_load_all_aep();
}

int plugin_user_init() {
    RVX_LOG(TP_MOD_GEN, "plugin_user_init enter \n");
    if (access(kUserLibrary, R_OK) != 0) {
        RVX_LOG(TP_MOD_GEN, "can not access lib \"%s\" or \"%s\"\n", kUserLibrary, kUserLibrary);
        return -1;
    }
    void* lib = dlopen(kUserLibrary, RTLD_LAZY);
    if (lib == nullptr) {
        const char* why = dlerror();
        RVX_LOG(TP_MOD_GEN, "unable to load library \"%s\" - %s\n", kUserLibrary, why ? why : "unknow error");
        return -1;
    }
    using RegisterFn = int (*)(plugin_user_reg_st*);
    auto reg = reinterpret_cast<RegisterFn>(dlsym(lib, "plugin_user_register_func"));
    if (reg == nullptr) {
        const char* why = dlerror();
        RVX_LOG(TP_MOD_GEN, "unable to load function \"%s\" - %s\n", "plugin_user_register_func",
                why ? why : "unknow error");
        return -1;
    }
    plugin_user_reg_st user{};
    user.m_plugin_user_register_ext_cmd_func = tp_atiext_register_ext_at_cmd;
    user.m_plugin_user_unregister_ext_cmd_func = tp_atiext_unregister_ext_at_cmd;
    if (reg(&user) != 0) {
        RVX_LOG(TP_MOD_GEN, "fail to call function \"%s\"\n", "plugin_user_register_func");
        return -1;
    }
    atiext_aep_st entry{};
    snprintf(entry.name, sizeof(entry.name), "AEP_USER");
    entry.init = user.m_plugin_user_init_func;
    entry.release = user.m_plugin_user_release_func;
    tp_atiext_register_aep(&entry, 0);
    tp_atiext_load_aep("AEP_USER", 0);
    auto yes = [](bool b) { return b ? "yes" : "no"; };
    RVX_LOG(TP_MOD_GEN,
            "lib: %s,user: %s,m_plugin_user_init_func: %s,m_plugin_user_release_func: %s,"
            "m_plugin_user_register_ext_cmd_func: %s,m_plugin_user_unregister_ext_cmd_func: %s\n",
            kUserLibrary, user.user_name, yes(user.m_plugin_user_init_func != nullptr),
            yes(user.m_plugin_user_release_func != nullptr), yes(user.m_plugin_user_register_ext_cmd_func != nullptr),
            yes(user.m_plugin_user_unregister_ext_cmd_func != nullptr));
    return 0;
}

}  // namespace rvxd
