#pragma once
// The link between the modem driver (librvx_MDM) and the modem: a stream of frames, each a fixed header
// and `length` payload bytes. The modem hands its shared NV cache over with the first frame.

#include <cstdint>

namespace rvx {

/// Abstract Unix socket name of the modem unless the configuration or -d names another.
inline constexpr const char* kDefaultModemLink = "@rvx-modem";

enum class FrameType : uint16_t {
    Hello = 1,         ///< modem -> driver: carries the NV cache descriptor; `tag` = cache size in KiB
    PhoneInit = 2,     ///< driver -> modem: a phone was started
    ChannelOpen = 3,   ///< driver -> modem
    ChannelClose = 4,  ///< driver -> modem
    Data = 5,          ///< driver -> modem: uplink bytes of a channel
    Command = 6,       ///< driver -> modem: synchronous command; the reply carries the same `tag`
    Reply = 7,         ///< modem -> driver
    Downlink = 8,      ///< modem -> driver: output of a channel
    Flag = 9,          ///< modem -> driver: channel state flag in `flag`
    Urc = 10,          ///< modem -> driver: unsolicited text for every channel of the phone
    Status = 11,       ///< modem -> driver: `flag` 1 = exception, 0 = normal
    Reset = 12,        ///< driver -> modem: recover from an exception
};

struct FrameHeader {
    uint32_t length;  ///< payload bytes
    FrameType type;
    uint8_t phone;
    uint8_t channel;
    uint32_t tag;
    uint8_t flag;
    uint8_t reserved[3];
};
static_assert(sizeof(FrameHeader) == 16);

/// Longest payload either side accepts; a longer frame ends the link.
inline constexpr uint32_t kMaxFramePayload = 4u << 20;

/// Modem NV cache layout: FXT, DA and MA windows mirror the NV offsets, then the user data image.
inline constexpr uint32_t kCacheMaWindowEnd = 0x1C0000;
inline constexpr uint32_t kFlashUserDataSize = 0x10000;
inline constexpr uint32_t kDaFileSize = 0xA0000;
inline constexpr uint32_t kCacheSize = 0x080000 + 2 * kDaFileSize + kFlashUserDataSize;

}  // namespace rvx
