#include "ResponseTokenizer.h"

#include <charconv>

namespace qv_pex_mla {

bool ResponseTokenizer::start() {
    const size_t colon = mRest.find(':');
    if (colon == std::string_view::npos) {
        mEnded = true;
        return false;
    }
    mRest.remove_prefix(colon + 1);
    return true;
}

std::optional<std::string_view> ResponseTokenizer::nextText() {
    if (mEnded) {
        return std::nullopt;
    }
    while (!mRest.empty() && (mRest.front() == ' ' || mRest.front() == '\t')) {
        mRest.remove_prefix(1);
    }
    std::string_view text;
    if (!mRest.empty() && mRest.front() == '"') {
        const size_t close = mRest.find('"', 1);
        if (close == std::string_view::npos) {
            mEnded = true;
            return std::nullopt;
        }
        text = mRest.substr(1, close - 1);
        mRest.remove_prefix(close + 1);
        const size_t comma = mRest.find(',');
        mRest.remove_prefix(comma == std::string_view::npos ? mRest.size() : comma + 1);
        return text;
    }
    const size_t comma = mRest.find(',');
    if (comma == std::string_view::npos) {
        text = mRest;
        mRest = {};
        mEnded = true;
    } else {
        text = mRest.substr(0, comma);
        mRest.remove_prefix(comma + 1);
    }
    return text;
}

std::optional<int> ResponseTokenizer::nextInt() {
    const auto text = nextText();
    if (!text) {
        return std::nullopt;
    }
    std::string_view digits = *text;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) {
        digits.remove_prefix(1);
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{}) {
        return std::nullopt;
    }
    return value;
}

}  // namespace qv_pex_mla
