#pragma once
// The setting service's picture of its radio device: which network and device it is, whether the radio link
// is up, and the last signal strength. The processor of the role passes every radio event here first (AT
// reader thread) and reads the record for its status tick (timer thread). Each field is read and written whole
// and atomically; no consistency between fields is needed.

#include <atomic>
#include <cstdint>

#include "runtime/Singleton.h"

namespace runtime {
class MsgData;
}

namespace zor {

using runtime::MsgData;

struct DeviceStatus {
    std::atomic<uint8_t> networkID{0};
    char typeName[8] = {};  // set once by init, before any event
    char ethName[8] = {};   // slave only
    std::atomic<bool> connectStatus{false};
    std::atomic<int16_t> rssi{0};  // slave only
};

class ZorNetworkManager {
public:
    virtual ~ZorNetworkManager() = default;
    ZorNetworkManager(const ZorNetworkManager&) = delete;
    ZorNetworkManager& operator=(const ZorNetworkManager&) = delete;

    /// One radio event of the device (ids of zor_event_t); the network id passed is not examined. -2 for null.
    virtual int handle_wireless_device_event(uint8_t networkId, int eventId, const MsgData* data);

    uint8_t zor_get_network_id() const { return mDeviceStatus.networkID; }
    bool zor_get_connect_status() const { return mDeviceStatus.connectStatus; }
    uint8_t zor_get_dev_network_id() const { return mDeviceStatus.networkID; }
    bool zor_get_dev_connect_status() const { return mDeviceStatus.connectStatus; }
    const char* zor_get_dev_eth_name() const { return mDeviceStatus.ethName; }
    const char* zor_get_dev_type_name() const { return mDeviceStatus.typeName; }
    int16_t zor_get_dev_rssi() const { return mDeviceStatus.rssi; }
    uint8_t zor_get_binded_status() const { return mBindedStatus; }
    void zor_set_binded_status(uint8_t status) { mBindedStatus = status; }
    void zor_set_dhcp_status(uint8_t status) { mDHCPStatus = status; }
    void zor_set_dev_connect_state(bool up) { mDeviceStatus.connectStatus = up; }
    const DeviceStatus* get_device_status() const { return &mDeviceStatus; }

protected:
    explicit ZorNetworkManager(bool slave) : mSlave(slave) {}
    /// Takes the device description from the settings; false without settings.
    bool initFromSettings();

private:
    const bool mSlave;  // the slave keeps the interface name and the rssi
    DeviceStatus mDeviceStatus;
    std::atomic<uint8_t> mBindedStatus{0};
    std::atomic<uint8_t> mDHCPStatus{0};
};

class ZorNetworkManagerMaster : public ZorNetworkManager, public runtime::Singleton<ZorNetworkManagerMaster> {
private:
    friend runtime::Singleton<ZorNetworkManagerMaster>;
    ZorNetworkManagerMaster() : ZorNetworkManager(false) {}
    bool init() { return initFromSettings(); }
};

class ZorNetworkManagerSlave : public ZorNetworkManager, public runtime::Singleton<ZorNetworkManagerSlave> {
private:
    friend runtime::Singleton<ZorNetworkManagerSlave>;
    ZorNetworkManagerSlave() : ZorNetworkManager(true) {}
    bool init() { return initFromSettings(); }
};

}  // namespace zor
