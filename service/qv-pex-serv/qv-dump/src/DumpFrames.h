#pragma once
// The "ME" frames that qv-dump and the modem exchange on the dump device, and the block head that follows a
// dump response.
//
//   frame head, 10 bytes:  'M' 'E' type 0 0 sub-type length(4)
//   length: little-endian, but big-endian in a dump response; frames we send carry 0 and no payload
//   block head, 20 bytes:  block_type(1) -(3) name(8, zero-ended when shorter) start address(4 BE) size(4 BE)

#include <cstdint>
#include <span>
#include <string>

namespace qv_dump {

inline constexpr uint8_t kSync1 = 'M';
inline constexpr uint8_t kSync2 = 'E';
inline constexpr size_t kFrameHeadSize = 10;
inline constexpr size_t kBlockHeadSize = 20;

/// Frame codes, as the log names them.
enum MsgCode : int {
    kInvalid = 0,
    kResetRequest = 1,
    kDumpRequest = 2,
    kExceptionTypeRequest = 3,
    kExceptionIndication = 4,
    kDumpCompleteIndication = 5,
    kDumpAck = 6,
    kResetResponse = 7,
    kDumpResponse = 8,
    kExceptionTypeResponse = 9,
    kAck = 10,
};

/// Block types of a block head.
inline constexpr uint8_t kBlockDirect = 0x00;    ///< read by us from /dev/modem
inline constexpr uint8_t kBlockStreamed = 0x80;  ///< its bytes follow on the dump device

/// The name that log lines give a code; "Invalid" for a code without one.
const char* frameName(int code);

/// Fills `head` with the frame head of `code` (1 to 10) and returns 10; -1 for any other code.
int buildFrame(int code, uint8_t (&head)[kFrameHeadSize]);

struct FrameHead {
    int code = kInvalid;  ///< from type and sub-type; kInvalid for a pair without a code
    uint32_t length = 0;
};
FrameHead decodeFrameHead(std::span<const uint8_t, kFrameHeadSize> head);

struct BlockHead {
    uint8_t type = 0;
    std::string name;  ///< up to the first zero byte, at most 8 characters
    uint32_t startAddr = 0;
    uint32_t size = 0;
};
BlockHead decodeBlockHead(std::span<const uint8_t, kBlockHeadSize> head);

/// `text` with each character that a file name must not hold (double quote, '*', '<', '>', '?', '|', '/',
/// ':' and backslash) replaced by '_'. The modem's texts become file names this way.
std::string fileNameOf(std::string_view text);

}  // namespace qv_dump
