#include "stream_parser.h"

#include <cstring>

#include "elog_log.h"
#include "qv_pex_pub/byte_order.h"

namespace elog {

namespace {

// A skipped-bytes line is logged at the first error and then every this many.
constexpr uint32_t kErrLogInterval = 102400;

void restart(identify_state& s) {
    s.phase = kHunting;
    s.match_index = 0;
    s.scanned = 0;
}

/// A sync pattern matched: the head begins. Skipped bytes before it count as one identify error.
void confirmSync(identify_state& s, int direction, int channel) {
    if (s.match_index != s.sync_len) {
        return;
    }
    if (s.scanned > s.sync_len) {
        const uint32_t previous = s.IdentifyErrCount++;
        if (previous == 0 || s.IdentifyErrCount % kErrLogInterval == 0) {
            ELOG_LOG(
                "222 idetify valid type until receive %lu bytes, need len:%d. direction:%d, index:%d; "
                "IdentifyErrCount:%d.\n",
                static_cast<unsigned long>(s.scanned), s.sync_len, direction, channel,
                static_cast<int>(s.IdentifyErrCount));
        }
    }
    s.phase = kHead;
    memcpy(s.head, s.sync, s.sync_len);
    s.scanned = 0;
}

void takeHeadFields(identify_state& s, Family family) {
    switch (family) {
        case Family::Hls:
            s.m_nLoadLen = get_be16(s.head + 2) + 2;
            s.msg_id = get_be32(s.head + 18);
            break;
        case Family::Phy:
            s.m_nLoadLen = static_cast<int>(kPhyHeadLen) + 2 * get_le16(s.head + 4);
            s.msg_id = get_le32(s.head + 16);
            break;
        case Family::Pf:
            s.m_nLoadLen = static_cast<int>(kPfHeadLen) + get_be16(s.head + 7);
            s.msg_id = s.head[5];
            break;
    }
}

}  // namespace

identify_state makeIdentifyState(Family family) {
    identify_state s;
    static constexpr uint8_t kPf[] = {kPfSync};
    static constexpr uint8_t kHls[] = {0xF3, 0x64};
    static constexpr uint8_t kPhy[] = {0xF4, 0x64, 0xF3, 0x64};
    const std::span<const uint8_t> sync = family == Family::Hls   ? std::span<const uint8_t>(kHls)
                                          : family == Family::Phy ? std::span<const uint8_t>(kPhy)
                                                                  : std::span<const uint8_t>(kPf);
    memcpy(s.sync, sync.data(), sync.size());
    s.sync_len = static_cast<uint8_t>(sync.size());
    return s;
}

void parseBlock(identify_state& s, Family family, int direction, int channel, std::span<const uint8_t> data,
                ParseSink& sink) {
    const size_t headLen = headLength(family);
    size_t i = 0;
    while (i < data.size()) {
        const uint8_t b = data[i];
        switch (s.phase) {
            case kHunting:
                ++s.scanned;
                if (b == s.sync[s.match_index]) {
                    s.phase = kMatching;
                    ++s.match_index;
                    confirmSync(s, direction, channel);
                }
                ++i;
                break;
            case kMatching:
                ++s.scanned;
                if (b == s.sync[s.match_index]) {
                    ++s.match_index;
                    confirmSync(s, direction, channel);
                } else {
                    s.phase = kHunting;
                    s.match_index = 0;
                }
                ++i;
                break;
            case kHead:
                if (family == Family::Pf && s.match_index == 1 && b != kPfSecond) {
                    ++s.IdentifyErrCount;
                    restart(s);
                    break;  // the byte is examined again as a possible sync byte
                }
                s.head[s.match_index++] = b;
                ++i;
                if (s.match_index == headLen) {
                    takeHeadFields(s, family);
                    s.received_len = static_cast<int>(headLen);
                    sink.onHead(s);
                    s.phase = kLengthCheck;
                    // A message that ends with its head (or claims less than its head, which an HLS length
                    // can) ends here, not with the next block: it may be the last the modem sends.
                    if (s.m_nLoadLen != 0 && s.m_nLoadLen <= static_cast<int>(headLen)) {
                        s.phase = kDone;
                        sink.onEnd(s);
                        restart(s);
                    }
                }
                break;
            case kLengthCheck:
                if (s.m_nLoadLen == 0) {
                    ELOG_LOG("m_nLoadLen is zero, data error will recheck head");
                    restart(s);
                } else {
                    s.phase = kPayload;
                }
                break;
            case kPayload: {
                const size_t rest = static_cast<size_t>(s.m_nLoadLen - s.received_len);
                const size_t left = data.size() - i;
                if (rest > left) {
                    s.received_len += static_cast<int>(left);
                    sink.onPayload(data.subspan(i));
                    return;
                }
                s.received_len = s.m_nLoadLen;
                s.phase = kDone;
                sink.onPayload(data.subspan(i, rest));
                sink.onEnd(s);
                i += rest;
                if (i == data.size()) {
                    restart(s);
                    return;
                }
                break;
            }
            default:
                restart(s);
                break;
        }
    }
}

}  // namespace elog
