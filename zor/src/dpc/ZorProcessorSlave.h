#pragma once
// The ground end's processor (roles slave and ext): executes the slave's parameter commands on its radio
// device, is the receiving end of pairing (keeps the master's password, applies it on confirmation and stores
// it in the paired-info file), publishes the link state every second and drives LED 2 from it.
//
// Threads: the processor task (commands), the timer (status tick), the device's AT reader (events).

#include <memory>

#include "dpc/ZorProcessor.h"
#include "runtime/Singleton.h"
#include "wireless_devices/ZorSlave.h"
#include "wireless_devices/ZorTypes.h"

namespace zor {

class ZorProcessorSlave : public ZorProcessor, public runtime::Singleton<ZorProcessorSlave> {
public:
    ~ZorProcessorSlave() override;

    void timesUp() override;

    int handleMavlinkParamExtSet(const mavlink_message_t* frame);
    int handleWirelessProp(const mavlink_param_ext_set_t* request);

    ZorSlave* device() const { return mZorSlave.get(); }

private:
    friend runtime::Singleton<ZorProcessorSlave>;

    class Observer : public ZorSlaveObserver {
    public:
        explicit Observer(ZorProcessorSlave* processor) : mZorProcessorSlave(processor) {}
        void handleEventReport(uint8_t networkId, int eventId, const MsgData* data) override {
            mZorProcessorSlave->handleEventReport(networkId, eventId, data, mZorProcessorSlave->textComponent());
        }

    private:
        ZorProcessorSlave* mZorProcessorSlave;
    };

    ZorProcessorSlave();
    bool init();
    void dispatch(const mavlink_message_t& frame) override;
    uint8_t textComponent() const { return mExtWifi ? kExtWifiComponentId : kSlaveComponentId; }

    /// "ZOR_PW_RECV" after its ACK: programs the kept password and stores the pairing record.
    int applyPairing();

    std::unique_ptr<ZorSlave> mZorSlave;
    Observer mZorSlaveObserver{this};
    // Nothing sets it yet: the WiFi extension unit sends its status texts as its own component.
    const bool mExtWifi = false;
    // Touched by the processor task only. Upper case; no terminator when all 32 bytes are used.
    char mPassword[32] = {};
};

}  // namespace zor
