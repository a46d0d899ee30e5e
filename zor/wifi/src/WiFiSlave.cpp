#include "WiFiSlave.h"

#include <cstring>

#include "runtime/Log.h"
#include "wireless_devices/ZorTypes.h"

namespace zor {

WiFiSlave::WiFiSlave(const char* typeName, uint8_t networkId, const char* dev_name)
    : ZorSlave(typeName, networkId), mWIFICommandsSlave(std::make_unique<WIFICommandsSlave>(this, dev_name)) {}

// The bridge goes first: it stops the event loop that reports through this device.
WiFiSlave::~WiFiSlave() {
    mWIFICommandsSlave.reset();
}

int WiFiSlave::zor_scan() {
    const int ret = mWIFICommandsSlave->sendCommand(COMMAND_WIFI_SCAN, nullptr, nullptr);
    if (ret != 0) {
        LOGE("scan wifi failed, ret %d\n", ret);
    }
    return ret;
}

int WiFiSlave::zor_get_scan_results(zor_scan_result_t* results) {
    if (results == nullptr) {
        LOGE("wifi get scan result NULL\n");
        return -2;
    }
    const int ret = mWIFICommandsSlave->sendCommand(COMMAND_WIFI_GET_SCAN_RESULTS, nullptr, results);
    if (ret != 0) {
        LOGE("scan get results failed, ret %d\n", ret);
    }
    return ret;
}

int WiFiSlave::zor_connect(void* record) {
    if (record == nullptr) {
        LOGE("The input connect_buf is NULL!");
        return -2;
    }
    const int ret = mWIFICommandsSlave->sendCommand(COMMAND_WIFI_CONNECT, record, nullptr);
    if (ret != 0) {
        LOGE("wifi connect fail, ret %d\n", ret);
    }
    return ret;
}

int WiFiSlave::zor_disconnect(void* arg) {
    if (arg == nullptr) {
        return -2;
    }
    char ssid[33] = {};
    memcpy(ssid, arg, strnlen(static_cast<const char*>(arg), 32));
    const int ret = mWIFICommandsSlave->sendCommand(COMMAND_WIFI_DISCONNECT, ssid, nullptr);
    if (ret != 0) {
        LOGE("wifi disconnect fail, ret %d\n", ret);
    }
    return ret;
}

int WiFiSlave::zor_get_connect_status(zor_connect_status_t* status) {
    if (status == nullptr) {
        LOGE("wifi get connect status NULL\n");
        return -2;
    }
    zor_connect_status_t read{};
    const int ret = mWIFICommandsSlave->sendCommand(COMMAND_WIFI_GET_CONNECT_STATUS, nullptr, &read);
    if (ret != 0) {
        LOGE("wifi get connect status fail, ret %d\n", ret);
        return ret;
    }
    memset(status, 0, sizeof(*status));
    status->network_id = getNetworkId();
    status->connect_status = read.connect_status;
    status->zor_device_status[getNetworkId() & 1] = read.zor_device_status[0];
    return 0;
}

int WiFiSlave::handled_event_report(int eventId, const MsgData* value) {
    const int zorEvent = eventId == 1   ? ZOR_ACCESS_STATE_EVENT
                         : eventId == 2 ? ZOR_RADIO_PARAM_EVENT
                                        : ZOR_INVALID_EVENT;
    return ZorSlave::handled_event_report(zorEvent, value);
}

}  // namespace zor
