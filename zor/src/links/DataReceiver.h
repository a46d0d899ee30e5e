#pragma once
// Parses the link's received bytes as MAVLink and queues a copy of every good frame for the processor.
// Runs on the read buffer's consumer thread, the only thread that touches its parser state.
//
// Unlike kov::DataReceiver (one per link or Binder client, which routes frames and runs commands on loops of its
// own), this is the setting service's single receiver, a singleton that only queues frames.

#include <memory>

#include <mavlink.h>

#include "links/MsgQueue.h"
#include "runtime/CBuffer.h"
#include "runtime/MavlinkFramer.h"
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
    runtime::MavlinkFramer mFramer;
};

}  // namespace zor
