#include "elog/elog_messages.h"

#include <array>
#include <cstring>

#include "elog/elog_engine.h"
#include "qv_pex_pub/byte_order.h"

namespace elog {

namespace {

constexpr uint8_t kHlsKindRequest = 2;

/// The common HLS request head for a message of `total` bytes.
void hlsHead(uint8_t* out, size_t total, uint32_t id) {
    out[0] = 0xF3;
    out[1] = 0x64;
    put_be16(out + 2, static_cast<uint16_t>(total - 2));
    out[5] = kHlsKindRequest;
    put_be16(out + 8, static_cast<uint16_t>(total - 8));
    out[10] = 0xFF;
    out[12] = 9;
    put_be32(out + 14, kHlsHeadMark);
    put_be32(out + 18, id);
}

/// A 33-byte HLS request carrying one value byte.
size_t hlsOneByte(uint8_t* out, uint32_t id, uint8_t value) {
    constexpr size_t kLen = 33;
    hlsHead(out, kLen, id);
    put_be16(out + 26, 1);
    out[28] = value;
    return kLen;
}

size_t buildHls(int kind, std::span<const uint8_t, 16> token, uint8_t result, uint8_t* out) {
    switch (kind) {
        case MSG_TYPE_RELEASE_REQ:
            return hlsOneByte(out, kHlsReleaseReq, 1);
        case MSG_TYPE_ACCESS_REQ: {
            constexpr size_t kLen = 50;
            hlsHead(out, kLen, kHlsAccessReq);
            put_be16(out + 26, 0x12);
            out[28] = 0x11;
            out[29] = 0x02;
            memcpy(out + 30, token.data(), token.size());
            return kLen;
        }
        case MSG_TYPE_SLEEP_ENABLE_REQ:
            return hlsOneByte(out, kHlsSleepReq, 1);
        case MSG_TYPE_SLEEP_DISABLE_REQ:
            return hlsOneByte(out, kHlsSleepReq, 0);
        case MSG_TYPE_ACCESS_IND:
            return hlsOneByte(out, kHlsAccessInd, result);
        default:
            return 0;
    }
}

size_t buildPhy(int kind, uint8_t* out) {
    uint32_t id = 0;
    if (kind == MSG_TYPE_RELEASE_REQ) {
        id = kPhyReleaseReq;
    } else if (kind == MSG_TYPE_ACCESS_REQ) {
        id = kPhyAccessReq;
        put_le16(out + 24, 1);
    } else {
        return 0;
    }
    put_le32(out, 0x64F364F4);
    put_le16(out + 4, kPhyRequestWords);
    put_le32(out + 16, id);
    return kPhyRequestLen;
}

size_t buildPf(int kind, uint8_t* out) {
    uint8_t code = 0;
    uint8_t flag = 0;
    if (kind == MSG_TYPE_RELEASE_REQ) {
        code = kPfReleaseReq;
    } else if (kind == MSG_TYPE_ACCESS_REQ) {
        code = kPfAccessReq;
        flag = 1;
    } else if (kind == MSG_TYPE_ACCESS_ACK) {
        code = kPfAccessAck;
    } else {
        return 0;
    }
    out[0] = kPfSync;
    out[1] = kPfSecond;
    out[4] = flag;
    out[5] = code;
    return kPfHeadLen;
}

// The head shared by the four control messages (message id 12182); they differ from a request head in bytes
// 7, 11 and 13.
constexpr uint8_t kCtrlPrintHead[] = {0xF3, 0x64, 0x00, 0x20, 0x00, 0x02, 0x00, 0x01, 0x00, 0x1A, 0xFF, 0xFF,
                                      0x09, 0xE0, 0x00, 0x00, 0x32, 0xCA, 0x00, 0x00, 0x2F, 0x96, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0x02, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kCtrlReportHead[] = {0xF3, 0x64, 0x00, 0xDD, 0x00, 0x02, 0x00, 0x01, 0x00, 0xD7, 0xFF, 0xFF, 0x09,
                                       0xE0, 0x00, 0x00, 0x32, 0xCA, 0x00, 0x00, 0x2F, 0x96, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kReportModules[] = {0x3F, 0x0C, 0x03, 0x06, 0x12, 0xE1, 0x09, 0x19, 0x82, 0x86, 0x84, 0x83, 0xCC,
                                      0xCB, 0x3C, 0x41, 0x3D, 0xFF, 0x1D, 0xCA, 0xC9, 0x00, 0x01, 0x42, 0x14, 0x05,
                                      0x08, 0x1A, 0x1B, 0x1C, 0x0D, 0x28, 0x21, 0x1F, 0x20, 0x3E, 0xE0, 0xE2, 0xE3,
                                      0xE4, 0x0E, 0xFF, 0x04, 0x22, 0xAB, 0x0B, 0xE5, 0x13, 0x11, 0x02, 0x25, 0x24,
                                      0x23, 0x18, 0x0A, 0x2A, 0x85, 0x26, 0x1E, 0x27, 0xDD, 0xDF, 0xDE};
static_assert(sizeof(kReportModules) == 63);
constexpr size_t kReportLen = 223;
static_assert(sizeof(kCtrlReportHead) + 4 + 3 * sizeof(kReportModules) + 4 == kReportLen);

using Report = std::array<uint8_t, kReportLen>;

constexpr Report makeReport(bool on) {
    Report r{};
    for (size_t i = 0; i < sizeof(kCtrlReportHead); ++i) {
        r[i] = kCtrlReportHead[i];
    }
    r[26] = 0x00;
    r[27] = 0xBF;
    r[28] = 0x02;
    r[29] = 0x3F;
    for (size_t m = 0; m < sizeof(kReportModules); ++m) {
        const uint8_t module = kReportModules[m];
        r[30 + 3 * m] = module;
        // Module 01 keeps its level whether reports are on or off.
        r[31 + 3 * m] = module == 0x01 ? 0x50 : (on ? 0x3C : 0x00);
    }
    return r;
}

constexpr Report kReportOn = makeReport(true);
constexpr Report kReportOff = makeReport(false);

constexpr std::array<uint8_t, sizeof(kCtrlPrintHead)> makePrint(bool on) {
    std::array<uint8_t, sizeof(kCtrlPrintHead)> m{};
    for (size_t i = 0; i < m.size(); ++i) {
        m[i] = kCtrlPrintHead[i];
    }
    m[29] = on ? 0x01 : 0x00;
    return m;
}

constexpr auto kPrintOn = makePrint(true);
constexpr auto kPrintOff = makePrint(false);

}  // namespace

Family familyOf(int channel) {
    switch (channel) {
        case ELOG_CHANNEL_HLS:
            return Family::Hls;
        case ELOG_CHANNEL_PHY0:
        case ELOG_CHANNEL_PHY1:
            return Family::Phy;
        default:
            return Family::Pf;
    }
}

size_t headLength(Family family) {
    switch (family) {
        case Family::Hls:
            return kHlsHeadLen;
        case Family::Phy:
            return kPhyHeadLen;
        default:
            return kPfHeadLen;
    }
}

size_t buildRequest(int channel, int kind, std::span<const uint8_t, 16> token, uint8_t result, std::span<uint8_t> out) {
    if (out.size() < kMaxRequestLen) {
        return 0;
    }
    memset(out.data(), 0, kMaxRequestLen);
    switch (familyOf(channel)) {
        case Family::Hls:
            return buildHls(kind, token, result, out.data());
        case Family::Phy:
            return buildPhy(kind, out.data());
        default:
            return buildPf(kind, out.data());
    }
}

std::span<const uint8_t> hlsPrintMessage(bool on) {
    return on ? std::span<const uint8_t>(kPrintOn) : std::span<const uint8_t>(kPrintOff);
}

std::span<const uint8_t> hlsExceptionReportMessage(bool on) {
    return on ? std::span<const uint8_t>(kReportOn) : std::span<const uint8_t>(kReportOff);
}

}  // namespace elog
