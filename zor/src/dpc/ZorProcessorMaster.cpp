/*
 * Turns incoming MAVLink requests into calls on the radio device and answers each handled setting
 * or query with an ack or a value. init() puts the network manager in place first, then the device
 * with its observer, then the timer, and last the uevent and pairing tasks. Acks that belong to a
 * pairing are matched against its current phase under mBindedMutex. A timer tick reports the
 * connection state and drives LED 2 while no pairing runs.
 */
#include "dpc/ZorProcessorMaster.h"

#include <cstring>
#include <string>

#include "dpc/Leds.h"
#include "runtime/Log.h"
#include "wireless_devices/OFDMMaster.h"

namespace zor {

namespace {

// The position in the list is the event id, so entry 0 is a filler. The base class keeps a
// reference to this object, which therefore has to live as long as any processor.
const ZorProcessor::EventTexts kMasterEventTexts = {
    {"", "MSR: ACCESS_STATE: ", "MSR: SYNC_STATE: ", "MSR: PS_BEARER_DATA_STATE: ", "MSR: MAX_POWER: ", "MSR: "},
    54,
};

/// A param_value as text: at most its 128 bytes, terminated.
struct ValueText {
    explicit ValueText(const ParamValue& value) {
        memcpy(text, value, sizeof(value));
        text[sizeof(value)] = '\0';
    }
    // Ends at the first zero byte, so a zero-padded field that holds "1" compares equal to "1".
    std::string_view view() const { return text; }
    char text[runtime::MAX_PARAM_VALUE_LEN + 1];
};

// The sender learns only success or failure: a -2 or a -6 both go out as 4.
uint8_t ackResult(int ret) {
    return ret == 0 ? PARAM_ACK_ACCEPTED : PARAM_ACK_FAILED;
}

}  // namespace

ZorProcessorMaster::ZorProcessorMaster() : ZorProcessor(kMasterComponentId, kMasterEventTexts) {}

ZorProcessorMaster::~ZorProcessorMaster() {
    // First, because the task and the timer use mZorMaster and mZorNetworkManager, and because
    // dispatch() and timesUp() must still resolve to this class while they run.
    stopTaskAndTimer();
    stopPairing();
    mZorMaster.reset();  // closes the AT channel: no event reaches the observer afterwards
}

bool ZorProcessorMaster::init() {
    if (!takeDeviceInfo()) {
        return false;
    }
    // Taken before the device exists: its first event and the first tick find it in place.
    mZorNetworkManager = ZorNetworkManagerMaster::getInstance();
    if (mZorNetworkManager == nullptr) {
        LOGE("ZorNetworkManagerMaster getInstance failed");
        return false;
    }
    mZorMaster = std::make_unique<OFDMMaster>("OFDM", mDeviceInfo.networkID);
    if (!mZorMaster->init()) {
        LOGE("mZorMaster(%s) init failed", mZorMaster->getTypeName());
        return false;
    }
    // Attached before the device is enabled, so events raised by enabling it find their observer.
    if (mZorMaster->setZorMasterObserver(&mZorMasterObserver) != 0) {
        LOGE("mZorMaster(%s) setZorMasterObserver mZorMasterObserver failed!", mZorMaster->getTypeName());
        return false;
    }
    if (mZorMaster->zor_enable_device(mDeviceInfo.enableFlag) != 0) {
        LOGE("mZorMaster(%s) zor_enable_device (%d) failed", mZorMaster->getTypeName(), mDeviceInfo.enableFlag);
        return false;
    }
    if (!startStatusTimer()) {
        return false;
    }
    // From here on a failure no longer fails init(): the radio can be configured without pairing,
    // and mUeventStarted and mPairingStarted record which of the two tasks runs.
    if (mUevents.open() != 0) {
        LOGE("no uevent socket: pairing by match code is off");
    } else if (mZorRecvUEventTask.run("mZorRecvUEventTask") == 0) {
        mUeventStarted = true;
    }
    // Set before the task is run, so the new thread can't find it still false.
    mPairingRunning = true;
    mPairingStarted = mZorMacthCodePairedTask.run("ZorMacthCodePairedTask") == 0;
    return true;
}

// The handlers' return values are dropped here; a requester sees a failure only through the ack
// that the handler sends.
void ZorProcessorMaster::dispatch(const mavlink_message_t& frame) {
    switch (frame.msgid) {
        case MAVLINK_MSG_ID_COMMAND_LONG:
            handleMavlinkCmdLong(&frame);
            break;
        case MAVLINK_MSG_ID_PARAM_EXT_REQUEST_READ:
            handleMavlinkParamExtRead(&frame);
            break;
        case MAVLINK_MSG_ID_PARAM_EXT_SET:
            handleMavlinkParamExtSet(&frame);
            break;
        case MAVLINK_MSG_ID_PARAM_EXT_ACK:
            handleMavlinkParamExtAck(&frame);
            break;
        default:
            break;
    }
}

int ZorProcessorMaster::handleMavlinkParamExtSet(const mavlink_message_t* frame) {
    mavlink_param_ext_set_t request;
    mavlink_msg_param_ext_set_decode(frame, &request);
    const std::string_view id = fieldText(request.param_id);
    ValueText value(request.param_value);
    int ret = 0;
    if (id == "ZOR_DEBUGFLAG") {
        // Tests the raw byte, not text: the character '0' (48) also switches debugging on, and
        // only a zero byte switches it off. ZOR_ENABLEELOG below compares with the text "1"
        // instead.
        const bool on = request.param_value[0] != 0;
        setDebugFlag(on);
        ret = mZorMaster->zor_set_debug_status(on);
    } else if (id == "wireless_prop") {
        // Returns at once because handleWirelessProp() sends its own ack; falling through would
        // send a second one.
        return handleWirelessProp(&request);
    } else if (id == "ZOR_SETRADIOCFG") {
        ret = mZorMaster->zor_set_radio_config(value.text);
    } else if (id == "ZOR_ENABLEELOG") {
        ret = mZorMaster->zor_enable_elog(value.view() == "1");
    } else if (id == "ZOR_SETFRQCHAN") {
        ret = mZorMaster->zor_set_channel(value.text);
    } else if (id == "ZOR_SETBANDWIDTH") {
        ret = mZorMaster->zor_set_bandwidth(value.text);
    } else if (id == "ZOR_SETDATARATE") {
        ret = mZorMaster->zor_set_datarate(value.text);
    } else {
        // The value is left out: a command meant for the slave may carry a password.
        LOGW("Meet unsupported feature(param_id: %.*s)", static_cast<int>(id.size()), id.data());
        sendMavlinkParamExtAck(request.param_id, request.param_value, PARAM_ACK_FAILED);
        return -6;
    }
    sendMavlinkParamExtAck(request.param_id, request.param_value, ackResult(ret));
    return ret;
}

// Reads that arrive in the form of a set: the value names a property, as in "wifi_ch=PROP_READ",
// and the ack carries "wifi_ch=" and the channel name in place of the request's text.
int ZorProcessorMaster::handleWirelessProp(const mavlink_param_ext_set_t* request) {
    const Settings* settings = Settings::getInstance();
    if (settings == nullptr || request == nullptr) {
        return -2;
    }
    const ValueText query(request->param_value);
    std::string answer;
    int ret = 0;
    if (query.view() == "ch_list=PROP_READ") {
        answer = "ch_list=";
        const SupportedChannelTable& table = settings->getSupportedChannelTable();
        // Bounded by kEntries as well as by the stored count, so a count larger than the table
        // can't lead past its end.
        for (size_t i = 0; i < table.channelNums && i < SupportedChannelTable::kEntries; ++i) {
            if (i > 0) {
                answer += ',';
            }
            answer += fieldText(table.channel[i].channelName);
        }
        LOGD("The supportedChannelTable channel: %s", answer.c_str());
    } else if (query.view() == "wifi_ch=PROP_READ") {
        char name[16] = {};
        ret = mZorMaster->zor_get_channel(name);
        answer = std::string("wifi_ch=") + name;
    } else if (query.view() == "radio_cfg=PROP_READ") {
        char config[256] = {};
        ret = mZorMaster->zor_get_radio_config(config);
        answer = std::string("radio_cfg=") + config;
    } else if (query.view() == "elog_status=PROP_READ") {
        bool on = false;
        ret = mZorMaster->zor_get_elog_status(&on);
        // A failed read gives "0" whatever the flag holds; the failed ack tells it apart from a
        // log that is off.
        answer = std::string("elog_status=") + (ret == 0 && on ? "1" : "0");
    }
    ParamValue value;
    setParamText(value, answer);  // cut to the 128 bytes of the field
    sendMavlinkParamExtAck(request->param_id, value, ackResult(ret));
    return ret;
}

int ZorProcessorMaster::handleMavlinkParamExtRead(const mavlink_message_t* frame) {
    mavlink_param_ext_request_read_t request;
    mavlink_msg_param_ext_request_read_decode(frame, &request);
    const std::string_view id = fieldText(request.param_id);
    LOGD("the param_id is %.*s", static_cast<int>(id.size()), id.data());
    ParamValue value = {};
    int ret = 0;
    if (id == "ZOR_CHANSTATUS") {
        ret = mZorMaster->zor_get_supported_channels(value);
        memset(value, 0, sizeof(value));  // the OFDM device has no channel status to give
    } else {
        LOGW("Meet unsupported feature(param_id: %.*s)", static_cast<int>(id.size()), id.data());
        ret = -6;
    }
    // Sent for an unknown id too, with a value of zero bytes. PARAM_EXT_VALUE has no result field,
    // so the -6 stays on this side.
    sendMavlinkParamExtValue(request.param_id, value);
    return ret;
}

void ZorProcessorMaster::handleMavlinkParamExtAck(const mavlink_message_t* frame) {
    mavlink_param_ext_ack_t ack;
    mavlink_msg_param_ext_ack_decode(frame, &ack);
    const std::string_view id = fieldText(ack.param_id);
    // Held over both the phase test and the store, so the phase can't move on in between as long
    // as its writers take the same mutex.
    std::lock_guard lock(mBindedMutex);
    // Only the answer to the phase that runs now counts: a late ACK of the password must not confirm it.
    if ((id == "ZOR_MASTER_PW" && mBindedStatus == BIND_SENDING_PASSWORD) ||
        (id == "ZOR_PW_RECV" && mBindedStatus == BIND_CONFIRMING)) {
        // A refusal is stored like an acceptance, so whoever reads it must compare it with
        // PARAM_ACK_ACCEPTED.
        mPairedCodeRecv = ack.param_result;
    }
}

void ZorProcessorMaster::timesUp() {
    ParamValue value = {};
    const bool up = mZorNetworkManager->zor_get_connect_status();
    // The state is the byte 1 or 0, not a digit character; the other 127 bytes stay zero.
    value[0] = up ? 1 : 0;
    ParamId id;
    runtime::fillField(id, "ZOR_CONNSTATUS");
    // Target component 0 addresses all components of the ground system.
    sendMavlinkParamExtSet(kGroundSystemId, 0, id, value);
    // While a pairing runs, LED 2 shows its password going out.
    if (bindedStatus() == BIND_IDLE) {
        setLed(Led::Two, up ? 1 : 2);
    }
}

}  // namespace zor
