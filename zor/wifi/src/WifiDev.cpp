/*
 * Fills a table of operations for one WiFi role and turns the outcome of the control behind it
 * into small return codes. A station operation starts a command sequence on the wpa context,
 * blocks in wpa_wait until the sequence has recorded a result, and then copies out what the
 * context stored. An access-point operation checks that its context exists and hands the value to
 * the settings functions. wifi_dev_open puts the same functions into the table for both roles but
 * starts one control, so operations of the other role find a null context and return -1. A scan
 * takes one start_scan and then repeated get_scan_result calls, with scan_position in priv_data
 * remembering the place between them.
 */
#include "WifiDev.h"

#include <cstring>
#include <new>
#include <string>

#include "WiFiTypes.h"
#include "WifiStation.h"
#include "runtime/Log.h"
#include "wireless_devices/ZorTypes.h"

namespace zor {
namespace {

/// The station bounds every sequence itself; this only keeps a caller from waiting on a control that has
/// stopped answering altogether.
constexpr int kWaitMs = 90 * 1000;

// Reads a fixed-size record field that may have no terminator: strnlen stops at N, so a field with
// no zero byte gives exactly N characters.
template <size_t N>
std::string fieldText(const char (&field)[N]) {
    return {field, strnlen(field, N)};
}

// Clears the field first, so that no old bytes remain behind a short text. A text of N or more
// bytes fills the field without a terminator, so a caller that needs one must cut the text to N -
// 1 first.
template <size_t N>
void copyField(char (&field)[N], const std::string& text) {
    memset(field, 0, N);
    memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

wpa_ctx_t* station(wifi_dev_t* dev) {
    return dev != nullptr && dev->priv_data != nullptr ? dev->priv_data->wpa_context : nullptr;
}

// WpaWait::Scan ends when the supplicant accepts the scan, not when its networks are known;
// get_scan_result does that second wait.
int start_scan(wifi_dev_t* dev) {
    wpa_ctx_t* wpa = station(dev);
    if (wpa == nullptr) {
        return -1;
    }
    if (wpa_scan(wpa) != 0) {
        return -4;
    }
    const cmd_state state = wpa_wait(wpa, WpaWait::Scan, kWaitMs);
    LOGD("scan finished %d\n", state);
    if (state != FINISHED_SUCCESS) {
        return -2;
    }
    // A new scan is read from its first network, even if the previous list was left half read.
    dev->priv_data->scan_position = 0;
    return 0;
}

// Hands out one network per call and sets `finished` on the call after the last one. With two
// networks, calls one and two fill in an SSID and call three reports the end.
int get_scan_result(wifi_dev_t* dev, void* out) {
    wpa_ctx_t* wpa = station(dev);
    if (wpa == nullptr || out == nullptr) {
        return -1;
    }
    if (wpa_finished(wpa, WpaWait::Scan) != FINISHED_SUCCESS ||
        wpa_wait(wpa, WpaWait::ScanResults, kWaitMs) != FINISHED_SUCCESS) {
        return -10;
    }
    const std::vector<uint8_t> packed = wpa_get_scan_results(wpa);
    auto* result = static_cast<zor_scan_result_t*>(out);
    memset(result, 0, sizeof(*result));
    // A reference, so that the increment below is kept in priv_data for the next call.
    unsigned& position = dev->priv_data->scan_position;
    const unsigned count = packed.empty() ? 0 : packed[0];
    size_t offset = 1;
    // Entries vary in length, so the place of the next one is found by walking from the start. The
    // count byte is at offset 0 and a three-letter SSID takes 2 + 3 + 2 + 2 = 9 bytes, which puts
    // the second entry at offset 10.
    for (unsigned i = 0; i < position && i < count; ++i) {
        uint16_t len = 0;
        memcpy(&len, &packed[offset], sizeof(len));
        offset += 2 + len + 2 + 2;
    }
    if (position >= count) {
        result->finished = true;
        // Rewinds, so that another call reads the same list again from the start.
        position = 0;
        return 0;
    }
    uint16_t len = 0;
    // memcpy because an entry can begin at an odd offset, where a direct uint16_t read would be
    // misaligned.
    memcpy(&len, &packed[offset], sizeof(len));
    const uint8_t* ssid = &packed[offset + 2];
    memcpy(result->ssid, ssid, len < sizeof(result->ssid) ? len : sizeof(result->ssid));
    memcpy(&result->frequency, ssid + len, sizeof(result->frequency));
    memcpy(&result->signalLevel, ssid + len + 2, sizeof(result->signalLevel));
    ++position;
    LOGD("ssid %.*s, frequency %d, snr %d\n", static_cast<int>(len), reinterpret_cast<const char*>(ssid),
         result->frequency, result->signalLevel);
    return 0;
}

int connect(wifi_dev_t* dev, const void* record) {
    wpa_ctx_t* wpa = station(dev);
    if (wpa == nullptr || record == nullptr) {
        return -1;
    }
    const auto* paired = static_cast<const zor_paired_t*>(record);
    const std::string ssid = fieldText(paired->wifi_ssid);
    const std::string psk = fieldText(paired->wifi_password);
    // wpa_connect does not wait for a running sequence, so -4 also means that the station was
    // busy, besides an unusable SSID or password.
    if (wpa_connect(wpa, ssid.c_str(), psk.c_str()) != 0) {
        return -4;
    }
    return wpa_wait(wpa, WpaWait::Connect, kWaitMs) == FINISHED_SUCCESS ? 0 : -2;
}

int disconnect(wifi_dev_t* dev, const void* /*text*/) {
    wpa_ctx_t* wpa = station(dev);
    if (wpa == nullptr) {
        return -1;
    }
    if (!wpa_has_network(wpa)) {
        return 0;
    }
    if (wpa_disconnect(wpa, nullptr) != 0) {
        return -4;
    }
    if (wpa_wait(wpa, WpaWait::Disconnect, kWaitMs) != FINISHED_SUCCESS) {
        return -2;  // the supplicant refused, or never answered: the station may still be on the network
    }
    // The stored status outlives the connection: wpa_get_status asks nothing while the station is
    // off, and get_connect_status would go on handing out the old SSID and address.
    wpa_clear_wifi_status(wpa);
    return 0;
}

int get_connect_status(wifi_dev_t* dev, void* out) {
    wpa_ctx_t* wpa = station(dev);
    if (wpa == nullptr || out == nullptr) {
        return -1;
    }
    if (wpa_get_status(wpa) != 0) {
        return -4;
    }
    wpa_wait(wpa, WpaWait::Status, kWaitMs);
    const wifi_status_t status = wpa_get_wifi_status(wpa);
    auto* result = static_cast<zor_connect_status_t*>(out);
    memset(result, 0, sizeof(*result));
    result->connect_status = static_cast<uint8_t>(status.state);
    zor_device_status_t& device = result->zor_device_status[0];
    device.rssi = status.signal_level;
    // The address is a terminated text; an SSID fills its field.
    copyField(device.ip_addr, status.ip.substr(0, sizeof(device.ip_addr) - 1));
    copyField(device.wifi_ssid, status.ssid);
    return 0;
}

ap_ctx_t* accessPoint(wifi_dev_t* dev) {
    return dev != nullptr && dev->priv_data != nullptr ? dev->priv_data->ap_context : nullptr;
}

int get_wifi_channel(wifi_dev_t* dev, void* out) {
    if (accessPoint(dev) == nullptr) {
        return -1;
    }
    return hostapd_get_channel(static_cast<char*>(out)) == 0 ? 0 : -2;
}

int set_wifi_channel(wifi_dev_t* dev, const void* text) {
    if (accessPoint(dev) == nullptr) {
        return -1;
    }
    return hostapd_set_channel(static_cast<const char*>(text)) == 0 ? 0 : -2;
}

int set_wifi_bw(wifi_dev_t* dev, const void* text) {
    if (accessPoint(dev) == nullptr) {
        return -1;
    }
    return hostapd_set_bandwidth(static_cast<const char*>(text)) == 0 ? 0 : -2;
}

int set_wifi_datarate(wifi_dev_t* dev, const void* text) {
    if (accessPoint(dev) == nullptr) {
        return -1;
    }
    return hostapd_set_datarate(static_cast<const char*>(text)) == 0 ? 0 : -2;
}

int get_channel_status(wifi_dev_t* dev, void* out) {
    if (accessPoint(dev) == nullptr) {
        return -1;
    }
    return hostapd_get_channel_status(static_cast<channel_status*>(out)) == 0 ? 0 : -2;
}

// `role` has to be the one the handle was opened with, as it picks the control to stop. That
// control must be down before priv_data is deleted, because its event thread uses priv_data as
// callback context. The handle is gone after a return of 0.
int closeDev(wifi_dev_t* dev, uint8_t role) {
    if (dev == nullptr || dev->priv_data == nullptr) {
        return -1;
    }
    if (role == WIFI_ROLE_STA) {
        wpa_deinit(dev->priv_data->wpa_context);
    } else {
        hostapd_deinit(dev->priv_data->ap_context);
    }
    delete dev->priv_data;
    delete dev;
    return 0;
}

// Runs on the control's event thread and passes the event on with the context the caller gave to
// wifi_dev_open.
void notify_state_event(const wifi_event_t* event, void* context) {
    const auto* priv = static_cast<const dev_priv_data*>(context);
    if (priv != nullptr && priv->wifi_event_cb != nullptr) {
        priv->wifi_event_cb(event, priv->p_wifi_event_cb_ctx);
    }
}

}  // namespace

wifi_dev_t* wifi_dev_open(uint8_t role, wifi_event_cb_fp cb, void* ctx, const char* dev_name) {
    if (cb == nullptr || (role != WIFI_ROLE_AP && role != WIFI_ROLE_STA)) {
        LOGW("Invalid parameters\n");
        return nullptr;
    }
    auto* dev = new (std::nothrow) wifi_dev_t{};
    if (dev == nullptr) {
        LOGW("Failed to allocate wifi_dev_t!");
        return nullptr;
    }
    dev->priv_data = new (std::nothrow) dev_priv_data{};
    if (dev->priv_data == nullptr) {
        LOGW("Failed to allocate struct priv_data_t!");
        delete dev;
        return nullptr;
    }
    dev->start_scan = start_scan;
    dev->get_scan_result = get_scan_result;
    dev->connect = connect;
    dev->disconnect = disconnect;
    dev->get_wifi_channel = get_wifi_channel;
    dev->set_wifi_channel = set_wifi_channel;
    dev->set_wifi_bw = set_wifi_bw;
    dev->set_wifi_datarate = set_wifi_datarate;
    dev->get_connect_status = get_connect_status;
    dev->get_channel_status = get_channel_status;
    dev->close = closeDev;
    // Both fields are set before the control starts, since its thread may report an event before
    // the init call returns.
    dev->priv_data->wifi_event_cb = cb;
    dev->priv_data->p_wifi_event_cb_ctx = ctx;

    if (role == WIFI_ROLE_STA) {
        dev->priv_data->wpa_context = wpa_init(notify_state_event, dev->priv_data, dev_name);
        if (dev->priv_data->wpa_context == nullptr) {
            LOGW("Failed to call wpa_init!");
        }
    } else {
        dev->priv_data->ap_context = hostapd_init(notify_state_event, dev->priv_data);
        if (dev->priv_data->ap_context == nullptr) {
            LOGW("Failed to call hostapd_init!");
        }
    }
    // No control is running here, so nothing else refers to the two objects and they can go
    // directly.
    if (dev->priv_data->wpa_context == nullptr && dev->priv_data->ap_context == nullptr) {
        delete dev->priv_data;
        delete dev;
        return nullptr;
    }
    return dev;
}

}  // namespace zor
