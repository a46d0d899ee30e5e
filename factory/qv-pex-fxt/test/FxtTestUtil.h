#pragma once
// Helpers of the daemon's unit tests: hex texts as bytes and buffers.

#include <cstring>
#include <string>
#include <vector>

#include "fxt_msg.h"

namespace fxt_test {

inline std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline std::string toHex(const uint8_t* data, size_t n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0xF];
    }
    return out;
}

inline fxt_buffer_st buffer(const std::vector<uint8_t>& bytes) {
    fxt_buffer_st b{};
    memcpy(b.m_buf_a, bytes.data(), bytes.size());
    b.m_buf_len = static_cast<uint32_t>(bytes.size());
    return b;
}

}  // namespace fxt_test
