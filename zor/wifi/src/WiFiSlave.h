#pragma once
// The unit as a WiFi station, for the ground end: scans, joins the network that pairing names, leaves it,
// and reports the link's state and signal. Operations run on the processor's threads and block until the
// station has done them; events arrive on the station's event-loop thread.

#include <memory>

#include "WiFiCommands.h"
#include "WiFiTypes.h"
#include "wireless_devices/ZorSlave.h"

namespace zor {

class WiFiSlave : public ZorSlave {
public:
    /// `dev_name`: the station's interface (wlan0, wlan1 or wlan2).
    WiFiSlave(const char* typeName, uint8_t networkId, const char* dev_name);
    ~WiFiSlave() override;

    bool init() override { return true; }
    int zor_set_default_connect() override { return 0; }
    int zor_enable_device(bool /*enable*/) override { return 0; }
    int zor_scan() override;
    int zor_get_scan_results(zor_scan_result_t* results) override;
    /// Joins the network named by the zor_paired_t's wifi_ssid with its wifi_password.
    int zor_connect(void* record) override;
    int zor_disconnect(void* arg) override;
    int zor_get_connect_status(zor_connect_status_t* status) override;
    int zor_set_debug_status(bool /*on*/) override { return -9; }
    int zor_get_password() override { return 0; }
    int zor_get_connect_state(bool* /*state*/) override { return 0; }

    /// The bridge's events: id 1 the access state, id 2 the radio parameters, anything else no event.
    int handled_event_report(int eventId, const MsgData* value);

private:
    std::unique_ptr<WIFICommandsSlave> mWIFICommandsSlave;
};

}  // namespace zor
