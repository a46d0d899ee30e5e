#include "HeadSearch.h"

#include <algorithm>

namespace collector {

HeadSearch::HeadSearch(uint8_t first, uint8_t second, size_t headLength)
    : mFirst(first), mSecond(second), mLength(std::clamp<size_t>(headLength, 2, kMaxHead)) {}

HeadSearch::Step HeadSearch::feed(uint8_t byte) {
    if (mHave == 0) {
        if (byte != mFirst) {
            return Step::NotFirst;
        }
        mHead[mHave++] = byte;
        return Step::Gathering;
    }
    if (mHave == 1 && byte != mSecond) {
        if (byte == mFirst) {
            return Step::Gathering;  // it may begin the head itself
        }
        mHave = 0;
        return Step::NotSecond;
    }
    mHead[mHave++] = byte;
    if (mHave < mLength) {
        return Step::Gathering;
    }
    mHave = 0;
    return Step::Whole;
}

}  // namespace collector
