/*
 * Feeds frames from a queue to the subclass's dispatch() on one task, and sends outgoing messages
 * through one locked packing step to the link. The queue must be set before the task is run, while
 * the link may come and go: without one, send() returns 0 and packs nothing. Queue, link and run
 * flag are atomics because several threads use them. To stop, the run flag is cleared first, then
 * the queue is posted, then the task is joined.
 */
#include "dpc/ZorProcessor.h"

#include <cutils/properties.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/Log.h"
#include "runtime/MsgData.h"
#include "wireless_devices/ZorTypes.h"

namespace zor {

namespace {

constexpr uint8_t MAV_PARAM_EXT_TYPE_CUSTOM_VALUE = MAV_PARAM_EXT_TYPE_CUSTOM;
constexpr uint16_t MAVLINK_PARAM_COUNT = 1;
// Goes out through an unsigned 16-bit field, where -1 becomes 65535.
constexpr int16_t MAVLINK_PARAM_INDEX = -1;
// More than the 280 bytes a signed MAVLink 2 frame can take, so the buffer in send() holds
// whatever is packed.
constexpr size_t MAVLINK_MESSAGE_LENGHT_MAX = 512;
constexpr uint16_t kRequestAutopilotCapabilities = MAV_CMD_REQUEST_AUTOPILOT_CAPABILITIES;

/// The decimal number that starts `text` (0 when none).
unsigned leadingNumber(const char* text) {
    return static_cast<unsigned>(strtoul(text, nullptr, 10));
}

}  // namespace

void setParamText(ParamValue& value, std::string_view text) {
    runtime::fillField(value, text);
}

ZorProcessor::ZorProcessor(uint8_t componentId, const EventTexts& texts)
    : mComponentId(componentId), mEventTexts(texts) {}

// A repeat for subclasses that have already stopped: mTaskStarted is then false and only the
// timer's stop() is called again. It can't replace their call, because dispatch() is pure virtual
// at this level.
ZorProcessor::~ZorProcessor() {
    stopTaskAndTimer();
}

int ZorProcessor::setLink(LinkBase* link) {
    if (link == nullptr) {
        LOGE("The input pLinkBase is NULL!");
        return -2;
    }
    mLinkBase = link;
    return 0;
}

int ZorProcessor::unSetLink() {
    mLinkBase = nullptr;
    return 0;
}

int ZorProcessor::setMsgQueue(FrameQueue* queue) {
    if (queue == nullptr) {
        LOGE("The input pMsgQueue is NULL!");
        return -2;
    }
    mMsgQueue = queue;
    return 0;
}

int ZorProcessor::unSetMsgQueue() {
    mMsgQueue = nullptr;
    return 0;
}

bool ZorProcessor::ZorProcessorTaskRun() {
    if (mMsgQueue.load() == nullptr) {
        LOGE("mZorProcessorTask run failed!");
        return false;
    }
    // Set before the thread exists: handleMavlinkMsg() tests the flag at once and would end the
    // task if it were still false.
    mIsTaskRunning = true;
    if (mZorProcessorTask.run("ZorProcessorTask") != 0) {
        mIsTaskRunning = false;
        LOGE("mZorProcessorTask run failed!");
        return false;
    }
    // Tells stopTaskAndTimer() that there is a thread to join. It is a plain bool, so start and
    // stop belong on the same controlling thread.
    mTaskStarted = true;
    return true;
}

bool ZorProcessor::takeDeviceInfo() {
    const Settings* settings = Settings::getInstance();
    if (settings == nullptr) {
        LOGE("Settings getInstance failed");
        return false;
    }
    mDeviceInfo = settings->getDeviceInfo();
    const std::string_view type = fieldText(mDeviceInfo.typeName);
    if (type != "OFDM") {
        // A string_view need not end in a zero byte, hence the explicit length for %.*s.
        LOGW("Meet unsupported network(typeName:%.*s network_id:%d) devive type", static_cast<int>(type.size()),
             type.data(), mDeviceInfo.networkID);
        return false;
    }
    return true;
}

bool ZorProcessor::startStatusTimer() {
    return mConnectStatusTimer.start(this, 1000) == 0;
}

void ZorProcessor::stopTaskAndTimer() {
    if (mTaskStarted) {
        mIsTaskRunning = false;
        if (FrameQueue* queue = mMsgQueue.load()) {
            // Posted after the flag is cleared, so a task that wakes here finds the loop condition
            // false. If dequeue() reports an error the loop breaks at once; if it still delivers a
            // frame, that one is dispatched first.
            queue->post();
        }
        mZorProcessorTask.join();
        mTaskStarted = false;
    }
    mConnectStatusTimer.stop();
}

// Reads the queue pointer once, so unSetMsgQueue() doesn't end a running task and the queue must
// outlive it. Stop the task before unsetting the queue, since stopTaskAndTimer() needs the pointer
// to post. A dequeue error ends the task.
bool ZorProcessor::handleMavlinkMsg() {
    FrameQueue* queue = mMsgQueue.load();
    while (mIsTaskRunning && queue != nullptr) {
        Frame frame;
        if (queue->dequeue(frame) != 0) {
            LOGE("mMsgQueue dequeue error");
            break;
        }
        dispatch(*frame);
    }
    return false;
}

// The lock covers the packing only, so a slow link->write() does not keep other senders from
// packing. The result of the write is not passed on.
template <typename Pack>
int ZorProcessor::send(const char* logText, Pack&& pack) {
    LinkBase* link = mLinkBase.load();
    if (link == nullptr) {
        return 0;
    }
    uint8_t bytes[MAVLINK_MESSAGE_LENGHT_MAX];
    uint16_t len = 0;
    {
        std::lock_guard lock(mSendLock);
        mavlink_message_t frame;
        // Packing takes the next sequence number from mOutStatus and advances it, which is why it
        // needs the lock. The zeroed status flags select MAVLink 2, which message ids above 255
        // such as PARAM_EXT_ACK (324) require.
        pack(&mOutStatus, &frame);
        len = mavlink_msg_to_send_buffer(bytes, &frame);
    }
    if (logText != nullptr) {
        LOGD("%s: %u", logText, static_cast<unsigned>(len));
    }
    link->write(reinterpret_cast<const char*>(bytes), len);
    return 0;
}

// The senders use the status form of the pack functions: it takes our one sequence, and it copies param_value
// whole, where the plain form stops at the first zero byte and would cut a pairing record.
int ZorProcessor::sendMavlinkParamExtAck(const ParamId& id, const ParamValue& value, uint8_t result) {
    return send("sendMavlinkParamExtAck, mavlink_message_len", [&](mavlink_status_t* status, mavlink_message_t* f) {
        mavlink_msg_param_ext_ack_pack_status(MAVLINK_SYS_ID, mComponentId, status, f, id, value,
                                              MAV_PARAM_EXT_TYPE_CUSTOM_VALUE, result);
    });
}

int ZorProcessor::sendMavlinkParamExtValue(const ParamId& id, const ParamValue& value) {
    return send("sendMavlinkParamExtValue, mavlink_message_len", [&](mavlink_status_t* status, mavlink_message_t* f) {
        mavlink_msg_param_ext_value_pack_status(MAVLINK_SYS_ID, mComponentId, status, f, id, value,
                                                MAV_PARAM_EXT_TYPE_CUSTOM_VALUE, MAVLINK_PARAM_COUNT,
                                                static_cast<uint16_t>(MAVLINK_PARAM_INDEX));
    });
}

int ZorProcessor::sendMavlinkParamExtSet(uint8_t targetSystem, uint8_t targetComponent, const ParamId& id,
                                         const ParamValue& value) {
    return send("sendMavlinkParamExtSet mavlink_message_len", [&](mavlink_status_t* status, mavlink_message_t* f) {
        mavlink_msg_param_ext_set_pack_status(MAVLINK_SYS_ID, mComponentId, status, f, targetSystem, targetComponent,
                                              id, value, MAV_PARAM_EXT_TYPE_CUSTOM_VALUE);
    });
}

int ZorProcessor::sendMavlinkStatustext(uint8_t severity, std::string_view text, uint8_t componentId) {
    char field[MAVLINK_MSG_STATUSTEXT_FIELD_TEXT_LEN];
    runtime::fillField(field, text);
    return send("sendMavlinkStatustext mavlink_message_len", [&](mavlink_status_t* status, mavlink_message_t* f) {
        // The id 0 marks a text that is complete in one message: what exceeds the 50-byte field is
        // not sent in further chunks.
        mavlink_msg_statustext_pack_status(MAVLINK_SYS_ID, componentId, status, f, severity, field, 0, 0);
    });
}

int ZorProcessor::sendMavlinkAutopilotVersion(uint8_t major, uint8_t minor, uint16_t build) {
    // Major in the top byte, minor in the next, build in the low 16 bits: 7, 2 and 1234 give
    // 0x070204D2.
    const uint32_t version = static_cast<uint32_t>(major) << 24 | static_cast<uint32_t>(minor) << 16 | build;
    const uint8_t zeros8[8] = {};
    const uint8_t uid2[18] = {};
    return send(nullptr, [&](mavlink_status_t* status, mavlink_message_t* f) {
        mavlink_msg_autopilot_version_pack_status(MAVLINK_SYS_ID, mComponentId, status, f, 0, version, 0, 0, 0, zeros8,
                                                  zeros8, zeros8, 0, 0, 0, uid2);
    });
}

int ZorProcessor::handleMavlinkCmdLong(const mavlink_message_t* frame) {
    mavlink_command_long_t cmd;
    mavlink_msg_command_long_decode(frame, &cmd);
    if (cmd.command != kRequestAutopilotCapabilities) {
        return -1;
    }
    char incremental[PROPERTY_VALUE_MAX] = {};
    char release[PROPERTY_VALUE_MAX] = {};
    property_get("ro.build.version.incremental", incremental, "");
    property_get("ro.build.version.release", release, "");
    // Only the low 16 bits are kept: an incremental of 70000 is sent as 4464.
    const auto build = static_cast<uint16_t>(leadingNumber(incremental));
    const auto major = static_cast<uint8_t>(leadingNumber(release));
    // The minor number is the third part of the release ("7.1.2" gives 2), as the ground station reads it.
    uint8_t minor = 0;
    // A release with fewer than two dots, such as "8.1", leaves the minor at 0.
    if (const char* first = strchr(release, '.')) {
        if (const char* second = strchr(first + 1, '.')) {
            minor = static_cast<uint8_t>(leadingNumber(second + 1));
        }
    }
    return sendMavlinkAutopilotVersion(major, minor, build);
}

int ZorProcessor::handleEventReport(uint8_t networkId, int eventId, const MsgData* data, uint8_t textComponentId) {
    if (data == nullptr) {
        LOGE("The input pMsgData is NULL!");
        return -2;
    }
    // Called ahead of the filters below, so the manager also gets events of other networks and
    // those that arrive with debug off.
    mZorNetworkManager->handle_wireless_device_event(networkId, eventId, data);
    if ((eventId == ZOR_MAX_POWER_EVENT || eventId == ZOR_RADIO_PARAM_EVENT) &&
        networkId != mZorNetworkManager->zor_get_network_id()) {
        LOGD("Event(%d) is not current network_id, IGNORED!", eventId);
        return 0;
    }
    // The range test also keeps eventId within the prefixes array that is indexed next.
    if (eventId <= ZOR_INVALID_EVENT || eventId >= ZOR_EVENT_MAX || !mZorDebugFlag) {
        return 0;
    }
    std::string text = mEventTexts.prefixes[eventId];
    text += data->toString();
    // The min() keeps resize() from padding a short text with zero bytes. A bufferSize of 54
    // leaves at most 53 characters, of which the status text field then takes 50.
    text.resize(std::min(text.size(), mEventTexts.bufferSize - 1));
    return sendMavlinkStatustext(MAV_SEVERITY_INFO, text, textComponentId);
}

}  // namespace zor
