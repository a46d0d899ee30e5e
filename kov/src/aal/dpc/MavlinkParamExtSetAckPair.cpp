#include "aal/dpc/MavlinkParamExtSetAckPair.h"

#include <algorithm>

namespace kov {

PendingPairs& PendingPairs::instance() {
    static PendingPairs pairs;
    return pairs;
}

void PendingPairs::insert(const MavlinkParamExtSetAckPair& pair, const std::function<void()>& relay,
                          MavlinkParamExtSetAckPair::Clock::time_point now) {
    std::lock_guard lock(mLock);
    std::erase_if(mPairs, [&](const MavlinkParamExtSetAckPair& held) { return !held.isValid(now); });
    if (mPairs.size() >= MAX_PAIRS) {
        mPairs.pop_front();
    }
    mPairs.push_back(pair);
    relay();
}

bool PendingPairs::matchAck(const mavlink_message_t& ack, const char (&paramId)[16],
                            const std::function<void(const Component& requester)>& relay,
                            MavlinkParamExtSetAckPair::Clock::time_point now) {
    std::lock_guard lock(mLock);
    for (auto it = mPairs.end(); it != mPairs.begin();) {
        --it;
        if (!it->isValid(now)) {
            it = mPairs.erase(it);
            continue;
        }
        if (it->isMatched(ack, paramId)) {
            relay(it->getAckTarget());
            mPairs.erase(it);
            return true;
        }
    }
    return false;
}

size_t PendingPairs::size() {
    std::lock_guard lock(mLock);
    return mPairs.size();
}

}  // namespace kov
