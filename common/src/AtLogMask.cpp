#include "common/AtLogMask.h"

#include <algorithm>
#include <cctype>

namespace common {

namespace {

// The words after which a quoted value is secret: "AT^DAPI=" and the reply "^DAPI: " alike.
constexpr std::string_view kSecretWords[] = {"^DAPI", "^DPDIL", "^DAOCNDI"};

bool startsWithNoCase(std::string_view text, size_t pos, std::string_view word) {
    if (text.size() - pos < word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[pos + i])) != word[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string maskAtText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto word = std::find_if(std::begin(kSecretWords), std::end(kSecretWords),
                                       [&](std::string_view w) { return startsWithNoCase(text, i, w); });
        if (word == std::end(kSecretWords)) {
            out.push_back(text[i++]);
            continue;
        }
        out.append(text.substr(i, word->size()));
        i += word->size();
        // Up to the line end, every quoted value is hidden; an unterminated quote hides the rest.
        while (i < text.size() && text[i] != '\r' && text[i] != '\n') {
            if (text[i] != '"') {
                out.push_back(text[i++]);
                continue;
            }
            const size_t close = text.find('"', i + 1);
            out.append("\"***\"");
            if (close == std::string_view::npos) {
                i = text.size();
                break;
            }
            i = close + 1;
        }
    }
    return out;
}

}  // namespace common
