#pragma once
// The pending pairs of relayed PARAM_EXT_SET requests: each remembers who asked whom under which param_id, so that
// the matching PARAM_EXT_ACK finds its way back to the requester within 30 s. One list for the whole process,
// shared by every receiver's "Data Looper" and guarded by its own lock, which the relay writes also run under.
//
// Ages are taken from a monotonic clock that does not wrap; expired pairs are dropped on every insert and every
// walk, and the list never holds more than MAX_PAIRS (the oldest goes first).

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>

#include <mavlink.h>

#include "aal/dpc/Component.h"

namespace kov {

class MavlinkParamExtSetAckPair {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::microseconds MAX_AGE{29999999};

    MavlinkParamExtSetAckPair(const Component& source, const Component& target, const char (&paramId)[16],
                              Clock::time_point now)
        : mSource(&source), mTarget(&target), mTimeStamp(now) {
        memcpy(mParamId, paramId, sizeof(mParamId));
    }

    bool isValid(Clock::time_point now) const { return now - mTimeStamp <= MAX_AGE; }
    /// The ACK comes from the relayed-to component with the same param_id, and the requester is known.
    bool isMatched(const mavlink_message_t& ack, const char (&paramId)[16]) const {
        return mTarget->equals(ack.compid, ack.sysid) && strncmp(mParamId, paramId, sizeof(mParamId)) == 0 &&
               mSource->isKnown();
    }
    const Component& getTarget() const { return *mTarget; }
    const Component& getAckTarget() const { return *mSource; }

private:
    const Component* mSource;
    const Component* mTarget;
    char mParamId[16];
    Clock::time_point mTimeStamp;
};

class PendingPairs {
public:
    static constexpr size_t MAX_PAIRS = 512;

    /// Stores a pair and runs `relay` under the list's lock.
    void insert(const MavlinkParamExtSetAckPair& pair, const std::function<void()>& relay,
                MavlinkParamExtSetAckPair::Clock::time_point now = MavlinkParamExtSetAckPair::Clock::now());
    /// Walks newest to oldest; at the first match runs `relay` with the requester under the lock, removes the pair
    /// and returns true. Expired pairs met on the way are removed.
    bool matchAck(const mavlink_message_t& ack, const char (&paramId)[16],
                  const std::function<void(const Component& requester)>& relay,
                  MavlinkParamExtSetAckPair::Clock::time_point now = MavlinkParamExtSetAckPair::Clock::now());
    size_t size();

    static PendingPairs& instance();

private:
    std::mutex mLock;
    std::deque<MavlinkParamExtSetAckPair> mPairs;  // oldest first
};

}  // namespace kov
