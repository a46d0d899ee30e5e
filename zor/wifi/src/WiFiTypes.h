#pragma once
// Records of the WiFi station device: its connection status and its scan results. Texts are zero-padded and
// have no terminator when full.

#include <cstdint>

namespace zor {

struct zor_device_status_t {
    char current_channel[8];
    int16_t rssi;
    uint8_t snr;
    uint32_t tx_count;
    uint32_t rx_count;
    char ip_addr[16];
    char gateway[16];
    char wifi_ssid[32];
};

struct zor_connect_status_t {
    uint8_t network_id;
    uint8_t connect_status;  // 1 connected, 2 not completed, 0 unknown
    zor_device_status_t zor_device_status[2];
};

struct zor_scan_result_t {
    bool finished;  // set on the answer after the last network
    uint16_t frequency;
    int16_t signalLevel;
    char ssid[32];
};

}  // namespace zor
