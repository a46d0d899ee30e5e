#pragma once
// The station side of the WiFi device layer: drives the supplicant of one interface (wlan0, wlan1 or wlan2)
// through its control socket.
//
// A monitor thread brings the supplicant up as an init service (configuration file, stale sockets, service
// restart, DHCP client), connects a command and an event connection to it, runs an event loop over them, and
// starts over whenever the supplicant's control socket disappears. Requests (scan, connect, disconnect,
// status) come from the device layer's threads and start a command sequence that advances one step per
// reply on the event-loop thread; events of the supplicant complete them. One sequence runs at a time: a
// scan or a disconnect waits for the one in progress, a connect or a status request is refused while one
// runs. Every sequence is bounded: a silent supplicant, a lost connection or a shutdown fails it, and the
// waits of wpa_wait end with it.
//
// Passphrases never reach the log.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "WifiEvents.h"

namespace zor {

enum WSTATE : int32_t {
    WSTATE_NONE = 0,
    WSTATE_IDLE = 1,
    WSTATE_SCAN = 2,
    WSTATE_GET_RESULTS = 3,
    WSTATE_ADDNET = 4,
    WSTATE_SETSSID = 5,
    WSTATE_SETPSK = 6,
    WSTATE_SETSCANSSID = 7,
    WSTATE_SELECTNET = 8,
    WSTATE_ENABLENET = 9,
    WSTATE_RECONNECT = 10,
    WSTATE_GET_STATUS = 11,
    WSTATE_SIGNAL_POLL = 12,
    WSTATE_DISCONNECT = 13,
    WSTATE_SAVE_CONFIG = 14,
    WSTATE_DISABLENET = 15,
};

enum CONNECT_STATE : uint8_t {
    STATE_DISCONNECT = 0,
    STATE_CONNECT = 1,
    STATE_CONNECT_FAILED = 2,
    STATE_INVALID = 255,
};

/// The outcome of a request, as the waits report it.
enum cmd_state : uint8_t {
    FINISHED_SUCCESS = 0,
    NOT_FINISHED = 1,
    FINISHED_FAILED = 2,
};

struct wifi_status_t {
    std::string ssid;
    std::string ip;
    std::string bssid;
    uint16_t freq = 0;
    int16_t signal_level = 0;
    int32_t state = 0;  // 1 connection completed, 2 not completed, 0 unknown
};

/// Longest SSID and passphrase a connect request takes.
constexpr size_t WPA_MAX_SSID_LEN = 256;
constexpr size_t WPA_MAX_PSK_LEN = 128;
/// Room for the packed scan results: a count byte, then per network a uint16 SSID length, the SSID bytes,
/// a uint16 frequency and an int16 signal level.
constexpr size_t WPA_SCAN_RESULT_SIZE = 16384;
constexpr size_t WPA_MAX_SCAN_SSID_LEN = 32;

struct wpa_ctx_t;

/// Starts the station control of `dev_name` (its monitor thread). Null for a null callback, a missing or
/// unknown interface name, or no resources.
wpa_ctx_t* wpa_init(wifi_event_cb_fp event_cb, void* ctx, const char* dev_name);
/// Stops the threads (ending every wait) and releases the context. The supplicant keeps running.
void wpa_deinit(wpa_ctx_t* ctx);

/// Requests; 0 once the sequence is under way, -1 when refused or the command could not be sent.
int wpa_scan(wpa_ctx_t* ctx);
int wpa_connect(wpa_ctx_t* ctx, const char* ssid, const char* psk);
/// `ssid` (may be null) is only checked against the current network.
int wpa_disconnect(wpa_ctx_t* ctx, const char* ssid);
/// 0 at once when not connected.
int wpa_get_status(wpa_ctx_t* ctx);
int save_wpa_conf(wpa_ctx_t* ctx);
/// Asks for the status every second while connected, until the control stops. Runs on the caller's thread.
void wpa_state_task(wpa_ctx_t* ctx);

/// What a request's caller waits for.
enum class WpaWait {
    Scan,         // the supplicant took the scan request
    ScanResults,  // the results of the scan are stored
    Connect,      // the connection attempt ended
    Disconnect,   // the disconnection ended
    Status,       // the status answer was processed
};
/// Waits until `what` is no longer NOT_FINISHED, at most `timeout_ms`; the state then (FINISHED_FAILED on
/// time-out or shutdown).
cmd_state wpa_wait(wpa_ctx_t* ctx, WpaWait what, int timeout_ms);
/// The current state of `what`, without waiting.
cmd_state wpa_finished(wpa_ctx_t* ctx, WpaWait what);
/// Waits until the control is connected to the supplicant and idle; false on time-out or shutdown.
bool wpa_wait_idle(wpa_ctx_t* ctx, int timeout_ms);

/// The packed scan results of the last scan.
std::vector<uint8_t> wpa_get_scan_results(wpa_ctx_t* ctx);
wifi_status_t wpa_get_wifi_status(wpa_ctx_t* ctx);
void wpa_clear_wifi_status(wpa_ctx_t* ctx);
uint8_t wpa_get_connect_state(wpa_ctx_t* ctx);
/// True when a network is known to disconnect from: one we added, or a connection.
bool wpa_has_network(wpa_ctx_t* ctx);

/// Log name of a state ("IDLE_STATE", ...).
const char* wpa_state_name(int32_t state);

// The supplicant's configuration file.
/// Rewrites `file` without its empty lines and without the network blocks that hold "disabled=1"; each
/// kept block follows an empty line. The file is replaced whole, keeping owner, group and mode. 0 or -1.
int update_conf_file(const char* file);
/// 0 when `file` holds a "ctrl_interface" line, else -1.
int check_conf_file(const char* file);
/// The value of the first "ctrl_interface=" line followed by '/', or nothing.
std::optional<std::string> get_ctrl_interface(const char* file);
/// Unlinks the socket files of `dir`. 0, or -1 when it cannot be opened.
int rm_dir_file(const char* dir);
/// 0 when the interface exists, else -1.
int get_net_interface_name(const char* name);

}  // namespace zor
