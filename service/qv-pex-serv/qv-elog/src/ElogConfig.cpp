#include "ElogConfig.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "FsUtil.h"
#include "RecorderLog.h"
#include "qv_pex_pub/pub_cfg.h"

namespace qv_elog {

namespace {

constexpr size_t kFilterMax = 159;
constexpr size_t kPathMax = 159;
constexpr size_t kNameMax = 23;
constexpr size_t kSuffixMax = 11;
constexpr size_t kDeviceMax = 99;
constexpr int kFsWaitTries = 30;
constexpr int kFsWaitPauseS = 2;
constexpr long kCircleSizeMax = 800;

std::string cut(const std::string& s, size_t max) {
    return s.size() > max ? s.substr(0, max) : s;
}

long decimal(const std::string& s) {
    return std::strtol(s.c_str(), nullptr, 10);
}

/// The filter file of a value: one without '/' lies beside the program.
std::string filterPath(const elog_config_st& cfg, const std::string& value) {
    if (value.empty() || value.find('/') != std::string::npos) {
        return cut(value, kFilterMax);
    }
    return cut(cfg.app_path + value, kFilterMax);
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

void waitForFileSystem(const std::string& path) {
    if (path.empty()) {
        REC_LOG("checkFSMount invalide parameter.");
        return;
    }
    REC_LOG("begin to check file-system mount dir \"%s\"", path.c_str());
    for (long i = 1; i <= kFsWaitTries; ++i) {
        REC_LOG("(%ld/%ld)try to check file-system. dir \"%s\"", i, static_cast<long>(kFsWaitTries), path.c_str());
        FsInfo info;
        const int ret = get_filesystem_info(path, &info);
        if (ret == -101) {
            REC_LOG("get_filesystem_info's parameter is not validity.");
            return;
        }
        if (ret == 0) {
            REC_LOG("m_total:%lu  m_used:%lu  m_available:%lu\n", static_cast<unsigned long>(info.total_kb),
                    static_cast<unsigned long>(info.used_kb), static_cast<unsigned long>(info.avail_kb));
            return;
        }
        if (i == kFsWaitTries) {
            REC_LOG("not found file-system mounted: %s.\n", path.c_str());
            return;
        }
        sleep(kFsWaitPauseS);
    }
}

void setLogPath(elog_config_st& cfg, const std::string& value, const std::string& cmdLogPath) {
    if (!cmdLogPath.empty() && cmdLogPath[0] == '/') {
        cfg.log_path = withoutTrailingSlash(cmdLogPath);
        REC_LOG("1 log path is %s  app_path is %s\r\n", cfg.log_path.c_str(), cfg.app_path.c_str());
        return;
    }
    std::string path;
    if (value.empty()) {
        path = cfg.app_path + "log";
    } else if (value[0] == '/') {
        path = value;
    } else if (value.find('/') != std::string::npos) {
        path = cfg.app_path + "log";
    } else {
        path = cfg.app_path + value;
    }
    path = withoutTrailingSlash(path);
    REC_LOG("2 log path is %s  app_path is %s\r\n", path.c_str(), cfg.app_path.c_str());
    cfg.parent_log_path = path;
    waitForFileSystem(path);
    cfg.log_path = path + "/elog";
    REC_LOG("3 log path is %s .", cfg.log_path.c_str());
}

/// A count kept in 32 bits, read as decimal (a negative value counts as 0, text without digits as 0). False
/// for a value beyond 32 bits: cut, it would name another count.
bool count32(const std::string& value, uint32_t& out) {
    errno = 0;
    const long long v = std::strtoll(value.c_str(), nullptr, 10);
    if (errno == ERANGE || v > static_cast<long long>(UINT32_MAX)) {
        return false;
    }
    out = v < 0 ? 0 : static_cast<uint32_t>(v);
    return true;
}

/// Keys whose value is a 32-bit count; the configuration is refused when one is beyond it.
struct CountKey {
    const char* name;
    uint32_t elog_config_st::*field;
};
constexpr CountKey kCountKeys[] = {
    {"elog.log.folder.size", &elog_config_st::log_folder_size},
};

struct Key {
    const char* name;
    std::function<void(elog_config_st&, const std::string&)> set;
};

const Key* keys() {
    static const Key table[] = {
        {"elog.open.pf", [](elog_config_st& c, const std::string& v) { c.open[ELOG_CHANNEL_PF] = switchValue(v); }},
        {"elog.open.pfm", [](elog_config_st& c, const std::string& v) { c.open[ELOG_CHANNEL_PFM] = switchValue(v); }},
        {"elog.open.hls", [](elog_config_st& c, const std::string& v) { c.open[ELOG_CHANNEL_HLS] = switchValue(v); }},
        {"elog.open.l1", [](elog_config_st& c, const std::string& v) { c.open[ELOG_CHANNEL_PHY0] = switchValue(v); }},
        {"elog.open.l2", [](elog_config_st& c, const std::string& v) { c.open[ELOG_CHANNEL_PHY1] = switchValue(v); }},
        {"elog.filter.pf",
         [](elog_config_st& c, const std::string& v) {
             c.filter[ELOG_CHANNEL_PF] = filterPath(c, v);
             REC_LOG("pf filter is %s \r\n", c.filter[ELOG_CHANNEL_PF].c_str());
         }},
        {"elog.filter.pfm",
         [](elog_config_st& c, const std::string& v) {
             c.filter[ELOG_CHANNEL_PFM] = filterPath(c, v);
             REC_LOG("pf modem filter is %s \r\n", c.filter[ELOG_CHANNEL_PFM].c_str());
         }},
        {"elog.filter.hls",
         [](elog_config_st& c, const std::string& v) {
             c.filter[ELOG_CHANNEL_HLS] = filterPath(c, v);
             REC_LOG("hls filter is %s\r\n", c.filter[ELOG_CHANNEL_HLS].c_str());
         }},
        {"elog.filter.l1",
         [](elog_config_st& c, const std::string& v) {
             c.filter[ELOG_CHANNEL_PHY0] = filterPath(c, v);
             REC_LOG("l1 filter is %s\r\n", c.filter[ELOG_CHANNEL_PHY0].c_str());
         }},
        {"elog.filter.l2",
         [](elog_config_st& c, const std::string& v) {
             c.filter[ELOG_CHANNEL_PHY1] = filterPath(c, v);
             REC_LOG("l2 filter is %s\r\n", c.filter[ELOG_CHANNEL_PHY1].c_str());
         }},
        {"elog.log.name", [](elog_config_st& c, const std::string& v) { c.log_name = cut(v, kNameMax); }},
        {"elog.log.name.suffix",
         [](elog_config_st& c, const std::string& v) { c.log_name_suffix = cut(v, kSuffixMax); }},
        {"elog.min.free.space", [](elog_config_st& c, const std::string& v) { c.min_free_space = decimal(v); }},
        {"elog.circle.size",
         [](elog_config_st& c, const std::string& v) {
             c.circle_size = std::max(0L, decimal(v));
             if (c.circle_size > kCircleSizeMax) {
                 REC_LOG("single file's maxest size is over %dM. convert size to %dM ", 800, 800);
                 c.circle_size = kCircleSizeMax;
             }
         }},
        {"elog.circle.files",
         [](elog_config_st& c, const std::string& v) { c.circle_files = std::max(0L, decimal(v)); }},
        {"elog.output.pf.bin", [](elog_config_st& c, const std::string& v) { c.output_pf_bin = switchValue(v); }},
        {"elog.hl.print", [](elog_config_st& c, const std::string& v) { c.hl_print = switchValue(v); }},
        {"qv.channel.trace.name",
         [](elog_config_st& c, const std::string& v) { c.channel_name[0] = cut(v, kDeviceMax); }},
        {"qv.channel.tt.name", [](elog_config_st& c, const std::string& v) { c.channel_name[1] = cut(v, kDeviceMax); }},
        {"qv.channel.pl0.name",
         [](elog_config_st& c, const std::string& v) { c.channel_name[2] = cut(v, kDeviceMax); }},
        {"qv.channel.pl1.name",
         [](elog_config_st& c, const std::string& v) { c.channel_name[3] = cut(v, kDeviceMax); }},
        {"elog.device.at", [](elog_config_st& c, const std::string& v) { c.device_at = cut(v, 59); }},
        {"elog.device.data", [](elog_config_st& c, const std::string& v) { c.device_data = cut(v, 59); }},
        {"elog.intent.stop", [](elog_config_st& c, const std::string& v) { c.intent_stop = cut(v, 103); }},
        {"elog.auto.run", [](elog_config_st& c, const std::string& v) { c.auto_run = switchValue(v); }},
        {"elog.app.run", [](elog_config_st& c, const std::string& v) { c.app_run = switchValue(v); }},
        {"elog.log.data.info", [](elog_config_st& c, const std::string& v) { c.log_data_info = decimal(v); }},
        {"elog.out.buffer.size", [](elog_config_st& c, const std::string& v) { c.out_buffer_size = decimal(v); }},
        {"elog.file.buffer.size", [](elog_config_st& c, const std::string& v) { c.file_buffer_size = decimal(v); }},
        {"elog.save.type", [](elog_config_st& c, const std::string& v) { c.save_type = decimal(v); }},
        {"elog.hls.token.0", [](elog_config_st& c, const std::string& v) { parseToken(v, c.hls_token[0]); }},
        {"elog.hls.token.1", [](elog_config_st& c, const std::string& v) { parseToken(v, c.hls_token[1]); }},
        {"elog.hls.token.2", [](elog_config_st& c, const std::string& v) { parseToken(v, c.hls_token[2]); }},
        {nullptr, nullptr},
    };
    return table;
}

}  // namespace

int switchValue(const std::string& value) {
    return value == "1" ? 1 : 0;
}

bool parseToken(const std::string& hex, uint8_t out[ELOG_HLS_TOKEN_SIZE]) {
    memset(out, 0, ELOG_HLS_TOKEN_SIZE);
    if (hex.size() != 2 * ELOG_HLS_TOKEN_SIZE) {
        return false;
    }
    uint8_t bytes[ELOG_HLS_TOKEN_SIZE];
    for (size_t i = 0; i < ELOG_HLS_TOKEN_SIZE; ++i) {
        unsigned v = 0;
        for (size_t j = 0; j < 2; ++j) {
            const char c = hex[2 * i + j];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0) {
                return false;
            }
            v = v * 16 + static_cast<unsigned>(d);
        }
        bytes[i] = static_cast<uint8_t>(v);
    }
    memcpy(out, bytes, sizeof(bytes));
    return true;
}

int elog_cfg_read(elog_config_st& cfg, const std::string& configPath, const std::string& cmdLogPath, int* status) {
    if (configPath.empty()) {
        REC_LOG("config_file_ptr is NULL \r\n");
        *status = 10;
        return -100;
    }
    REC_LOG("config_file_ptr is not NULL %s\r\n", configPath.c_str());
    cfg.config_path = cut(configPath, kPathMax);
    REC_LOG("open config file %s\r\n", cfg.config_path.c_str());
    if (access(cfg.config_path.c_str(), F_OK) != 0) {
        REC_LOG("config file not exist, :%s\r\ntry to use %s\r\n", cfg.config_path.c_str(), kDefaultConfig);
        cfg.config_path = kDefaultConfig;
        if (access(cfg.config_path.c_str(), F_OK) != 0) {
            REC_LOG("config file not exist, :%s\r\n", cfg.config_path.c_str());
            *status = 10;
            return -100;
        }
    }
    FILE* file = fopen(cfg.config_path.c_str(), "re");
    if (file == nullptr) {
        REC_LOG(" open config file fail\r\n");
        *status = 10;
        REC_LOG("end read config file \r\n");
        return -118;
    }
    char line[256];
    int eof = 0;
    while (!eof) {
        size_t len = 0;
        pub_cfg_get_line(file, line, sizeof(line), &len, &eof);
        char* key = nullptr;
        char* value = nullptr;
        if (pub_cfg_get_param_and_value(line, &key, &value) != 0 || key[0] == '\0') {
            continue;
        }
        cfg.mode = ELOG_MODE_RECORD;
        if (strcmp(key, "elog.log.path") == 0) {
            setLogPath(cfg, value, cmdLogPath);
            continue;
        }
        bool refused = false;
        for (const CountKey& k : kCountKeys) {
            if (strcmp(key, k.name) == 0 && !count32(value, cfg.*k.field)) {
                REC_LOG("invalid value of %s: %s (more than %u)", key, value, UINT32_MAX);
                refused = true;
            }
        }
        if (refused) {
            fclose(file);
            *status = 10;
            REC_LOG("end read config file \r\n");
            return -100;
        }
        for (const Key* k = keys(); k->name != nullptr; ++k) {
            if (strcmp(key, k->name) == 0) {
                k->set(cfg, value);
                break;
            }
        }
    }
    fclose(file);
    REC_LOG("end read config file \r\n");
    return 0;
}

int elog_cfg_check(const elog_config_st& cfg, int* status) {
    int ret = 0;
    bool anyOn = false;
    for (int s = 0; s < kStreamCount; ++s) {
        anyOn = anyOn || cfg.open[s] == 1;
    }
    const bool pfAlone = cfg.open[ELOG_CHANNEL_PF] == 1 && cfg.open[ELOG_CHANNEL_PFM] == 0 &&
                         cfg.open[ELOG_CHANNEL_HLS] == 0 && cfg.open[ELOG_CHANNEL_PHY0] == 0 &&
                         cfg.open[ELOG_CHANNEL_PHY1] == 0;
    if (cfg.mode != ELOG_MODE_RECORD) {
        REC_LOG("invalid ELog mode");
        ret = -100;
    } else if (!anyOn) {
        REC_LOG("invalid filter mode");
        *status = 20;
        ret = -100;
    } else if (pfAlone) {
        REC_LOG("pf is not support now, please pfm");
        *status = 20;
        ret = -100;
    }
    // In the order pf, pfm, hls, l1, l2; statuses 70-74 and 80-84 in that order.
    constexpr int kOrder[] = {ELOG_CHANNEL_PF, ELOG_CHANNEL_PFM, ELOG_CHANNEL_HLS, ELOG_CHANNEL_PHY0,
                              ELOG_CHANNEL_PHY1};
    for (int i = 0; ret == 0 && i < 5; ++i) {
        const int s = kOrder[i];
        if (cfg.open[s] != 1 || cfg.filter[s].empty()) {
            continue;
        }
        struct stat st {};
        if (stat(cfg.filter[s].c_str(), &st) != 0) {
            if (s == ELOG_CHANNEL_HLS) {
                REC_ERR("can not access filter file \"%s\"..error:%d-%s \n", cfg.filter[s].c_str(), errno,
                        strerror(errno));
            } else {
                REC_ERR("can not access filter file \"%s\"", cfg.filter[s].c_str());
            }
            *status = 80 + i;
            ret = -100;
        } else if (st.st_size == 0) {
            REC_ERR("size of filter file \"%s\" is 0", cfg.filter[s].c_str());
            *status = 70 + i;
            ret = -100;
        }
    }
    if (ret == 0 && !exists(cfg.log_path)) {
        makeFolders(cfg.log_path);
        if (!exists(cfg.log_path)) {
            REC_ERR("can not access path after create it:\"%s\"", cfg.log_path.c_str());
            *status = 41;
            ret = -100;
        }
    }
    REC_LOG("elog_cfg_check end");
    return ret;
}

void elog_cfg_print(const elog_config_st& c) {
    REC_LOG("[cfg]config file = %s", c.config_path.c_str());
    REC_LOG("[cfg]elog.mode = %d", c.mode);
    REC_LOG("[cfg]elog.open.pf = %d", c.open[ELOG_CHANNEL_PF]);
    REC_LOG("[cfg]elog.open.pfm = %d", c.open[ELOG_CHANNEL_PFM]);
    REC_LOG("[cfg]elog.open.hls = %d", c.open[ELOG_CHANNEL_HLS]);
    REC_LOG("[cfg]elog.open.l1 = %d", c.open[ELOG_CHANNEL_PHY0]);
    REC_LOG("[cfg]elog.open.l2 = %d", c.open[ELOG_CHANNEL_PHY1]);
    REC_LOG("[cfg]elog.filter.pf = %s", c.filter[ELOG_CHANNEL_PF].c_str());
    REC_LOG("[cfg]elog.filter.pfm = %s", c.filter[ELOG_CHANNEL_PFM].c_str());
    REC_LOG("[cfg]elog.filter.hls = %s", c.filter[ELOG_CHANNEL_HLS].c_str());
    REC_LOG("[cfg]elog.filter.l1 = %s", c.filter[ELOG_CHANNEL_PHY0].c_str());
    REC_LOG("[cfg]elog.filter.l2 = %s", c.filter[ELOG_CHANNEL_PHY1].c_str());
    REC_LOG("[cfg]elog.log.path = %s", c.log_path.c_str());
    REC_LOG("[cfg]elog.log.name = %s", c.log_name.c_str());
    REC_LOG("[cfg]elog.log.name.suffix = %s", c.log_name_suffix.c_str());
    REC_LOG("[cfg]elog.device.at = %s", c.device_at.c_str());
    REC_LOG("[cfg]elog.device.data = %s", c.device_data.c_str());
    REC_LOG("[cfg]elog.intent.stop = %s", c.intent_stop.c_str());
    REC_LOG("[cfg]elog.auto.run = %d", c.auto_run);
    REC_LOG("[cfg]elog.min.free.space = %ld", c.min_free_space);
    REC_LOG("[cfg]elog.log.data.info = %ld", c.log_data_info);
    REC_LOG("[cfg]elog.app.run = %d", c.app_run);
    REC_LOG("[cfg]elog.circle.size = %ld", c.circle_size);
    REC_LOG("[cfg]elog.circle.files = %ld", c.circle_files);
    REC_LOG("[cfg]elog.out.buffer.size = %ld", c.out_buffer_size);
    REC_LOG("[cfg]elog.file.buffer.size = %ld", c.file_buffer_size);
    REC_LOG("[cfg]elog.log.folder.size = %u", c.log_folder_size);
    REC_LOG("[cfg]elog.save.type = %ld", c.save_type);
    REC_LOG("[cfg]qv.channel.trace.name = %s", c.channel_name[0].c_str());
    REC_LOG("[cfg]qv.channel.tt.name = %s", c.channel_name[1].c_str());
    REC_LOG("[cfg]qv.channel.pl0.name = %s", c.channel_name[2].c_str());
    REC_LOG("[cfg]qv.channel.pl1.name = %s", c.channel_name[3].c_str());
    REC_LOG("[cfg]elog.output.pf.bin = %d", c.output_pf_bin);
    REC_LOG("[cfg]elog.hl.print = %d", c.hl_print);
}

}  // namespace qv_elog
