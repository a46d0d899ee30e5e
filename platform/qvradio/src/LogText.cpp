#include "LogText.h"

#include <algorithm>
#include <cctype>

namespace qvradio {

namespace {

bool containsNoCase(std::string_view text, std::string_view word) {
    const auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

}  // namespace

std::string loggable(std::string_view text) {
    for (std::string_view word : {"^DAPI", "^DPDIL", "^DAOCNDI"}) {
        if (containsNoCase(text, word)) {
            return "(" + std::to_string(text.size()) + " bytes with a radio id or password)";
        }
    }
    return std::string(text);
}

}  // namespace qvradio
