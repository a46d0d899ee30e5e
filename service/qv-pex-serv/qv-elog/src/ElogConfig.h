#pragma once
// The recorder's configuration: key = value lines read over the defaults, and the checks before a start.

#include <cstdint>
#include <string>

#include "elog/elog_engine.h"

namespace qv_elog {

/// Streams, one per engine channel and numbered as they are.
inline constexpr int kStreamCount = ELOG_CHANNEL_COUNT;
inline constexpr const char* kStreamNames[kStreamCount] = {"PF", "HLS", "PHY0", "PHY1", "PFM"};

inline constexpr const char* kDefaultConfig = "/system/etc/qv-elog/qv-elog.cfg";

struct elog_config_st {
    int open[kStreamCount] = {1, 1, 1, 1, 0};  ///< by stream: pf, hls, l1, l2, pfm
    std::string filter[kStreamCount];
    std::string log_path = "log";
    std::string log_name = "YYYY-MM-DD_hh:mm:ss";
    std::string log_name_suffix = "bin";
    long min_free_space = 5;
    long circle_size = 300;
    long circle_files = 1;
    uint32_t log_folder_size = 3;  ///< a larger value is refused, never cut
    int output_pf_bin = 1;
    int hl_print = 0;
    std::string channel_name[4];  ///< trace (PF, PFM), tt (HLS), pl0, pl1
    std::string device_at, device_data, intent_stop;
    int auto_run = 0, app_run = 0;
    long log_data_info = 0, out_buffer_size = 32, file_buffer_size = 128, save_type = 1;
    uint8_t hls_token[ELOG_HLS_TOKEN_COUNT][ELOG_HLS_TOKEN_SIZE] = {};

    int mode = 0;
    std::string config_path;
    std::string parent_log_path;  ///< the log path before "/elog"; what the media scanner is told about
    std::string app_path;         ///< the program's folder, with its '/'
};

/// Longest log path (with its "/elog"). A longer one is refused, never cut: a cut path names another folder.
inline constexpr size_t kMaxLogPath = 159;

/// Reads the configuration file over the defaults. `cmdLogPath` is the -l path (empty without -l). 0, or -100
/// / -118 with `*status` the exit status to announce (10).
int elog_cfg_read(elog_config_st& cfg, const std::string& configPath, const std::string& cmdLogPath, int* status);

/// The checks before a start: a stream on, its filter file there and not empty, the log folder there. 0, or
/// -100 with `*status` the exit status (20, 70-74, 80-84, 41).
int elog_cfg_check(const elog_config_st& cfg, int* status);

/// The log lines "[cfg]<key> = <value>" of every value (never the HLS tokens).
void elog_cfg_print(const elog_config_st& cfg);

/// "1" gives 1, anything else 0.
int switchValue(const std::string& value);

/// 32 hex digits as 16 bytes; false (and 16 zero bytes) for anything else.
bool parseToken(const std::string& hex, uint8_t out[ELOG_HLS_TOKEN_SIZE]);

}  // namespace qv_elog
