#include "common/AtLogMask.h"

#include <algorithm>
#include <cctype>

namespace common {

namespace {

// The words after which a value is secret: "AT^DAPI=" and the reply "^DAPI: " alike.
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

bool endsValue(char c) {
    return c == ',' || c == '\r' || c == '\n';
}

// A value may also come without quotes ("at^dapi=secret", "^DAPI: secret"): after "=" or ":" and any blanks, the
// first value is hidden up to its comma or the line end. A query ("?", "=?") shows nothing and stays as it is.
// Returns the position after what was copied.
size_t maskBareValue(std::string_view text, size_t i, std::string& out) {
    if (i >= text.size() || (text[i] != '=' && text[i] != ':')) {
        return i;
    }
    out.push_back(text[i++]);
    while (i < text.size() && text[i] == ' ') {
        out.push_back(text[i++]);
    }
    if (i >= text.size() || text[i] == '"' || text[i] == '?' || endsValue(text[i])) {
        return i;
    }
    while (i < text.size() && !endsValue(text[i])) {
        ++i;
    }
    out.append("***");
    return i;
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
        i = maskBareValue(text, i, out);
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
