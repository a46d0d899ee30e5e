#pragma once
// Storing and loading the multi-byte fields of modem messages in a fixed byte order, whatever the host's.

#include <cstdint>

inline void put_be16(uint8_t* dst, uint16_t v) {
    dst[0] = static_cast<uint8_t>(v >> 8);
    dst[1] = static_cast<uint8_t>(v);
}

inline void put_be32(uint8_t* dst, uint32_t v) {
    dst[0] = static_cast<uint8_t>(v >> 24);
    dst[1] = static_cast<uint8_t>(v >> 16);
    dst[2] = static_cast<uint8_t>(v >> 8);
    dst[3] = static_cast<uint8_t>(v);
}

inline void put_le16(uint8_t* dst, uint16_t v) {
    dst[0] = static_cast<uint8_t>(v);
    dst[1] = static_cast<uint8_t>(v >> 8);
}

inline void put_le32(uint8_t* dst, uint32_t v) {
    dst[0] = static_cast<uint8_t>(v);
    dst[1] = static_cast<uint8_t>(v >> 8);
    dst[2] = static_cast<uint8_t>(v >> 16);
    dst[3] = static_cast<uint8_t>(v >> 24);
}

inline uint32_t get_le32(const uint8_t* src) {
    return static_cast<uint32_t>(src[0]) | static_cast<uint32_t>(src[1]) << 8 | static_cast<uint32_t>(src[2]) << 16 |
           static_cast<uint32_t>(src[3]) << 24;
}

inline uint32_t get_be32(const uint8_t* src) {
    return static_cast<uint32_t>(src[0]) << 24 | static_cast<uint32_t>(src[1]) << 16 |
           static_cast<uint32_t>(src[2]) << 8 | static_cast<uint32_t>(src[3]);
}

inline uint16_t get_be16(const uint8_t* src) {
    return static_cast<uint16_t>(src[0] << 8 | src[1]);
}

inline uint16_t get_le16(const uint8_t* src) {
    return static_cast<uint16_t>(src[0] | src[1] << 8);
}
