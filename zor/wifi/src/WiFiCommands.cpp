#include "WiFiCommands.h"

#include "WiFiMaster.h"
#include "WiFiSlave.h"
#include "runtime/Log.h"
#include "runtime/MsgData.h"

namespace zor {

WIFICommands::~WIFICommands() {
    if (mHld != nullptr) {
        mHld->close(mHld, mRole);
    }
}

int WIFICommands::sendCommand(COMMAND command, const void* in, void* out) {
    if (mHld == nullptr) {
        return -4;
    }
    wifi_dev_t* dev = mHld;
    switch (command) {
        case COMMAND_WIFI_SCAN:
            return dev->start_scan(dev);
        case COMMAND_WIFI_GET_SCAN_RESULTS:
            return out != nullptr ? dev->get_scan_result(dev, out) : 0;
        case COMMAND_WIFI_CONNECT:
            return in != nullptr ? dev->connect(dev, in) : 0;
        case COMMAND_WIFI_DISCONNECT:
            return in != nullptr ? dev->disconnect(dev, in) : 0;
        case COMMAND_WIFI_GET_CONNECT_STATUS:
            return out != nullptr ? dev->get_connect_status(dev, out) : 0;
        case COMMAND_WIFI_GET_CHANNEL:
            return out != nullptr ? dev->get_wifi_channel(dev, out) : 0;
        case COMMAND_WIFI_SET_CHANNEL:
            return in != nullptr ? dev->set_wifi_channel(dev, in) : 0;
        case COMMAND_WIFI_SET_BANDWIDTH:
            return in != nullptr ? dev->set_wifi_bw(dev, in) : 0;
        case COMMAND_WIFI_SET_DATARATE:
            return in != nullptr ? dev->set_wifi_datarate(dev, in) : 0;
        case COMMAND_WIFI_GET_SUPPORTED_CHANNELS:
            return out != nullptr ? dev->get_channel_status(dev, out) : 0;
        default:
            return -2;
    }
}

WIFICommandsMaster::WIFICommandsMaster(WiFiMaster* owner) : WIFICommands(WIFI_ROLE_AP), mWIFIMaster(owner) {
    mHld = wifi_dev_open(WIFI_ROLE_AP, MasterEventCb, this, nullptr);
    if (mHld == nullptr) {
        LOGW("Open WIFI master device failed\n");
    }
}

void WIFICommandsMaster::MasterEventCb(const wifi_event_t* event, void* ctx) {
    auto* self = static_cast<WIFICommandsMaster*>(ctx);
    if (event == nullptr || self == nullptr) {
        return;
    }
    if (event->id != WIFI_EVENT_CONNECT_STATE) {
        LOGW("WIFI event (id: %d) not handled!", event->id);
        return;
    }
    const runtime::MsgDataAccessReportingState value(event->state);
    self->mWIFIMaster->handled_event_report(WIFI_EVENT_CONNECT_STATE, &value);
}

WIFICommandsSlave::WIFICommandsSlave(WiFiSlave* owner, const char* dev_name)
    : WIFICommands(WIFI_ROLE_STA), mWIFISlave(owner) {
    mHld = wifi_dev_open(WIFI_ROLE_STA, SlaveEventCb, this, dev_name);
    if (mHld == nullptr) {
        LOGW("Open WIFI slave device failed\n");
    }
}

void WIFICommandsSlave::SlaveEventCb(const wifi_event_t* event, void* ctx) {
    auto* self = static_cast<WIFICommandsSlave*>(ctx);
    if (event == nullptr || self == nullptr) {
        return;
    }
    if (event->id == WIFI_EVENT_CONNECT_STATE) {
        const runtime::MsgDataAccessReportingState value(event->state);
        self->mWIFISlave->handled_event_report(WIFI_EVENT_CONNECT_STATE, &value);
    } else if (event->id == WIFI_EVENT_RADIO_PARAMS) {
        radio_params_t params{};
        params.rssi = event->rssi;
        const runtime::MsgDataRadioParams value(&params);
        self->mWIFISlave->handled_event_report(WIFI_EVENT_RADIO_PARAMS, &value);
    } else {
        LOGW("WIFI event (id: %d) not handled!", event->id);
    }
}

}  // namespace zor
