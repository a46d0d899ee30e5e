#pragma once
// The messages the engine exchanges with the modem on the trace channels: their heads, the requests it
// writes, and the ids of the modem's messages it reacts to. Three families, one per kind of channel:
//   PF (PF, PFM): a 9-byte head B9 01 00 00 <flag> <code> <type> <payload length, big-endian>;
//   HLS: a 26-byte head, big-endian, F3 64 <total - 2> ... <message id at 18>;
//   PHY (PHY0, PHY1): a 24-byte head, little-endian, F4 64 F3 64 <16-bit words after the head> ... <id at 16>.

#include <cstddef>
#include <cstdint>
#include <span>

namespace elog {

enum class Family { Pf, Hls, Phy };

Family familyOf(int channel);

inline constexpr size_t kPfHeadLen = 9;
inline constexpr size_t kHlsHeadLen = 26;
inline constexpr size_t kPhyHeadLen = 24;
inline constexpr size_t kMaxHeadLen = kHlsHeadLen;

size_t headLength(Family family);

/// Every PHY request: 24 + 2 x 564 bytes, zero apart from its fields.
inline constexpr size_t kPhyRequestLen = 1152;
inline constexpr uint16_t kPhyRequestWords = 564;
/// The largest request of any family.
inline constexpr size_t kMaxRequestLen = kPhyRequestLen;

inline constexpr uint8_t kPfSync = 0xB9;
inline constexpr uint8_t kPfSecond = 0x01;

// PF codes.
inline constexpr uint8_t kPfAccessReq = 10;
inline constexpr uint8_t kPfReleaseReq = 12;
inline constexpr uint8_t kPfAccessAck = 18;
inline constexpr uint8_t kPfReleaseCnf = 20;
inline constexpr uint8_t kPfAccessCnf = 26;

// HLS message ids.
inline constexpr uint32_t kHlsAccessReq = 12026;
inline constexpr uint32_t kHlsAccessCnf = 12027;
inline constexpr uint32_t kHlsAccessIndFromModem = 12028;
inline constexpr uint32_t kHlsReleaseReq = 12029;
inline constexpr uint32_t kHlsReleaseCnf = 12086;
inline constexpr uint32_t kHlsAccessInd = 12087;
inline constexpr uint32_t kHlsSleepReq = 12227;
inline constexpr uint32_t kHlsSleepCnf = 12228;
/// The fixed word at bytes 14-17 of every HLS request head.
inline constexpr uint32_t kHlsHeadMark = 13002;

// PHY message ids.
inline constexpr uint32_t kPhyAccessReq = 0x80820006;
inline constexpr uint32_t kPhyReleaseReq = 0x80820007;  // the "general request"
inline constexpr uint32_t kPhyAccessCnf = 0x80000004;
inline constexpr uint32_t kPhyReleaseCnf = 0x80000005;

/// Builds request `kind` (elog_msg_type) of `channel`'s family into `out` (at least kMaxRequestLen bytes),
/// with `token` for the HLS access request and `result` as the HLS access indication's byte. Returns its
/// length, or 0 when the family has no such request.
size_t buildRequest(int channel, int kind, std::span<const uint8_t, 16> token, uint8_t result, std::span<uint8_t> out);

/// The HLS control messages: print lines on or off (34 bytes), exception reports on or off (223 bytes).
std::span<const uint8_t> hlsPrintMessage(bool on);
std::span<const uint8_t> hlsExceptionReportMessage(bool on);

}  // namespace elog
