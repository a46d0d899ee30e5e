#include "runtime/MavlinkFramer.h"

#include <cstring>

namespace runtime {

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
        mavlink_status_t frameStatus;
        uint8_t result =
            mavlink_frame_char_buffer(&mRxMsg, &mStatus, static_cast<uint8_t>(data[i]), &mFrame, &frameStatus);
        if (result != MAVLINK_FRAMING_OK) {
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
        start = i + 1;
    }
    if (start < length) {
        keep(data + start, length - start, MAX_CARRY);
    }
    return 0;
}

}  // namespace runtime
