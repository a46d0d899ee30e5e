#pragma once
// The air end's processor: executes the master's parameter commands on its radio device, answers property
// reads and channel-status requests, reports the link state every second, and pairs with a slave by match code.
//
// Threads: the processor task (commands), the timer (status tick), the device's AT reader (events), the
// pairing task (a 100 ms state machine) and the uevent task (waits for "MATCHCODE_STATE=UP").

#include <atomic>
#include <memory>
#include <mutex>

#include "common/UeventListener.h"
#include "dpc/ZorProcessor.h"
#include "runtime/Semaphore.h"
#include "runtime/Singleton.h"
#include "wireless_devices/ZorMaster.h"
#include "wireless_devices/ZorTypes.h"

namespace zor {

class ZorProcessorMaster : public ZorProcessor, public runtime::Singleton<ZorProcessorMaster> {
public:
    /// States of a pairing run.
    enum BindedStatus : uint8_t {
        BIND_IDLE = 0,
        BIND_REQUESTED = 1,
        BIND_SENDING_PASSWORD = 2,  // "ZOR_MASTER_PW" out, waiting for its ACK
        BIND_CONFIRMING = 3,        // "ZOR_PW_RECV" out, waiting for its ACK
        BIND_APPLYING = 4,
    };
    /// Ticks of 100 ms: the password goes out every 10 for at most 500, the confirmation at most 10 times.
    static constexpr int kPasswordTimeoutTicks = 500;
    static constexpr int kPasswordResendTicks = 10;
    static constexpr int kConfirmTicks = 10;
    static constexpr uint8_t kNoAnswer = 5;

    /// Stops the tasks and the timer before the device goes, so that nothing uses it afterwards.
    ~ZorProcessorMaster() override;

    void timesUp() override;

    int handleMavlinkParamExtSet(const mavlink_message_t* frame);
    int handleWirelessProp(const mavlink_param_ext_set_t* request);
    int handleMavlinkParamExtRead(const mavlink_message_t* frame);
    void handleMavlinkParamExtAck(const mavlink_message_t* frame);

    /// The pairing state (tests and the status tick).
    uint8_t bindedStatus();
    /// Starts a pairing run as the match-code event would.
    void requestPairing();

    /// The device; for tests.
    ZorMaster* device() const { return mZorMaster.get(); }

private:
    friend runtime::Singleton<ZorProcessorMaster>;

    class Observer : public ZorMasterObserver {
    public:
        explicit Observer(ZorProcessorMaster* processor) : mZorProcessorMaster(processor) {}
        void handleEventReport(uint8_t networkId, int eventId, const MsgData* data) override {
            mZorProcessorMaster->handleEventReport(networkId, eventId, data, kMasterComponentId);
        }

    private:
        ZorProcessorMaster* mZorProcessorMaster;
    };

    class PairingTask : public runtime::Thread {
    public:
        explicit PairingTask(ZorProcessorMaster* processor) : mZorProcessorMaster(processor) {}

    protected:
        bool threadLoop() override { return mZorProcessorMaster->macthCodePairedTask(); }

    private:
        ZorProcessorMaster* mZorProcessorMaster;
    };

    class UEventTask : public runtime::Thread {
    public:
        explicit UEventTask(ZorProcessorMaster* processor) : mZorProcessorMaster(processor) {}

    protected:
        bool threadLoop() override { return mZorProcessorMaster->RecvUEventTask(); }

    private:
        ZorProcessorMaster* mZorProcessorMaster;
    };

    ZorProcessorMaster();
    bool init();
    void dispatch(const mavlink_message_t& frame) override;

    bool macthCodePairedTask();
    bool RecvUEventTask();
    /// One 100 ms step of the pairing state machine.
    void pairingTick(zor_paired_t& record, int& counter);
    void setBindedStatus(uint8_t status, bool mirror);
    void sendPassword(const zor_paired_t& record, int& counter);
    void confirm(const zor_paired_t& record, int& counter);
    void sendConfirmation(const zor_paired_t& record);
    void startRun(zor_paired_t& record, int& counter);
    void applyPassword();
    void stopPairing();

    std::unique_ptr<ZorMaster> mZorMaster;
    Observer mZorMasterObserver{this};

    std::mutex mBindedMutex;
    uint8_t mBindedStatus = BIND_IDLE;
    bool mPairedRequest = false;
    uint8_t mPairedCodeRecv = kNoAnswer;

    std::atomic<bool> mPairingRunning{false};
    runtime::Semaphore mPairingWake;
    PairingTask mZorMacthCodePairedTask{this};
    bool mPairingStarted = false;
    common::UeventListener mUevents;
    UEventTask mZorRecvUEventTask{this};
    bool mUeventStarted = false;
};

}  // namespace zor
