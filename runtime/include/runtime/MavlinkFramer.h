#pragma once
// Cuts one receiver's bytes into MAVLink frames with a parser state of its own, and hands each frame on with the
// bytes to forward: exactly the bytes that arrived since the end of the previous frame, that frame's bytes
// included, byte for byte (signature too). Bytes that form no frame, such as frames of another dialect whose
// checksum the common dialect cannot check, travel in front of the next frame, so a stream of any dialect passes
// intact and in order. Bytes not yet forwarded are kept across regions (at most 2 KiB, the newest kept).
//
// On a datagram link the sender never splits a frame across datagrams, so there each datagram is framed on its
// own (setDatagramMode()): the receiver calls endDatagram() where one ends. A frame cut by that end, and bytes that
// form no frame at all, are dropped, counted, with a log line at most once a second; they never reach the next
// datagram nor go in front of its frames. Whole frames that the common dialect cannot check (a message id it
// lacks) still travel in front of the next frame, unless their datagram also held such bytes.
//
// Each receiver of either daemon owns one: kov's receivers forward the bytes, zor's receiver queues the frames.
// Used on the one thread that consumes the receiver's bytes (kov's "Data Looper", zor's read buffer thread).

#include <cstdint>
#include <functional>

#include <mavlink.h>

#include "runtime/DropReport.h"

namespace runtime {

class MavlinkFramer {
public:
    /// Bytes kept across regions in front of the frame being parsed.
    static constexpr unsigned MAX_CARRY = 2048;

    /// Called for every complete frame; `frame`'s payload reads as zero beyond its received length.
    using FrameHandler = std::function<void(const mavlink_message_t& frame, const char* raw, unsigned rawLength)>;

    MavlinkFramer();

    /// Frames each datagram on its own from now on (before the first byte).
    void setDatagramMode(bool datagrams) { mDatagrams = datagrams; }
    /// Parses one region. -2 for null data or a length of 0, else 0.
    int parse(const char* data, unsigned length, const FrameHandler& handler);
    /// The datagram whose bytes were parsed last has ended. The number of its bytes that were dropped.
    unsigned endDatagram();
    /// Bytes held for the next frame.
    unsigned pending() const { return mCarryLen; }
    /// Bytes dropped at datagram ends since construction.
    uint64_t droppedBytes() const { return mDroppedTotal; }

private:
    /// Appends to the held bytes, dropping the oldest beyond `limit`.
    void keep(const char* data, unsigned length, unsigned limit);
    /// Datagram mode: what one parsed byte did to the frame in progress, which begins at `*start` of the region.
    void datagramStep(uint8_t result, bool wasIdle, const char* data, unsigned i, unsigned* start);
    void dropInDatagram(unsigned length);

    mavlink_message_t mRxMsg{};
    mavlink_status_t mStatus{};
    mavlink_message_t mFrame{};
    // The held bytes plus room for the stretch that completes the next frame.
    char mCarry[MAX_CARRY * 2] = {};
    unsigned mCarryLen = 0;

    // Datagram mode: mCarry holds first the whole frames that wait for the next frame (mHeldLen bytes, the last
    // mHeldFromDatagram of them from the current datagram), then the start of the frame in progress.
    bool mDatagrams = false;
    unsigned mHeldLen = 0;
    unsigned mHeldFromDatagram = 0;
    unsigned mDroppedInDatagram = 0;
    bool mCleanDatagram = true;
    uint64_t mDroppedTotal = 0;
    DropReport mDrops;
};

}  // namespace runtime
