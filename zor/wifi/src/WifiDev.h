#pragma once
// The WiFi device layer: one table of operations over the station control (role 1) or the access-point
// control (role 0). Operations run on the caller's thread and block until the control has done what they
// asked, within a bound of their own; events come from the control's thread through the callback given to
// wifi_dev_open.
//
// Every operation returns 0 on success; -1 for a null handle or context; -4 when the control refused the
// request; -2 when it failed; -10 for scan results while no scan succeeded.

#include <cstdint>

#include "WifiAccessPoint.h"
#include "WifiEvents.h"

namespace zor {

struct wpa_ctx_t;

enum wifi_role : uint8_t {
    WIFI_ROLE_AP = 0,
    WIFI_ROLE_STA = 1,
};

struct dev_priv_data {
    wpa_ctx_t* wpa_context = nullptr;
    ap_ctx_t* ap_context = nullptr;
    wifi_event_cb_fp wifi_event_cb = nullptr;
    void* p_wifi_event_cb_ctx = nullptr;
    unsigned scan_position = 0;  // the next stored network get_scan_result hands out
};

struct wifi_dev_t {
    dev_priv_data* priv_data;
    int (*start_scan)(wifi_dev_t* dev);
    /// out: a zor_scan_result_t.
    int (*get_scan_result)(wifi_dev_t* dev, void* out);
    /// record: a zor_paired_t, whose wifi_ssid and wifi_password are used.
    int (*connect)(wifi_dev_t* dev, const void* record);
    int (*disconnect)(wifi_dev_t* dev, const void* text);
    /// out: 128 bytes.
    int (*get_wifi_channel)(wifi_dev_t* dev, void* out);
    int (*set_wifi_channel)(wifi_dev_t* dev, const void* text);
    int (*set_wifi_bw)(wifi_dev_t* dev, const void* text);
    int (*set_wifi_datarate)(wifi_dev_t* dev, const void* text);
    /// out: a zor_connect_status_t.
    int (*get_connect_status)(wifi_dev_t* dev, void* out);
    /// out: a channel_status.
    int (*get_channel_status)(wifi_dev_t* dev, void* out);
    /// Stops the control of `role` and releases the table.
    int (*close)(wifi_dev_t* dev, uint8_t role);
};

/// Opens the layer for `role`, starting its control (the station on `dev_name`). Null for a null callback,
/// an unknown role, or a control that does not start.
wifi_dev_t* wifi_dev_open(uint8_t role, wifi_event_cb_fp cb, void* ctx, const char* dev_name);

}  // namespace zor
