#pragma once
// CRC-16/XMODEM (polynomial 0x1021, start 0, no reflection, no final inversion): the check of the image block
// heads and of every XMODEM block.

#include <cstdint>
#include <span>

namespace gnss_flasher {

constexpr uint16_t crc16Xmodem(std::span<const uint8_t> bytes, uint16_t crc = 0) {
    for (uint8_t byte : bytes) {
        crc = static_cast<uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

}  // namespace gnss_flasher
