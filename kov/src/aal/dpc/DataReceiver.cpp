#include "aal/dpc/DataReceiver.h"

#include <cstdint>

#include <runtime/Clock.h>
#include <runtime/Log.h>
#include <utils/RefBase.h>

#include "aal/dpc/MavlinkParamExtSetAckPair.h"
#include "aal/dpc/MessageName.h"
#include "aal/links/LinkManager.h"
#include "aal/msg/MavlinkParamExtAckMsg.h"
#include "aal/msg/MavlinkParamExtSetMsg.h"
#include "aal/msg/MavlinkParamExtValueMsg.h"
#include "aal/msg/MsgManager.h"
#include "aal/setting/Settings.h"

namespace kov {
namespace {

// A command message travelling on the Msg Looper: freed with its loop message, also when the loop stops before
// handling it.
class MsgHolder final : public android::RefBase {
public:
    explicit MsgHolder(std::unique_ptr<MavlinkMsg> message) : mMessage(std::move(message)) {}
    MavlinkMsg* get() const { return mMessage.get(); }

private:
    std::unique_ptr<MavlinkMsg> mMessage;
};

constexpr uint32_t MSG_ID_PARAM_EXT_VALUE = MAVLINK_MSG_ID_PARAM_EXT_VALUE;
constexpr uint32_t MSG_ID_PARAM_EXT_SET = MAVLINK_MSG_ID_PARAM_EXT_SET;
constexpr uint32_t MSG_ID_PARAM_EXT_ACK = MAVLINK_MSG_ID_PARAM_EXT_ACK;

}  // namespace

// Both loops hand their messages back to the receiver, which tells them apart by what they carry.
class DataReceiver::LoopHandler final : public android::AHandler {
public:
    explicit LoopHandler(DataReceiver* receiver) : mReceiver(receiver) {}

protected:
    void onMessageReceived(const android::sp<android::AMessage>& msg) override {
        if (mReceiver) {
            mReceiver->onMessageReceived(msg);
        }
    }

private:
    DataReceiver* mReceiver;
};

DataReceiver::DataReceiver(int channel) : LinkObserver(channel) {
    mHandler = android::sp<LoopHandler>::make(this);
    mLooper = android::sp<android::ALooper>::make();
    mLooper->setName("Data Looper");
    mHandlerId = mLooper->registerHandler(mHandler);
    mDataMessages = std::make_unique<RecycledMessages>(uint32_t{kWhatDataReceived}, mHandler);
    mLooper->start(false, false, LOOPER_PRIORITY);

    mMsgHandler = android::sp<LoopHandler>::make(this);
    mMsgLooper = android::sp<android::ALooper>::make();
    mMsgLooper->setName("Msg Looper");
    mMsgHandlerId = mMsgLooper->registerHandler(mMsgHandler);
    mMsgLooper->start(false, false, LOOPER_PRIORITY);
    mInitDone = true;
}

DataReceiver::~DataReceiver() {
    stopReceiving();
    mMsgHandler.clear();
    mMsgLooper.clear();
    mDataMessages.reset();
    mHandler.clear();
    mLooper.clear();
}

void DataReceiver::stopReceiving() {
    if (mStopped) {
        return;
    }
    mStopped = true;
    // Commands use the links and the modem, so the command loop stops first.
    mMsgLooper->stop();
    mMsgLooper->unregisterHandler(mMsgHandlerId);
    mLooper->stop();
    mLooper->unregisterHandler(mHandlerId);
}

void DataReceiver::dataReceived(int event, int /*arg*/, void* data) {
    if (event != LINK_EVENT_DATA_RECEIVED || !data) {
        return;
    }
    const android::sp<android::AMessage> msg = mDataMessages->take();
    msg->setPointer("data", data);
    msg->post();
}

void DataReceiver::post(int what, std::unique_ptr<MavlinkMsg> message) {
    auto msg = android::sp<android::AMessage>::make(static_cast<uint32_t>(what), mMsgHandler);
    msg->setObject("data", android::sp<MsgHolder>::make(std::move(message)));
    msg->post();
}

void DataReceiver::onMessageReceived(const android::sp<android::AMessage>& msg) {
    int what = static_cast<int>(msg->what());
    if (what == kWhatDataReceived) {
        void* buffer = nullptr;
        if (msg->findPointer("data", &buffer)) {
            handleDataReceived(static_cast<runtime::CBuffer*>(buffer));
        }
        return;
    }
    android::sp<android::RefBase> object;
    if (!msg->findObject("data", &object) || !object) {
        return;
    }
    MavlinkMsg* message = static_cast<MsgHolder*>(object.get())->get();
    switch (what) {
        case kWhatParamExtSetMsgReceived:
            handleParamExtSetMsg(message);
            break;
        case kWhatParamExtAckMsgReceived:
            handleParamExtAckMsg(message);
            break;
        case kWhatParamExtValueMsgReceived:
            handleParamExtValueMsg(message);
            break;
        default:
            break;
    }
}

void DataReceiver::handleDataReceived(runtime::CBuffer* buffer) {
    if (!buffer) {
        LOGW("Invalid input parameters!");
        return;
    }
    const char* region = nullptr;
    unsigned length = 0;
    if (buffer->getReadBuffer(&region, &length) != 0 || !region || length == 0) {
        LOGV("No data available in the buffer!");
        return;
    }
    // A private-protocol link has no parsing channel and no framing of its own: its bytes are released unread.
    if (mChannel != INVALID_CHANNEL) {
        int start = get_running_time_us();
        if (mDatagramEnds) {
            parseDatagrams(region, length);
        } else if (int ret = parseMavlinkMsg(region, length); ret != 0) {
            LOGW("Failed to call parseMavlinkMsg! ret:0x%x", static_cast<unsigned>(ret));
        }
        LOGD("Executing msg packing/parsing takes %.3f ms.", (get_running_time_us() - start) / 1000.0);
    }
    int ret = buffer->readBufferDone(region, length);
    if (ret != 0) {
        LOGW("Failed to call CBuffer::readBufferDone! ret:0x%x", static_cast<unsigned>(ret));
    }
}

int DataReceiver::parseMavlinkMsg(const char* data, unsigned length) {
    return mFramer.parse(data, length, [&](const mavlink_message_t& frame, const char* raw, unsigned rawLength) {
        if (log_is_enabled(LOG_LEVEL_VER)) {
            LOGV("MAVLink Msg: SID%03d CID%03d s%03d m%06x[%s]", frame.sysid, frame.compid, frame.seq, frame.msgid,
                 messageName(frame.msgid));
            // Only bytes forwarded from the region itself are shown; a frame begun in an earlier region travels
            // from the framer's own copy.
            const auto at = reinterpret_cast<uintptr_t>(raw);
            const auto start = reinterpret_cast<uintptr_t>(data);
            if (at >= start && at - start < length) {
                LOGV("Msg buffer [0x%x]:%p", rawLength, static_cast<const void*>(raw));
            }
        }
        handleMavlinkMsg(&frame, raw, rawLength);
    });
}

void DataReceiver::readsDatagrams(runtime::DatagramEnds* ends) {
    if (mChannel == INVALID_CHANNEL) {
        return;
    }
    mDatagramEnds = ends;
    mFramer.setDatagramMode(ends != nullptr);
}

void DataReceiver::parseDatagrams(const char* data, unsigned length) {
    unsigned done = 0;
    while (true) {
        // Ends already reached (their datagram's last bytes came in an earlier region) close their datagram first.
        uint32_t end = 0;
        while (mDatagramEnds->front(&end) && static_cast<int32_t>(end - (mConsumed + done)) <= 0) {
            mFramer.endDatagram();
            mDatagramEnds->pop();
        }
        if (done == length) {
            break;
        }
        unsigned piece = length - done;
        if (mDatagramEnds->front(&end) && end - (mConsumed + done) < piece) {
            piece = end - (mConsumed + done);
        }
        parseMavlinkMsg(data + done, piece);
        done += piece;
    }
    mConsumed += length;
}

bool DataReceiver::fromPeerDaemon() const {
    const Component& link = linkComponent();
    const Component& own = Component::getCurComponent();
    return (own == Component::defaultMaster() && link == Component::defaultSlave()) ||
           (own == Component::defaultSlave() && link == Component::defaultMaster());
}

const Component* DataReceiver::onNoBounce(const Component& /*destination*/) const {
    return nullptr;
}

void DataReceiver::forward(const Component& destination, const char* raw, unsigned length) {
    LinkManager* links = LinkManager::getInstance();
    if (!links) {
        return;
    }
    const Component* target = &destination;
    if (fromPeerDaemon() && Component::getFwdComponent(destination) == linkComponent()) {
        target = onNoBounce(destination);
        if (!target || Component::getFwdComponent(*target) == linkComponent()) {
            return;
        }
    }
    int ret = links->write(*target, LinkAttribute::LINK_DATA_TYPE_CTRL, raw, length);
    if (ret != 0) {
        LOGV("Failed to call LinkManager::write! ret:0x%x", static_cast<unsigned>(ret));
    }
}

bool DataReceiver::routeByRole(const mavlink_message_t* frame, const char* raw, unsigned length, RouteFn route) {
    if (!frame || !raw || length == 0) {
        LOGW("Invalid input parameters!");
        return false;
    }
    if (!LinkManager::getInstance()) {
        LOGW("Failed to get a LinkManager instance!");
        return false;
    }
    mDestinations.clear();
    route(*frame, linkComponent(), mDestinations);
    for (const Component* destination : mDestinations) {
        forward(*destination, raw, length);
    }
    return true;
}

bool DataReceiver::handleMavlinkMsg(const mavlink_message_t* frame, const char* raw, unsigned length) {
    if (!frame) {
        LOGW("Invalid input parameters!");
        return false;
    }
    if (!LinkManager::getInstance()) {
        return false;
    }
    LOGV("Received MAVLink msg id: 0x%06x", frame->msgid);
    switch (frame->msgid) {
        case MSG_ID_PARAM_EXT_SET:
            return handleParamExtSet(frame, raw, length);
        case MSG_ID_PARAM_EXT_ACK:
            return handleParamExtAckOrValue(frame, raw, length, true);
        case MSG_ID_PARAM_EXT_VALUE:
            return handleParamExtAckOrValue(frame, raw, length, false);
        default:
            return false;
    }
}

bool DataReceiver::handleParamExtSet(const mavlink_message_t* frame, const char* raw, unsigned length) {
    auto message = std::make_unique<MavlinkParamExtSetMsg>(frame);
    if (!message->getInited()) {
        const Component& target = message->getTargetComponent();
        if (!target.isKnown()) {
            return false;
        }
        mavlink_param_ext_set_t set;
        mavlink_msg_param_ext_set_decode(frame, &set);
        const Component& source = Component::getComponent(frame->compid, frame->sysid);
        PendingPairs::instance().insert(
            MavlinkParamExtSetAckPair(source, target, set.param_id, MavlinkParamExtSetAckPair::Clock::now()),
            [&] { forward(target, raw, length); });
        return true;
    }
    if (Component::name2default(message->getParamId()) == Component::getCurComponent()) {
        post(kWhatParamExtSetMsgReceived, std::move(message));
        return true;
    }
    forward(Component::name2default(message->getParamId()), raw, length);
    return true;
}

bool DataReceiver::handleParamExtAckOrValue(const mavlink_message_t* frame, const char* raw, unsigned length,
                                            bool ack) {
    std::unique_ptr<MavlinkMsg> message;
    if (ack) {
        message = std::make_unique<MavlinkParamExtAckMsg>(frame);
    } else {
        message = std::make_unique<MavlinkParamExtValueMsg>(frame);
    }
    if (!message->getInited()) {
        if (!ack) {
            return false;
        }
        const Component& sender = Component::getComponent(frame->compid, frame->sysid);
        if (!sender.isKnown()) {
            return false;
        }
        mavlink_param_ext_ack_t decoded;
        mavlink_msg_param_ext_ack_decode(frame, &decoded);
        return PendingPairs::instance().matchAck(*frame, decoded.param_id,
                                                 [&](const Component& requester) { forward(requester, raw, length); });
    }
    if (!message->getComponent().isKOVComponent()) {
        forward(message->getComponent(), raw, length);
        return true;
    }
    const Component& named = Component::name2default(message->getParamId());
    if (named == Component::getCurComponent()) {
        post(ack ? kWhatParamExtAckMsgReceived : kWhatParamExtValueMsgReceived, std::move(message));
        return true;
    }
    forward(named, raw, length);
    return true;
}

void DataReceiver::handleParamExtSetMsg(MavlinkMsg* message) {
    if (!message) {
        LOGW("Invalid input parameters!");
        return;
    }
    int msgId = message->getMsgId();
    int result = 0;
    switch (msgId) {
        case MSG_ID_GET_VERSION:
        case MSG_ID_LOG_START:
        case MSG_ID_LOG_STOP:
        case MSG_ID_SET_LOG_LEVEL:
        case MSG_ID_GET_LOG_LEVEL:
            return;
        case MSG_ID_PING:
            break;
        default: {
            Settings* settings = Settings::getInstance();
            if (!settings) {
                return;
            }
            result = settings->sendATCommand(msgId, message->getMsgData(), message->getMsgReply());
            if (result != 0) {
                LOGW("Failed to call Settings::sendATCommand! ret:0x%x", static_cast<unsigned>(result));
            }
            break;
        }
    }
    int ret = MavlinkParamExtAckMsg::send(msgId, message->getMsgData(), message->getMsgReply(), result,
                                          getTargetComponent(message));
    if (ret != 0) {
        LOGW("Failed to call MavlinkParamExtAckMsg::send! ret:0x%x", static_cast<unsigned>(ret));
    }
}

const Component& DataReceiver::getTargetComponent(const MavlinkMsg* message) const {
    if (!message) {
        LOGW("Invalid input parameters!");
    }
    return Component::null();
}

}  // namespace kov
