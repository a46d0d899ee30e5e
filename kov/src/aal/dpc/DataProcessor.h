#pragma once
// DataProcessor: gives every configured link a receiver at start-up and takes them away at shutdown, and keeps
// the pool of the 16 MAVLink parsing channels that bounds how many receivers parse at a time (the Binder service
// draws its clients' channels from the same pool). Each receiver keeps the parser state of its channel itself,
// so a channel taken again starts clean.
//
// Binding and unbinding run on the main thread; the channel pool is also used from Binder threads.

#include <array>
#include <map>
#include <memory>
#include <mutex>

#include <runtime/Singleton.h>

#include "aal/dpc/DataReceiver.h"
#include "aal/setting/SettingsObserver.h"

namespace kov {

class DataProcessor : public runtime::Singleton<DataProcessor> {
    friend runtime::Singleton<DataProcessor>;

public:
    static constexpr int MAX_CHANNELS_NUM = 16;
    static constexpr int INVALID_CHANNEL = LinkObserver::INVALID_CHANNEL;
    enum ChannelState { CHANNEL_UNUSED = 0, CHANNEL_USED = 1 };

    ~DataProcessor();

    /// 0; -2 bad attribute; -5 bound already; -11 no link manager or no free channel; addLink's code.
    int bindDataReceiver(LinkAttribute* attr);
    /// 0; -2 bad attribute; -6 not bound; -4 a null receiver; -11 no link manager; removeLink's code.
    int unbindDataReceiver(LinkAttribute* attr);
    /// The lowest free channel, or INVALID_CHANNEL.
    int applyChannel();
    void releaseChannel(int channel);

    /// A receiver of the kind that fits the own component (master, slave or plain).
    static std::unique_ptr<DataReceiver> createReceiver(int channel);

    void onNotify(int /*msgId*/, const void* /*msgData*/) {}

private:
    class SettingsObserver final : public kov::SettingsObserver {
    public:
        explicit SettingsObserver(DataProcessor* processor) : mDataProcessor(processor) {}
        void onNotify(int msgId, const void* msgData) override {
            if (mDataProcessor) {
                mDataProcessor->onNotify(msgId, msgData);
            }
        }

    private:
        DataProcessor* mDataProcessor;
    };

    DataProcessor();
    bool init();

    std::map<Component::UniqueId, std::unique_ptr<DataReceiver>> mDataReceivers[LinkAttribute::LINK_DATA_TYPE_MAX];
    std::unique_ptr<SettingsObserver> mSettingsObserver;
    std::array<ChannelState, MAX_CHANNELS_NUM> mChannelPool{};
    std::mutex mChannelPoolMutex;
    bool mInitDone = false;
};

}  // namespace kov
