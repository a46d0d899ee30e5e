#pragma once
// The access-point side of the WiFi device layer. hostapd_init brings up the address server and the
// access-point daemon as init services, attaches to the daemon's control socket and reports on its
// event-loop thread when a station joins or leaves. Channel, bandwidth and data rate are key=value lines of
// a settings file that outside scripts share; those functions may be called from any thread and take no lock.

#include <cstdint>

#include "WifiEvents.h"

namespace zor {

constexpr const char* HOSTAPD_CONF_FILE = "/tmp/hostapd.conf";
constexpr unsigned HOSTAPD_CONF_LEN = 128;
constexpr const char* HOSTAPD_CTRL_DIR = "/tmp/hostapd/";
constexpr const char* HOSTAPD_CTRL_SOCKET = "/tmp/hostapd/wlan0";
constexpr const char* AP_SETTINGS_FILE = "/tmp/monitor/wifi";
constexpr const char* AP_CONFIG_SCRIPT = "/system/bin/ap_config.sh";

/// The access point's channels: the "ch_list" and "wifi_ch" values, terminated.
struct channel_status {
    char supported_channel[120];
    char current_channel[8];
};
static_assert(sizeof(channel_status) == 128);

struct ap_ctx_t;

/// Null for a null callback, when the daemon's control socket does not appear in time, or when it cannot be
/// attached.
ap_ctx_t* hostapd_init(wifi_event_cb_fp event_cb, void* ctx);
/// Stops the event loop and the two services and releases the context. Null is ignored.
void hostapd_deinit(ap_ctx_t* ctx);

/// The "wifi_ch" value into `out` (128 bytes). 0, or -1 when the file or the key is missing.
int hostapd_get_channel(char* out);
/// Each writes its key; 0, -1 for a missing file, -2 for a value that is too long for the line or holds a
/// control character.
int hostapd_set_channel(const char* text);
int hostapd_set_bandwidth(const char* text);
int hostapd_set_datarate(const char* text);
/// "ch_list" and "wifi_ch" into `out`; -1 when either is missing or does not fit.
int hostapd_get_channel_status(channel_status* out);

/// Reading and writing one key of the settings file `file`. Read: the value (at most 110 characters) into
/// `value` of `size` bytes; 0, -1 when absent, -2 when it does not fit. Write: 0, -1 for a missing file.
int ap_settings_read(const char* file, const char* key, char* value, unsigned size);
int ap_settings_write(const char* file, const char* key, const char* value);

}  // namespace zor
