#pragma once
// What the master and the slave processor share: the processor task that drains the message queue, the
// senders (one MAVLink output sequence for all of them), the answer to the autopilot-capabilities request, radio
// events turned into status texts in debug mode, and the one-second status timer.
//
// Threads: the processor task runs the handlers; the timer thread runs timesUp(); the device's AT reader runs
// handleEventReport(); the master's pairing task sends too. Every sender may run on any of them.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include <mavlink.h>

#include "links/DataReceiver.h"
#include "links/LinkBase.h"
#include "runtime/ParamExt.h"
#include "runtime/Thread.h"
#include "runtime/Timer.h"
#include "setting/Settings.h"
#include "wireless_networkmanager/ZorNetworkManager.h"

namespace zor {

constexpr uint8_t MAVLINK_SYS_ID = 1;
constexpr uint8_t kMasterComponentId = MAV_COMP_ID_USER64;   // 88
constexpr uint8_t kSlaveComponentId = MAV_COMP_ID_USER65;    // 89
constexpr uint8_t kExtWifiComponentId = MAV_COMP_ID_USER63;  // 87
constexpr uint8_t kGroundSystemId = 255;
constexpr uint8_t PARAM_ACK_ACCEPTED = 0;
constexpr uint8_t PARAM_ACK_FAILED = 4;

using ParamId = char[runtime::MAX_PARAM_ID_LEN];
using ParamValue = char[runtime::MAX_PARAM_VALUE_LEN];

class ZorProcessor : public runtime::TimesUp {
public:
    /// The debug status texts: by event id (1 to 5) the text put before the value's, and the size of the
    /// buffer the whole is cut to (terminator included).
    struct EventTexts {
        const char* prefixes[6];
        size_t bufferSize;
    };

    ~ZorProcessor() override;
    ZorProcessor(const ZorProcessor&) = delete;
    ZorProcessor& operator=(const ZorProcessor&) = delete;

    /// The link of every answer (not owned). -2 for null.
    int setLink(LinkBase* link);
    int unSetLink();
    /// The queue the task drains (not owned). -2 for null.
    int setMsgQueue(FrameQueue* queue);
    int unSetMsgQueue();
    /// Starts the processor task "ZorProcessorTask".
    bool ZorProcessorTaskRun();

    /// The status tick, on the timer thread.
    void timesUp() override = 0;

    bool debugEnabled() const { return mZorDebugFlag; }

protected:
    ZorProcessor(uint8_t componentId, const EventTexts& texts);

    /// Takes the settings' device description; false without settings or for a type other than "OFDM".
    bool takeDeviceInfo();
    /// Starts the one-second status timer.
    bool startStatusTimer();
    /// Ends the processor task and the status timer; the subclasses call it first in their destructors,
    /// while their device still exists.
    void stopTaskAndTimer();

    /// One frame taken from the queue, on the processor task.
    virtual void dispatch(const mavlink_message_t& frame) = 0;

    int sendMavlinkParamExtAck(const ParamId& id, const ParamValue& value, uint8_t result);
    int sendMavlinkParamExtValue(const ParamId& id, const ParamValue& value);
    int sendMavlinkParamExtSet(uint8_t targetSystem, uint8_t targetComponent, const ParamId& id,
                               const ParamValue& value);
    int sendMavlinkStatustext(uint8_t severity, std::string_view text, uint8_t componentId);
    int sendMavlinkAutopilotVersion(uint8_t major, uint8_t minor, uint16_t build);

    /// COMMAND_LONG: 520 is answered with AUTOPILOT_VERSION from the build properties; others are ignored.
    int handleMavlinkCmdLong(const mavlink_message_t* frame);
    /// A radio event: the network manager first, then a status text in debug mode.
    int handleEventReport(uint8_t networkId, int eventId, const MsgData* data, uint8_t textComponentId);

    void setDebugFlag(bool on) { mZorDebugFlag = on; }

    const uint8_t mComponentId;
    DeviceInfo mDeviceInfo{};
    // Set by init before the timer starts and before the device can report, so no reader ever sees it null.
    ZorNetworkManager* mZorNetworkManager = nullptr;

private:
    class ZorProcessorTask : public runtime::Thread {
    public:
        explicit ZorProcessorTask(ZorProcessor* processor) : mZorProcessor(processor) {}

    protected:
        bool threadLoop() override { return mZorProcessor->handleMavlinkMsg(); }

    private:
        ZorProcessor* mZorProcessor;
    };

    /// The body of the processor task: drains the queue until told to stop.
    bool handleMavlinkMsg();
    /// Packs under the send lock, so the sequence is one for all senders, and hands the bytes to the link.
    template <typename Pack>
    int send(const char* logText, Pack&& pack);

    const EventTexts& mEventTexts;
    std::atomic<bool> mZorDebugFlag{false};
    std::atomic<LinkBase*> mLinkBase{nullptr};
    std::atomic<FrameQueue*> mMsgQueue{nullptr};
    std::atomic<bool> mIsTaskRunning{false};
    bool mTaskStarted = false;
    ZorProcessorTask mZorProcessorTask{this};
    runtime::Timer mConnectStatusTimer;
    std::mutex mSendLock;
    mavlink_status_t mOutStatus{};
};

/// A param_value that holds `text` (at most 128 bytes, zero-padded).
void setParamText(ParamValue& value, std::string_view text);
}  // namespace zor
