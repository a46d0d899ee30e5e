#include "runtime/MavlinkFramer.h"

#include <cstring>

#include "runtime/Log.h"

namespace runtime {
namespace {

bool idle(const mavlink_status_t& status) {
    return status.parse_state == MAVLINK_PARSE_STATE_IDLE || status.parse_state == MAVLINK_PARSE_STATE_UNINIT;
}

}  // namespace

MavlinkFramer::MavlinkFramer() {
    mStatus.parse_state = MAVLINK_PARSE_STATE_IDLE;
}

void MavlinkFramer::keep(const char* data, unsigned length, unsigned limit) {
    if (length >= limit) {
        memcpy(mCarry, data + (length - limit), limit);
        mCarryLen = limit;
        return;
    }
    if (mCarryLen + length > limit) {
        unsigned drop = mCarryLen + length - limit;
        memmove(mCarry, mCarry + drop, mCarryLen - drop);
        mCarryLen -= drop;
    }
    memcpy(mCarry + mCarryLen, data, length);
    mCarryLen += length;
}

int MavlinkFramer::parse(const char* data, unsigned length, const FrameHandler& handler) {
    if (!data || length == 0) {
        return -2;
    }
    unsigned start = 0;  // first byte of this region not yet forwarded
    for (unsigned i = 0; i < length; ++i) {
        const bool wasIdle = idle(mStatus);
        mavlink_status_t frameStatus;
        uint8_t result =
            mavlink_frame_char_buffer(&mRxMsg, &mStatus, static_cast<uint8_t>(data[i]), &mFrame, &frameStatus);
        if (result != MAVLINK_FRAMING_OK) {
            // Inside a frame there is nothing to decide until it ends.
            if (mDatagrams && (result != MAVLINK_FRAMING_INCOMPLETE || idle(mStatus))) {
                datagramStep(result, wasIdle, data, i, &start);
            }
            continue;
        }
        // Fields cut off by MAVLink 2 truncation read as zero, up to the end of the payload area.
        auto* payload = reinterpret_cast<uint8_t*>(mFrame.payload64);
        memset(payload + mFrame.len, 0, sizeof(mFrame.payload64) - mFrame.len);
        unsigned stretch = i + 1 - start;
        if (mCarryLen == 0) {
            handler(mFrame, data + start, stretch);
        } else {
            keep(data + start, stretch, sizeof(mCarry));
            handler(mFrame, mCarry, mCarryLen);
            mCarryLen = 0;
        }
        mHeldLen = mHeldFromDatagram = 0;
        start = i + 1;
    }
    if (start < length) {
        // In datagram mode only the frame in progress is left here, behind the held frames, which must stay whole.
        keep(data + start, length - start, mDatagrams ? sizeof(mCarry) : MAX_CARRY);
    }
    return 0;
}

void MavlinkFramer::datagramStep(uint8_t result, bool wasIdle, const char* data, unsigned i, unsigned* start) {
    if (result == MAVLINK_FRAMING_BAD_CRC && mavlink_get_msg_entry(mFrame.msgid) == nullptr) {
        // A whole frame of another dialect: held for the next frame. Room for one more frame stays free.
        const unsigned length = i + 1 - *start;
        if (mCarryLen + length > MAX_CARRY) {
            // Too many wait: the held ones go, the start of this frame behind them stays.
            dropInDatagram(mHeldLen);
            memmove(mCarry, mCarry + mHeldLen, mCarryLen - mHeldLen);
            mCarryLen -= mHeldLen;
            mHeldLen = mHeldFromDatagram = 0;
        }
        keep(data + *start, length, sizeof(mCarry));
        mHeldFromDatagram += mCarryLen - mHeldLen;
        mHeldLen = mCarryLen;
        *start = i + 1;
        return;
    }
    // A frame of our dialect with a bad checksum, a frame given up on, or a byte outside any frame: dropped.
    if (!wasIdle || result != MAVLINK_FRAMING_INCOMPLETE) {
        dropInDatagram(mCarryLen - mHeldLen + (i + 1 - *start));
    } else {
        dropInDatagram(1);
    }
    mCarryLen = mHeldLen;
    *start = i + 1;
}

void MavlinkFramer::dropInDatagram(unsigned length) {
    mDroppedInDatagram += length;
    mCleanDatagram = false;
}

unsigned MavlinkFramer::endDatagram() {
    if (!idle(mStatus)) {
        // The datagram ended inside a frame: what it had of the frame goes.
        dropInDatagram(mCarryLen - mHeldLen);
        mStatus = {};
        mStatus.parse_state = MAVLINK_PARSE_STATE_IDLE;
    }
    if (!mCleanDatagram) {
        // Frames of another dialect count as such only in a datagram of whole frames.
        mDroppedInDatagram += mHeldFromDatagram;
        mHeldLen -= mHeldFromDatagram;
    }
    mCarryLen = mHeldLen;
    mHeldFromDatagram = 0;
    const unsigned dropped = mDroppedInDatagram;
    mDroppedInDatagram = 0;
    mCleanDatagram = true;
    if (dropped > 0) {
        mDroppedTotal += dropped;
        if (uint64_t datagrams = 0; mDrops.count(&datagrams)) {
            LOGW(
                "Dropped what %llu datagram(s) held outside whole frames (a cut frame, stray bytes), %u bytes of the "
                "last",
                static_cast<unsigned long long>(datagrams), dropped);
        }
    }
    return dropped;
}

}  // namespace runtime
