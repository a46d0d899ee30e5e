#pragma once
// What the station and access-point controls tell the WiFi device layer, on their event-loop threads.

#include <cstdint>

namespace zor {

enum wifi_event_id : int32_t {
    WIFI_EVENT_CONNECT_STATE = 1,  // state: a station is connected (to us, or we to a network)
    WIFI_EVENT_RADIO_PARAMS = 2,   // freq and rssi of the network we are on
};

struct wifi_event_t {
    int32_t id;
    bool state;
    uint16_t freq;
    int16_t rssi;
};

/// `event` lives only for the call.
using wifi_event_cb_fp = void (*)(const wifi_event_t* event, void* ctx);

}  // namespace zor
