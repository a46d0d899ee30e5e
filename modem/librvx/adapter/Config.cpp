// The adapter's configuration and the run-wide settings that rvxd stores for its modules.
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "qv_pex_pub/pub_cfg.h"
#include "rvx/mdm_link.h"
#include "rvx/rvx_adapter.h"

namespace {

constexpr const char* kDefaultConfig = "/etc/rvxd/rvx_adapter.cfg";
constexpr int kDefaultPorts = 21;

std::mutex gMutex;
qv_rvx_cfg_st gPtyCfg{};
std::string gDevice = rvx::kDefaultModemLink;
std::atomic<int> gMode{0};
std::atomic<int> gSocketType{0};
std::atomic<int> gSocketClient{0};
std::atomic<int> gMasterCard{0};

void addPty(const char* value) {
    if (gPtyCfg.count >= 60) {
        return;
    }
    qv_rvx_cfg_entry& e = gPtyCfg.pty[gPtyCfg.count];
    const char* comma = strchr(value, ',');
    const size_t len = comma ? static_cast<size_t>(comma - value) : strlen(value);
    snprintf(e.name, sizeof(e.name), "%.*s", static_cast<int>(len < 31 ? len : 31), value);
    e.mux = comma != nullptr && strstr(comma, "mux") != nullptr ? 1 : 0;
    ++gPtyCfg.count;
}

void setDefaults() {
    gPtyCfg = {};
    for (int i = 1; i <= kDefaultPorts; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "/dev/TTYRVX%02d", i);
        addPty(name);
    }
}

}  // namespace

int cfg_parse_init(const char* path) {
    std::lock_guard lock(gMutex);
    const char* file = (path == nullptr || path[0] == '\0') ? kDefaultConfig : path;
    FILE* f = fopen(file, "re");
    if (f == nullptr) {
        setDefaults();
        tp_os_str_printf(TP_MOD_GEN, TP_LOG_FLOW, "[GEN][FLOW]: no %s, default configuration\n", file);
        return 0;
    }
    gPtyCfg = {};
    bool anyPty = false;
    char line[200];
    int eof = 0;
    while (!eof) {
        size_t len = 0;
        pub_cfg_get_line(f, line, sizeof(line), &len, &eof);
        char* key = nullptr;
        char* value = nullptr;
        if (pub_cfg_get_param_and_value(line, &key, &value) != 0 || *key == '\0' || *value == '\0') {
            continue;
        }
        if (strcmp(key, "at_pty") == 0) {
            addPty(value);
            anyPty = true;
        } else if (strcmp(key, "modem_link") == 0) {
            gDevice = value;
        }
    }
    fclose(f);
    if (!anyPty) {
        setDefaults();
    }
    return 0;
}

const qv_rvx_cfg_st* cfg_get_rvx_pty_cfg() {
    return &gPtyCfg;
}

int cfg_do_nvram_copy() {
    for (const char* dir : {"/data/marivold", "/data/marivold/nvram"}) {
        if (mkdir(dir, 0770) != 0 && errno != EEXIST) {
            return -1;
        }
    }
    return 0;
}

void cfg_set_rvx_mode(int mode) {
    gMode = mode;
}
int cfg_get_rvx_mode() {
    return gMode;
}
void cfg_set_rvx_socket_type(int type) {
    gSocketType = type;
}
int cfg_get_rvx_socket_type() {
    return gSocketType;
}
void cfg_set_rvx_socket_client_num(int num) {
    gSocketClient = num;
}
int cfg_get_rvx_socket_client_num() {
    return gSocketClient;
}
void cfg_set_rvx_master_card(int card) {
    gMasterCard = card;
}
int cfg_get_rvx_master_card() {
    return gMasterCard;
}

void tp_man_comm_set_device(const char* name) {
    std::lock_guard lock(gMutex);
    gDevice = name != nullptr ? name : "";
}

const char* tp_man_comm_get_device() {
    std::lock_guard lock(gMutex);
    static thread_local std::string copy;
    copy = gDevice;
    return copy.c_str();
}
