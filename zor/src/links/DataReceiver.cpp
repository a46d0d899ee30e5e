#include "links/DataReceiver.h"

#include "runtime/Clock.h"
#include "runtime/Log.h"

namespace zor {

int DataReceiver::setMsgQueue(FrameQueue* queue) {
    if (queue == nullptr) {
        LOGE("The input pMsgQueue is NULL!");
        return -2;
    }
    mMsgQueue = queue;
    return 0;
}

int DataReceiver::unSetMsgQueue() {
    mMsgQueue = nullptr;
    return 0;
}

int DataReceiver::dataReceived(runtime::CBuffer* buffer) {
    if (buffer == nullptr) {
        LOGE("The input pCBuf is NULL!");
        return -2;
    }
    const char* region = nullptr;
    unsigned size = 0;
    if (buffer->getReadBuffer(&region, &size) != 0) {
        LOGV("No data available in the pCBuf!");
        return -4;
    }
    const int start = get_running_time_us();
    const int ret = parseMavlinkMsg(region, size);
    if (ret != 0) {
        LOGW("Failed to call parseMavlinkMsg! ret:0x%x", static_cast<unsigned>(ret));
    }
    LOGD("Executing msg packing/parsing takes %.3f ms.", (get_running_time_us() - start) / 1000.0);
    const int done = buffer->readBufferDone(region, size);
    if (done != 0) {
        LOGW("Failed to call CBuffer::readBufferDone! ret:0x%x", static_cast<unsigned>(done));
        return -4;
    }
    return 0;
}

int DataReceiver::parseMavlinkMsg(const char* buf, unsigned len) {
    if (buf == nullptr || len == 0) {
        return -2;
    }
    // The parse state lives in the framer, so a frame split over two regions completes with the second.
    mFramer.parse(buf, len, [this](const mavlink_message_t& frame, const char* /*raw*/, unsigned /*rawLength*/) {
        if (log_is_enabled(LOG_LEVEL_VER)) {
            const mavlink_message_info_t* info = mavlink_get_message_info_by_id(frame.msgid);
            LOGV("MAVLink Msg: SID%03d CID%03d s%03d m%06x[%s]", frame.sysid, frame.compid, frame.seq,
                 static_cast<unsigned>(frame.msgid), info != nullptr ? info->name : "");
            LOGV("Msg buffer [0x%x]:%p", static_cast<unsigned>(frame.len) + MAVLINK_NUM_NON_PAYLOAD_BYTES,
                 static_cast<const void*>(&frame.magic));
        }
        handleMavlinkMsg(&frame);
    });
    return 0;
}

int DataReceiver::handleMavlinkMsg(const mavlink_message_t* frame) {
    if (frame == nullptr) {
        return -2;
    }
    FrameQueue* queue = mMsgQueue.load();
    if (queue == nullptr) {
        return 0;
    }
    auto copy = std::make_unique<mavlink_message_t>(*frame);
    queue->enqueue(copy);  // a full queue leaves the copy with us, and it goes with this scope
    return 0;
}

}  // namespace zor
