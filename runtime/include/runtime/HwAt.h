#pragma once
// hw_at_t: the typed interface of the OFDM modem over one AT channel. Each operation turns its arguments into one
// AT command; a setting returns once its command is written, a query blocks its caller up to 2 s for the reply and
// parses it. Operations may run on several threads at once (the channel orders them). Unsolicited reports become
// event_t records handed to the owner's callback on the AT reader thread; the callback must return quickly and
// must not wait for an AT reply.
//
// Results: 0; -1 null handle or a failed write; -2 a bad argument or a malformed reply; -4 the event logger or its
// FTP server is already in the requested state; -6 the reply lacks its header (or never came); -7 the channel's
// queue is full; -9 the modem does not offer the operation.

#include <cstdint>

/// A field with this value is unset: left out of a command, or absent from a reply.
inline constexpr int INVALID_LONG_VALUE = INT32_MIN;
/// The most values (or lines) taken from one reply.
inline constexpr int MAX_AT_RET_NUM = 32;

struct radio_params_config_t {
    int freq;
    int bandwidth;  // kHz: 1400, 3000, 5000, 10000, 15000, 20000
    int power;      // dBm, -40..40
    int dl_rate;    // kbit/s
    int ul_rate;
};

/// Radio measurements in the order the modem reports them.
struct radio_params_t {
    int ant_idx;
    int earfcn;
    int cell_id;
    int rssi;
    int pathloss;
    int rsrp;
    int rsrq;
    int snr;
    int distance;
    int tx_power;
    int dl_throughput_total_tbs;
    int ul_throughput_total_tbs;
    int dlsch_tb_error_per;
    int mcs;
    int rb_num;
    int wide_cqi;
    int max_snr;
    int min_snr;
    int dlsch_tb_error_per_total;
};
static_assert(sizeof(radio_params_t) == 19 * 4);

struct ps_data_bearer_state_t {
    int data_priority;
    bool state;
};
struct ps_data_bearer_states_t {
    ps_data_bearer_state_t tports[3];
};

struct aocn_dev_info_t {
    char id[65];
    int type;         // 0 or 1
    int band_bitmap;  // 0..15
};

struct dev_addr_t {
    int data_priority;
    char ip_addr[16];
    char paired_ip_addr[16];
};
struct dev_addrs_t {
    int type;
    int tports_num;
    dev_addr_t tports[3];
};

enum tdd_config : int { TDDC_2D3U = 0, TDDC_3D2U = 1, TDDC_4D1U = 2, TDDC_MAX = 3 };
enum power_ctrl_type : int { POWER_OFF = 0, POWER_ON = 1, REBOOT = 2 };

// Unsolicited reports, as delivered to the owner's callback.
enum at_event_id : int {
    AT_EVENT_INVALID = 0,
    AT_EVENT_ACCESS_STATE = 1,          // "^DACSI:"
    AT_EVENT_SYNC_STATE = 2,            // "^DSYSI:"
    AT_EVENT_PS_BEARER_DATA_STATE = 3,  // "^DPDBSI:"
    AT_EVENT_MAX_POWER_STATE = 4,       // "^DMPRI:"
    AT_EVENT_RADIO_PARAMS = 5,          // "^DRPRI:"
    AT_EVENT_MAX = 6,
};

struct event_header_t {
    int event_id;
};
struct event_access_state_t {
    event_header_t header;
    bool state;
};
struct event_sync_state_t {
    event_header_t header;
    bool state;
};
struct event_ps_bearer_data_state_t {
    event_header_t header;
    int data_priority;
    bool state;
};
struct event_max_power_state_t {
    event_header_t header;
    bool state;
};
struct event_radio_params_t {
    event_header_t header;
    radio_params_t params;
};

/// The 128-byte record handed to the event callback, zeroed before each report; read by its event_id.
union event_t {
    char raw[128];
    event_header_t header;
    event_access_state_t access;
    event_sync_state_t sync;
    event_ps_bearer_data_state_t bearer;
    event_max_power_state_t max_power;
    event_radio_params_t radio;
};
static_assert(sizeof(event_t) == 128);

/// Called on the AT reader thread with an event_t.
using hw_at_event_cb_fp = void (*)(char* event, void* ctx);

struct hw_at_t {
    int (*enable_cfun)(hw_at_t* h, bool on);
    int (*enable_reporting_access_state)(hw_at_t* h, bool on);
    int (*get_access_state)(hw_at_t* h, bool* p_on, bool* p_state);
    int (*enable_reporting_sync_state)(hw_at_t* h, bool on);
    int (*get_sync_state)(hw_at_t* h, bool* p_on, bool* p_synced);
    int (*enable_reporting_ps_data_bearer_state)(hw_at_t* h, bool on);
    int (*get_reporting_ps_data_bearer_state)(hw_at_t* h, bool* p_on, ps_data_bearer_states_t* p_states);
    int (*config_ps_data_bearer)(hw_at_t* h, int data_priority, const char* p_dev_name);
    int (*enable_reporting_max_power)(hw_at_t* h, bool on);
    int (*get_max_power_state)(hw_at_t* h, bool* p_on, bool* p_state);
    int (*config_radio_params)(hw_at_t* h, const radio_params_config_t* p_config);
    int (*get_configured_radio_params)(hw_at_t* h, radio_params_config_t* p_config);
    int (*enable_reporting_radio_params)(hw_at_t* h, bool on);
    int (*get_reporting_radio_params_state)(hw_at_t* h, bool* p_on, radio_params_t* p_params);
    int (*config_aocn_band)(hw_at_t* h, int bitmap);
    int (*config_aocn_type)(hw_at_t* h, int type);
    int (*get_aocn_dev_info)(hw_at_t* h, aocn_dev_info_t* p_info);
    int (*get_aocn_dev_addr)(hw_at_t* h, dev_addrs_t* p_addrs);
    int (*config_aocn_paired_dev_id)(hw_at_t* h, const char* p_id);
    int (*get_aocn_paired_dev_id)(hw_at_t* h, char* p_id, unsigned size);
    int (*config_aocn_access_password)(hw_at_t* h, const char* p_pwd);
    int (*get_aocn_access_password)(hw_at_t* h, char* p_pwd, unsigned size);
    int (*exec_fxt_command)(hw_at_t* h, const char* p_cmd);
    int (*save_radio_params_to_nvram)(hw_at_t* h, const radio_params_config_t* p_config);
    int (*get_radio_params_from_nvram)(hw_at_t* h, radio_params_config_t* p_config);
    int (*enable_freq_hopping_ctrl)(hw_at_t* h, bool on);
    int (*get_freq_hopping_ctrl_enabled_state)(hw_at_t* h, bool* p_on);
    int (*config_uart_baud_rate)(hw_at_t* h, int baud);
    int (*get_uart_baud_rate)(hw_at_t* h, int* p_baud);
    int (*set_tdd_config)(hw_at_t* h, int conf);
    int (*get_tdd_config)(hw_at_t* h, int* p_conf);
    int (*enable_elog)(hw_at_t* h, bool on);
    int (*get_elog_enabled_state)(hw_at_t* h, bool* p_on);
    int (*enable_elog_ftp_server)(hw_at_t* h, bool on);
    int (*get_elog_ftp_server_state)(hw_at_t* h, bool* p_on);
    int (*get_phy_version)(hw_at_t* h, char* p_ver, unsigned size);
    int (*get_upl_version)(hw_at_t* h, char* p_ver, unsigned size);
    int (*get_mod_version)(hw_at_t* h, char* p_ver, unsigned size);
    int (*net_cfg)(hw_at_t* h, int interface, const char* p_master_addr, const char* p_slave_addr);
    int (*get_net_cfg)(hw_at_t* h, int* p_if, char* p_addr, unsigned size);
    int (*power_ctrl)(hw_at_t* h, int type);
    int (*start_ota)(hw_at_t* h, int device);
    /// The raw pass-through: a known command word goes through its handler, any other text is written as it is.
    int (*send_command)(hw_at_t* h, const char* p_cmd, char* p_ret, unsigned size);
    /// Closes the channel (joining its reader) and frees the table.
    int (*close)(hw_at_t* h);
    void* priv_data;
};

/// Opens the table on an AT device. Null for a null or empty name, a null callback, a missing device or a channel
/// that cannot be opened.
hw_at_t* hw_at_open(const char* p_dev_name, hw_at_event_cb_fp at_event_cb, void* p_ctx);
