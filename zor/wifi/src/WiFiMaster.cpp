#include "WiFiMaster.h"

#include <cstring>
#include <string>
#include <string_view>

#include "common/FileIo.h"
#include "runtime/Log.h"
#include "wireless_devices/ZorTypes.h"

namespace zor {
namespace {

/// A value for a 32-byte field of the pairing record: it must fit whole and hold no control character.
bool fitsField(std::string_view value, size_t size) {
    if (value.size() > size) {
        return false;
    }
    for (const char c : value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

}  // namespace

WiFiMaster::WiFiMaster(const char* typeName, uint8_t networkId)
    : ZorMaster(typeName, networkId), mWIFICommandsMaster(std::make_unique<WIFICommandsMaster>(this)) {}

// The bridge goes first: it stops the event loop that reports through this device.
WiFiMaster::~WiFiMaster() {
    mWIFICommandsMaster.reset();
}

int WiFiMaster::zor_get_paired_info(void* record) {
    if (record == nullptr) {
        return -2;
    }
    std::string content;
    if (common::readFile(HOSTAPD_CONF_FILE, content) != 0) {
        LOGE("open hostapd conf file failure\n");
        return -1;
    }
    auto* paired = static_cast<zor_paired_t*>(record);
    constexpr std::string_view kPassphrase = "wpa_passphrase=";
    std::string_view rest = content;
    int ret = 0;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const size_t at = line.find(kPassphrase);
        std::string_view value;
        char* field = nullptr;
        if (line.starts_with("ssid=")) {
            value = line.substr(5);
            field = paired->wifi_ssid;
        } else if (at != std::string_view::npos) {
            value = line.substr(at + kPassphrase.size());
            field = paired->wifi_password;
        } else {
            continue;
        }
        // Cut, the peer would join another network or fail to log in; either way it is no pairing.
        if (!fitsField(value, sizeof(paired->wifi_ssid))) {
            LOGE("%s in hostapd conf does not fit\n", field == paired->wifi_ssid ? "ssid" : "passphrase");
            ret = -2;
            continue;
        }
        memset(field, 0, sizeof(paired->wifi_ssid));
        memcpy(field, value.data(), value.size());
    }
    return ret;
}

int WiFiMaster::zor_get_channel(void* name) {
    if (name == nullptr) {
        LOGE("Invalid channel num\n");
        return -2;
    }
    const int ret = mWIFICommandsMaster->sendCommand(COMMAND_WIFI_GET_CHANNEL, nullptr, name);
    if (ret != 0) {
        LOGE("get channel failed, ret %d\n", ret);
    }
    return ret;
}

int WiFiMaster::zor_set_channel(void* name) {
    if (name == nullptr) {
        LOGE("Invalid channel num\n");
        return -2;
    }
    const int ret = mWIFICommandsMaster->sendCommand(COMMAND_WIFI_SET_CHANNEL, name, nullptr);
    if (ret != 0) {
        LOGE("set channel failed, ret %d\n", ret);
    }
    return ret;
}

int WiFiMaster::zor_set_bandwidth(void* value) {
    if (value == nullptr) {
        LOGE("Invalid bandwidth\n");
        return -2;
    }
    const int ret = mWIFICommandsMaster->sendCommand(COMMAND_WIFI_SET_BANDWIDTH, value, nullptr);
    if (ret != 0) {
        LOGE("set bandwidth failed, ret %d\n", ret);
    }
    return ret;
}

int WiFiMaster::zor_set_datarate(void* value) {
    if (value == nullptr) {
        LOGE("Invalid datarate\n");
        return -2;
    }
    const int ret = mWIFICommandsMaster->sendCommand(COMMAND_WIFI_SET_DATARATE, value, nullptr);
    if (ret != 0) {
        LOGE("set datarate failed, ret %d\n", ret);
    }
    return ret;
}

int WiFiMaster::zor_get_supported_channels(void* value) {
    if (value == nullptr) {
        LOGE("Invalid supported channels\n");
        return -2;
    }
    const int ret = mWIFICommandsMaster->sendCommand(COMMAND_WIFI_GET_SUPPORTED_CHANNELS, nullptr, value);
    if (ret != 0) {
        LOGE("get channels failed, ret %d\n", ret);
    }
    return ret;
}

int WiFiMaster::handled_event_report(int eventId, const MsgData* value) {
    return ZorMaster::handled_event_report(eventId == 1 ? ZOR_ACCESS_STATE_EVENT : ZOR_INVALID_EVENT, value);
}

}  // namespace zor
