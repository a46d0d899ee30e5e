#pragma once
// The unit as a WiFi access point, for the air end: channel, bandwidth and data rate go to the access point's
// settings, the network name and passphrase for pairing come from its configuration, and a station joining or
// leaving is reported as the access state. Operations run on the processor's threads; events on the access
// point's event-loop thread.

#include <memory>

#include "WiFiCommands.h"
#include "wireless_devices/ZorMaster.h"

namespace zor {

class WiFiMaster : public ZorMaster {
public:
    WiFiMaster(const char* typeName, uint8_t networkId);
    ~WiFiMaster() override;

    bool init() override { return true; }
    int zor_set_default_connect() override { return 0; }
    /// Network name and passphrase of the access point into the zor_paired_t.
    int zor_get_paired_info(void* record) override;
    /// The access point has no device password to put back.
    int zor_restore_password() override { return 0; }
    int zor_enable_device(bool /*enable*/) override { return 0; }
    int zor_get_channel(void* name) override;
    int zor_set_channel(void* name) override;
    int zor_set_bandwidth(void* value) override;
    int zor_set_datarate(void* value) override;
    int zor_get_supported_channels(void* value) override;
    int zor_set_debug_status(bool /*on*/) override { return -9; }
    int zor_set_paired_connect() override { return 0; }
    int zor_get_password() override { return 0; }

    /// The bridge's events: id 1 is the access state, anything else no event.
    int handled_event_report(int eventId, const MsgData* value);

private:
    std::unique_ptr<WIFICommandsMaster> mWIFICommandsMaster;
};

}  // namespace zor
