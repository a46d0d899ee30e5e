#include "ThermalEvent.h"

#include <charconv>

namespace thermal {

namespace {

constexpr std::string_view kKey = "THERMAL=";
constexpr int kNoReading = -1;

}  // namespace

std::optional<int> thermalValue(std::string_view event) {
    const size_t at = event.find(kKey);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view text = event.substr(at + kKey.size());
    int value = 0;
    const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || value == kNoReading) {
        return std::nullopt;
    }
    return value;
}

}  // namespace thermal
