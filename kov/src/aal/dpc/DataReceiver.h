#pragma once
// DataReceiver: the receiver of one link or one Binder client. Its "Data Looper" parses the bytes that arrive
// into MAVLink frames and routes each; its "Msg Looper" executes the commands addressed to this daemon and answers
// each with a PARAM_EXT_ACK, so that a slow modem command never holds up the parsing. The base handles the
// PARAM_EXT traffic of the daemon protocol and the relay of parameter requests; DataReceiverMaster and
// DataReceiverSlave route everything else by the daemon's role.
//
// dataReceived() is called on the link's buffer thread (or the Binder service's) and only posts. The owner
// unregisters the receiver from its link before destroying it; the destructor stops both loops first.
//
// Unlike zor::DataReceiver (the setting service's single receiver, which only queues the frames from its one link
// for the processor), there is one of these per link or client, and it routes frames and runs commands.

#include <memory>
#include <vector>

#include <mavlink.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <runtime/CBuffer.h>

#include <runtime/MavlinkFramer.h>
#include "aal/dpc/RecycledMessages.h"
#include "aal/links/LinkObserver.h"
#include "aal/msg/MavlinkMsg.h"

namespace kov {

class DataReceiver : public LinkObserver {
public:
    enum {
        kWhatDataReceived = 0,
        kWhatPrivateMsgReceived = 1,
        kWhatParamExtSetMsgReceived = 2,
        kWhatParamExtAckMsgReceived = 3,
        kWhatParamExtValueMsgReceived = 4,
    };
    static constexpr int LOOPER_PRIORITY = -16;

    explicit DataReceiver(int channel);
    ~DataReceiver() override;

    void dataReceived(int event, int arg, void* data) override;
    /// Frames each datagram of the link on its own (a MAVLink link; a private one is read by nobody).
    void readsDatagrams(runtime::DatagramEnds* ends) override;
    /// Stops both loops; frames and commands still queued are dropped. Idempotent.
    void stopReceiving() override;
    /// Parses one readable region of `buffer` and releases it (Data Looper).
    virtual void handleDataReceived(runtime::CBuffer* buffer);
    /// The first handler of every frame. True when it consumed the frame.
    virtual bool handleMavlinkMsg(const mavlink_message_t* frame, const char* raw, unsigned length);
    /// The component that gets the answer to a command.
    virtual const Component& getTargetComponent(const MavlinkMsg* message) const;
    int parseMavlinkMsg(const char* data, unsigned length);
    /// Parses a region of a datagram link, ending each datagram that ends in it.
    void parseDatagrams(const char* data, unsigned length);

    void onMessageReceived(const android::sp<android::AMessage>& msg);

protected:
    /// Writes the frame's bytes toward `destination`, but never back over the link to the other daemon that it
    /// came in on (the two daemons would hand it to each other for ever): onNoBounce() decides instead.
    void forward(const Component& destination, const char* raw, unsigned length);
    using RouteFn = void (*)(const mavlink_message_t& frame, const Component& link, std::vector<const Component*>& out);
    /// Writes a frame that the base handler left to every destination of the role's rules, in list order.
    bool routeByRole(const mavlink_message_t* frame, const char* raw, unsigned length, RouteFn route);
    /// Where a frame from the other daemon goes whose destination leads back to it; null drops it.
    virtual const Component* onNoBounce(const Component& destination) const;
    /// The link component is the daemon at the other end of the radio.
    bool fromPeerDaemon() const;

    void handleParamExtSetMsg(MavlinkMsg* message);
    void handleParamExtAckMsg(MavlinkMsg* /*message*/) {}
    void handleParamExtValueMsg(MavlinkMsg* /*message*/) {}

private:
    class LoopHandler;

    bool handleParamExtSet(const mavlink_message_t* frame, const char* raw, unsigned length);
    bool handleParamExtAckOrValue(const mavlink_message_t* frame, const char* raw, unsigned length, bool ack);
    void post(int what, std::unique_ptr<MavlinkMsg> message);

    bool mInitDone = false;
    bool mStopped = false;
    android::sp<android::ALooper> mLooper;
    android::sp<LoopHandler> mHandler;
    android::ALooper::handler_id mHandlerId = 0;
    android::sp<android::ALooper> mMsgLooper;
    android::sp<LoopHandler> mMsgHandler;
    android::ALooper::handler_id mMsgHandlerId = 0;
    std::unique_ptr<RecycledMessages> mDataMessages;  // for mHandler
    runtime::MavlinkFramer mFramer;
    runtime::DatagramEnds* mDatagramEnds = nullptr;
    uint32_t mConsumed = 0;  // bytes of a datagram link parsed so far, modulo 2^32, as its ends count them
    std::vector<const Component*> mDestinations;  // of the frame being routed, kept to allocate nothing per frame
};

}  // namespace kov
