#include "dpc/ZorProcessorSlave.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/FileIo.h"
#include "dpc/Leds.h"
#include "runtime/Log.h"
#include "wireless_devices/OFDMModem.h"
#include "wireless_devices/OFDMSlave.h"

namespace zor {

namespace {

const ZorProcessor::EventTexts kSlaveEventTexts = {
    {"", "SLV: ACCESS_STATE: ", "SLV: SYNC_STATE: ", "SLV: PS_BEARED_DATA_STATE: ", "SLV: MAX_POWER: ", "SLV: "},
    50,
};

constexpr mode_t kSecretMode = 0600;

uint8_t ackResult(int ret) {
    return ret == 0 ? PARAM_ACK_ACCEPTED : PARAM_ACK_FAILED;
}

bool paired() {
    return access(ZOR_PAIRED_INFO_FILE, F_OK) == 0;
}

}  // namespace

ZorProcessorSlave::ZorProcessorSlave() : ZorProcessor(kSlaveComponentId, kSlaveEventTexts) {}

ZorProcessorSlave::~ZorProcessorSlave() {
    stopTaskAndTimer();
    mZorSlave.reset();  // closes the AT channel: no event reaches the observer afterwards
}

bool ZorProcessorSlave::init() {
    if (!takeDeviceInfo()) {
        return false;
    }
    // Taken before the device exists: its first event and the first tick find it in place.
    mZorNetworkManager = ZorNetworkManagerSlave::getInstance();
    if (mZorNetworkManager == nullptr) {
        LOGE("ZorNetworkManagerSlave getInstance failed");
        return false;
    }
    mZorSlave = std::make_unique<OFDMSlave>("OFDM", mDeviceInfo.networkID);
    if (!mZorSlave->init()) {
        LOGE("mZorSlave(%s) init failed!", mZorSlave->getTypeName());
        return false;
    }
    if (mZorSlave->setZorSlaveObserver(&mZorSlaveObserver) != 0) {
        LOGE("mZorSlave(%s) setZorSlaveObserver mZorSlaveObserver failed!", mZorSlave->getTypeName());
        return false;
    }
    if (mZorSlave->zor_enable_device(mDeviceInfo.enableFlag) != 0) {
        LOGE("mZorSlave(%s) zor_enable_device (%d) failed", mZorSlave->getTypeName(), mDeviceInfo.enableFlag);
        return false;
    }
    if (!startStatusTimer()) {
        return false;
    }
    setLed(Led::One, 2);
    return true;
}

void ZorProcessorSlave::dispatch(const mavlink_message_t& frame) {
    switch (frame.msgid) {
        case MAVLINK_MSG_ID_COMMAND_LONG:
            handleMavlinkCmdLong(&frame);
            break;
        case MAVLINK_MSG_ID_PARAM_EXT_SET:
            handleMavlinkParamExtSet(&frame);
            break;
        default:
            break;
    }
}

int ZorProcessorSlave::handleMavlinkParamExtSet(const mavlink_message_t* frame) {
    mavlink_param_ext_set_t request;
    mavlink_msg_param_ext_set_decode(frame, &request);
    const std::string_view id = fieldText(request.param_id);
    int ret = 0;
    if (id == "ZOR_CONNECT") {
        LOGD("received ZOR_CONNECT");
        zor_paired_t record;
        memcpy(&record, request.param_value + 1, sizeof(record));
        ret = record.auto_paired != 0 ? mZorSlave->zor_set_default_connect() : mZorSlave->zor_connect(&record);
    } else if (id == "ZOR_DISCONNECT") {
        LOGD("received ZOR_DISCONNECT");
        ret = mZorSlave->zor_disconnect(request.param_value + 1);
        // Unpaired only when the modem really left the paired password.
        if (ret == 0 && unlink(ZOR_PAIRED_INFO_FILE) != 0) {
            if (errno == ENOENT) {
                LOGD("No paired info file");
            } else {
                LOGE("remove paired info file failed");
            }
        }
    } else if (id == "ZOR_DEBUGFLAG") {
        LOGD("received ZOR_DEBUGFLAG");
        const bool on = request.param_value[0] != 0;
        setDebugFlag(on);
        ret = mZorSlave->zor_set_debug_status(on);
        sendMavlinkParamExtSet(MAVLINK_SYS_ID, kMasterComponentId, request.param_id, request.param_value);
        return ret;
    } else if (id == "wireless_prop") {
        LOGD("received ZOR_WIRELESSPROP");
        return handleWirelessProp(&request);
    } else if (id == "ZOR_MASTER_PW") {
        LOGD("received ZOR_MASTER_PW");
        zor_paired_t record;
        memcpy(&record, request.param_value, sizeof(record));
        LOGD("auto_paired %d", record.auto_paired);
        memcpy(mPassword, record.ofdm_password, sizeof(mPassword));
        toUpper(mPassword, sizeof(mPassword));
    } else if (id == "ZOR_PW_RECV") {
        LOGE("received ZOR_MASTER_PW_RECEIVED\n");
        // Decided before the ACK: an empty or unusable password would switch the radio to nothing.
        const std::string_view password = fieldText(mPassword);
        if (!isSafePassword(password)) {
            LOGW("no usable password kept, ZOR_PW_RECV refused");
            sendMavlinkParamExtAck(request.param_id, request.param_value, PARAM_ACK_FAILED);
            return -2;
        }
        // Acknowledge first: changing the password drops the radio link that the answer travels on.
        sendMavlinkParamExtAck(request.param_id, request.param_value, PARAM_ACK_ACCEPTED);
        return applyPairing();
    } else if (id == "ZOR_ENABLEELOG") {
        LOGD("received ZOR_ENABLEELOG");
        ret = mZorSlave->zor_enable_elog(fieldText(request.param_value) == "1");
    } else {
        // The value is left out: it may carry a password.
        LOGW("Meet unsupported feature(param_id: %.*s)", static_cast<int>(id.size()), id.data());
        sendMavlinkParamExtAck(request.param_id, request.param_value, PARAM_ACK_FAILED);
        return -6;
    }
    sendMavlinkParamExtAck(request.param_id, request.param_value, ackResult(ret));
    return ret;
}

int ZorProcessorSlave::applyPairing() {
    zor_paired_t record{};
    memcpy(record.ofdm_password, mPassword, sizeof(record.ofdm_password));
    const int ret = mZorSlave->zor_connect(&record);
    // Replaced whole and readable by the owner alone: the file's existence means paired, so it is never half.
    const int written = common::replaceFile(
        ZOR_PAIRED_INFO_FILE, std::span(reinterpret_cast<const uint8_t*>(&record), sizeof(record)), kSecretMode);
    if (written != 0) {
        LOGE("write ZOR_PAIRED_INFO_FILE failed\n");
        return -1;
    }
    LOGD("write ZOR_PAIRED_INFO_FILE success\n");
    return ret;
}

int ZorProcessorSlave::handleWirelessProp(const mavlink_param_ext_set_t* request) {
    if (request == nullptr) {
        return -2;
    }
    const std::string_view query = fieldText(request->param_value);
    if (query == "ch_list=PROP_READ" || query == "wifi_ch=PROP_READ") {
        // Only the master knows its channels: the question goes on to it, and it answers the asker.
        sendMavlinkParamExtSet(MAVLINK_SYS_ID, kMasterComponentId, request->param_id, request->param_value);
    } else if (query == "elog_status=PROP_READ") {
        bool on = false;
        const int ret = mZorSlave->zor_get_elog_status(&on);
        ParamValue value;
        setParamText(value, std::string("elog_status=") + (ret == 0 && on ? "1" : "0"));
        sendMavlinkParamExtAck(request->param_id, value, ackResult(ret));
    }
    return 0;
}

void ZorProcessorSlave::timesUp() {
    bool state = false;
    if (mZorSlave->zor_get_connect_state(&state) == 0) {
        mZorNetworkManager->zor_set_dev_connect_state(state);
    }
    zor_connstatus_value_t status{};
    for (zor_status_t* entry : {&status.ofdm, &status.wlan[0], &status.wlan[1], &status.wlan[2]}) {
        *entry = {0, 255, 0};
    }
    const bool isPaired = paired();
    status.ofdm.network_id = mZorNetworkManager->zor_get_dev_network_id();
    if (isPaired) {
        status.ofdm.connect_status = mZorNetworkManager->zor_get_dev_connect_status() ? 1 : 0;
        status.ofdm.rssi = status.ofdm.connect_status != 0 ? mZorNetworkManager->zor_get_dev_rssi() : 0;
    }
    status.active_network_id = status.ofdm.network_id;
    status.paired = isPaired ? 1 : 0;
    setLed(Led::Two, status.ofdm.connect_status != 0 ? 1 : 2);
    LOGD("ofdm STATUS %d, rssi %d", status.ofdm.connect_status, status.ofdm.rssi);
    LOGD("wlan0 wifi STATUS %d, rssi %d", status.wlan[0].connect_status, status.wlan[0].rssi);
    LOGD("wlan1 wifi STATUS %d, rssi %d", status.wlan[1].connect_status, status.wlan[1].rssi);
    LOGD("wlan2 wifi STATUS %d, rssi %d", status.wlan[2].connect_status, status.wlan[2].rssi);
    LOGD("active device id %d", status.active_network_id);
    ParamId id;
    runtime::fillField(id, "ZOR_CONNSTATUS");
    ParamValue value;
    memcpy(value, &status, sizeof(value));
    sendMavlinkParamExtSet(kGroundSystemId, 0, id, value);
}

}  // namespace zor
