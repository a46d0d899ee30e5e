#include "common/Crc32.h"

#include <array>

namespace common {
namespace {

constexpr std::array<uint32_t, 256> makeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();

}  // namespace

uint32_t GenerateCRC32_ex(const uint8_t* data, size_t len, uint32_t start) {
    uint32_t c = start;
    for (size_t i = 0; i < len + 4; ++i) {
        const uint32_t b = i < len ? data[i] : 0;
        c = kTable[c >> 24] ^ ((c << 8) | b);
    }
    return c;
}

}  // namespace common
