#pragma once
// Following the message structure of a trace stream without changing it: the parser finds message heads by
// their sync pattern and length fields and reports each head and each message end. One parse state per
// direction of a channel; a message may be split over any number of blocks.

#include <cstdint>
#include <span>

#include "elog/elog_messages.h"

namespace elog {

enum ParsePhase : uint8_t {
    kHunting = 1,
    kMatching = 2,
    kHead = 3,
    kLengthCheck = 4,
    kPayload = 5,
    kDone = 6,
};

/// Parse state of one direction of a channel.
struct identify_state {
    uint8_t sync[8] = {};
    uint8_t sync_len = 0;
    uint16_t match_index = 0;  ///< sync bytes matched, then head bytes collected
    uint8_t phase = kHunting;
    int m_nLoadLen = 0;    ///< total length of the current message
    int received_len = 0;  ///< bytes of it seen so far
    uint32_t msg_id = 0;
    uint32_t scanned = 0;  ///< bytes examined while hunting since the last complete sync
    uint32_t IdentifyErrCount = 0;
    uint8_t head[kMaxHeadLen] = {};
};

/// Fresh state for `family`: its sync pattern, hunting.
identify_state makeIdentifyState(Family family);

/// What the parser reports. onHead comes with the complete head (its id in state.msg_id); onPayload with each
/// run of payload bytes of that message; onEnd when the message is complete.
class ParseSink {
public:
    virtual void onHead(const identify_state& state) = 0;
    virtual void onPayload(std::span<const uint8_t> bytes) = 0;
    virtual void onEnd(const identify_state& state) = 0;

protected:
    ~ParseSink() = default;
};

/// Walks `data` (direction 1 PC to modem, 2 modem to PC, for the log lines). The data is only read.
void parseBlock(identify_state& state, Family family, int direction, int channel, std::span<const uint8_t> data,
                ParseSink& sink);

}  // namespace elog
