/*
 * Keeps one record of the radio device: the settings fill it once, and the events handed in
 * afterwards change its link state. The role flag set at construction decides whether the
 * interface name is copied and whether radio parameters update the signal strength. The fields
 * that events change are atomics, so readers on another thread take no lock, while the names are
 * plain arrays and must be filled before other threads read them.
 */
#include "wireless_networkmanager/ZorNetworkManager.h"

#include <cstring>

#include "runtime/Log.h"
#include "runtime/MsgData.h"
#include "setting/Settings.h"
#include "wireless_devices/ZorTypes.h"

namespace zor {

bool ZorNetworkManager::initFromSettings() {
    const Settings* settings = Settings::getInstance();
    if (settings == nullptr) {
        return false;
    }
    const DeviceInfo& info = settings->getDeviceInfo();
    mDeviceStatus.networkID = info.networkID;
    memcpy(mDeviceStatus.typeName, info.typeName, sizeof(mDeviceStatus.typeName));
    if (mSlave) {
        memcpy(mDeviceStatus.ethName, info.ethName, sizeof(mDeviceStatus.ethName));
    }
    mDeviceStatus.connectStatus = false;
    // Names are logged with an explicit length, so one that fills its 8 bytes without a terminator
    // still prints within its field.
    const std::string_view type = fieldText(mDeviceStatus.typeName);
    if (mSlave) {
        LOGD("networkID:%d typeName:%.*s ethName:%.*s connectStatus %d", info.networkID, static_cast<int>(type.size()),
             type.data(), static_cast<int>(fieldText(mDeviceStatus.ethName).size()), mDeviceStatus.ethName, 0);
    } else {
        LOGD("networkID:%d typeName:%.*s connectStatus %d", info.networkID, static_cast<int>(type.size()), type.data(),
             0);
    }
    return true;
}

int ZorNetworkManager::handle_wireless_device_event(uint8_t /*networkId*/, int eventId, const MsgData* data) {
    if (data == nullptr) {
        if (mSlave) {
            LOGE("The input pMsgData is NULL!");
        } else {
            LOGE("The input pData is NULL!");
        }
        return -2;
    }
    switch (eventId) {
        case ZOR_ACCESS_STATE_EVENT: {
            // The event id alone tells which type data points to. The cast is not checked at run
            // time, so a sender must pair this id with a MsgDataBool.
            const bool up = static_cast<const runtime::MsgDataBool*>(data)->getValue();
            mDeviceStatus.connectStatus = up;
            const std::string_view type = fieldText(mDeviceStatus.typeName);
            LOGD("Received device(networkID: %d, typeName: %.*s) connectStatus %d", mDeviceStatus.networkID.load(),
                 static_cast<int>(type.size()), type.data(), up);
            break;
        }
        case ZOR_MAX_POWER_EVENT:
            LOGD("Received ZOR_MAX_POWER_EVENT");
            break;
        case ZOR_RADIO_PARAM_EVENT:
            if (mSlave) {
                mDeviceStatus.rssi =
                    static_cast<int16_t>(static_cast<const runtime::MsgDataRadioParams*>(data)->getParams()->rssi);
            }
            LOGD("Received ZOR_RADIO_PARAM_EVENT");
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace zor
