#include "fxt_log.h"

std::string fxt_hex_for_log(std::span<const uint8_t> data) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    constexpr size_t kMax = 250;
    std::string out;
    const size_t n = data.size() < kMax ? data.size() : kMax;
    out.reserve(2 * n + 3);
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0xF];
    }
    if (data.size() > kMax) {
        out += "...";
    }
    return out;
}
