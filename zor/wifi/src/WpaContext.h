#pragma once
// The inside of a station control, shared by its monitor (WifiStationMonitor.cpp) and its command and event
// handling (WifiStation.cpp). Not for other users.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WTimer.h"
#include "WifiStation.h"
#include "WpaCtrl.h"
#include "common/UniqueFd.h"

namespace zor {

using WpaClock = std::chrono::steady_clock;

struct connect_request_ctx_t {
    int32_t network_id;
    std::string ssid;
    std::string psk;
};

/// The kind of request a command sequence serves, so that its end reaches the right waiter.
enum class Sequence { None, Scan, Connect, Disconnect, Status, Save };

struct wpa_ctx_t {
    // Set at wpa_init, read-only afterwards.
    std::string dev_name;
    std::string config_file;
    std::string sys_config_file;
    std::string supplicant_service;
    std::string dhcp_service;
    bool is_wlan0 = false;
    wifi_event_cb_fp event_cb = nullptr;
    void* event_cb_ctx = nullptr;
    common::UniqueFd epfd;

    // Everything below is guarded by `mu`, the connections included: the event loop and the requests both
    // send and receive under it.
    std::mutex mu;
    std::condition_variable changed;  // state, a finished byte, the connections or `finished` changed
    int32_t wstate = WSTATE_NONE;
    Sequence seq = Sequence::None;
    bool awaiting_reply = false;  // a command of the sequence is unanswered
    WpaClock::time_point deadline;
    int busy_retries = 0;
    bool scan_retry_due = false;
    WpaClock::time_point scan_retry_at;
    std::string wid;
    std::string ssid;
    std::string psk;
    std::string ctrl_interface;  // the control folder, ending in '/'
    wpa_ctrl* conn_ctrl = nullptr;
    wpa_ctrl* mon_ctrl = nullptr;
    WTimer* timer = nullptr;  // reconnection (wlan0): touched by the monitor only while no event loop runs
    uint8_t connect_state = STATE_INVALID;
    uint8_t scan_finished = FINISHED_SUCCESS;
    uint8_t scan_results_got = FINISHED_SUCCESS;
    uint8_t connect_finished = FINISHED_SUCCESS;
    uint8_t disconnect_finished = FINISHED_SUCCESS;
    uint8_t connect_status_finished = FINISHED_SUCCESS;
    std::vector<uint8_t> scan_result;
    wifi_status_t wifi_status;
    std::list<connect_request_ctx_t> connect_request;
    std::vector<wifi_event_t> outbox;  // events to hand on once `mu` is released
    int waiters = 0;                   // threads inside a request or wait; deinit lets them leave first
    bool finished = false;             // the control stops

    // Receive buffer of the event loop thread.
    std::vector<char> buf = std::vector<char>(31744);
    std::mutex event_cb_mutex;
    std::atomic<bool> loop_stop{false};
    std::thread task;
    std::thread monitor_task;
};

// WifiStation.cpp, for the monitor; each takes `mu` itself unless it says otherwise.
/// Opens and attaches both connections to <ctrl_interface><dev_name>.
int wpa_connect_supplicant(wpa_ctx_t* ctx);
void wpa_event_loop(wpa_ctx_t* ctx);
/// Closes both connections and fails what waits on them. With `mu` held.
void wpa_close_connections(wpa_ctx_t* ctx);
/// Pauses the calling thread for `ms`; false when the control stops meanwhile.
bool wpa_pause(wpa_ctx_t* ctx, int ms);
/// The monitor thread's body (WifiStationMonitor.cpp).
void wpa_wlan_monitor(wpa_ctx_t* ctx);

}  // namespace zor
