#pragma once
// Cuts one receiver's byte stream into MAVLink frames with a parser state of its own, and hands each frame on
// with the bytes to forward: exactly the bytes that arrived since the end of the previous frame, that frame's
// bytes included, byte for byte (signature too). Bytes that form no frame, such as frames of another dialect
// whose checksum the common dialect cannot check, travel in front of the next frame, so a stream of any dialect
// passes intact and in order. Bytes not yet forwarded are kept across regions (at most 2 KiB, the newest kept).
//
// Each receiver of either daemon owns one: kov's receivers forward the bytes, zor's receiver queues the frames.
// Used on the one thread that consumes the receiver's bytes (kov's "Data Looper", zor's read buffer thread).

#include <cstdint>
#include <functional>

#include <mavlink.h>

namespace runtime {

class MavlinkFramer {
public:
    /// Bytes kept across regions in front of the frame being parsed.
    static constexpr unsigned MAX_CARRY = 2048;

    /// Called for every complete frame; `frame`'s payload reads as zero beyond its received length.
    using FrameHandler = std::function<void(const mavlink_message_t& frame, const char* raw, unsigned rawLength)>;

    MavlinkFramer();

    /// Parses one region. -2 for null data or a length of 0, else 0.
    int parse(const char* data, unsigned length, const FrameHandler& handler);
    /// Bytes held for the next frame.
    unsigned pending() const { return mCarryLen; }

private:
    /// Appends to the held bytes, dropping the oldest beyond `limit`.
    void keep(const char* data, unsigned length, unsigned limit);

    mavlink_message_t mRxMsg{};
    mavlink_status_t mStatus{};
    mavlink_message_t mFrame{};
    // The held bytes plus room for the stretch that completes the next frame.
    char mCarry[MAX_CARRY * 2] = {};
    unsigned mCarryLen = 0;
};

}  // namespace runtime
