#pragma once
// Reading the fields of one modem report line, such as ^DPPPI:1,"10.0.0.5","10.0.0.1",...: past the colon,
// then texts (quoted or bare) and decimal numbers, comma after comma. It reads only the view it was given,
// so a report that fills its block without a terminator is never read past its end.

#include <optional>
#include <string_view>

namespace qv_pex_mla {

class ResponseTokenizer {
public:
    explicit ResponseTokenizer(std::string_view line) : mRest(line) {}

    /// Moves past the first colon; false when there is none.
    bool start();
    /// Skips white space, then takes a quoted text up to its closing quote and moves past the next comma, or a
    /// bare text up to the next comma or the end. Empty when nothing is left or a quote is never closed.
    std::optional<std::string_view> nextText();
    /// The next text as a decimal number; empty when it holds no digits.
    std::optional<int> nextInt();

private:
    std::string_view mRest;
    bool mEnded = false;
};

}  // namespace qv_pex_mla
