#pragma once
// Finds a frame head in a byte stream: two sync bytes, then the rest of a head of fixed length.
//
// Bytes come one at a time, as the save thread takes them out of the ring, and a head may be split between
// two takes: what was gathered stays until the head is whole, so a head is only ever decoded whole, and never
// from the bytes of an earlier one. A byte that breaks the sync is tested again as a first sync byte, so that
// "M M E ..." or "B9 B9 01 ..." still finds the head that starts at the second byte.
//
// Used by the save thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace collector {

class HeadSearch {
public:
    static constexpr size_t kMaxHead = 16;

    enum class Step {
        NotFirst,   ///< the byte was dropped: no head starts with it
        NotSecond,  ///< the byte after a first sync byte was neither the second one nor a new first one
        Gathering,  ///< the byte belongs to a head that is not whole yet
        Whole,      ///< the byte completed a head: head() holds it until the next byte
    };

    HeadSearch(uint8_t first, uint8_t second, size_t headLength);

    Step feed(uint8_t byte);

    /// The whole head after feed() returned Whole.
    std::span<const uint8_t> head() const { return {mHead.data(), mLength}; }

    /// Bytes that the head being gathered still lacks; 1 when none is begun.
    size_t missing() const { return mHave == 0 ? 1 : mLength - mHave; }

    /// Forgets a head that was begun.
    void reset() { mHave = 0; }

private:
    uint8_t mFirst;
    uint8_t mSecond;
    size_t mLength;
    size_t mHave = 0;
    std::array<uint8_t, kMaxHead> mHead{};
};

}  // namespace collector
