#pragma once
// Parses the link's received bytes as MAVLink and queues a copy of every good frame for the processor.
// Runs on the read buffer's consumer thread, the only thread that touches MAVLink channel 0.

#include <memory>

#include <mavlink.h>

#include "links/MsgQueue.h"
#include "runtime/CBuffer.h"
#include "runtime/Singleton.h"

namespace zor {

using Frame = std::unique_ptr<mavlink_message_t>;
using FrameQueue = MsgQueue<Frame>;

class DataReceiver : public runtime::Singleton<DataReceiver> {
public:
    /// The queue that takes the frames (not owned). -2 for null.
    int setMsgQueue(FrameQueue* queue);
    int unSetMsgQueue();

    /// Parses the whole readable region and releases it.
    int dataReceived(runtime::CBuffer* buffer);
    int parseMavlinkMsg(const char* buf, unsigned len);
    /// Queues a copy of `frame`; a full queue loses it.
    int handleMavlinkMsg(const mavlink_message_t* frame);

private:
    friend runtime::Singleton<DataReceiver>;
    DataReceiver() = default;
    bool init() const { return true; }

    std::atomic<FrameQueue*> mMsgQueue{nullptr};
    mavlink_status_t mRxStatus{};
    mavlink_message_t mRxFrame{};
};

}  // namespace zor
