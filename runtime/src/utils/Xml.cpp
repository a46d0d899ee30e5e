/*
 * Helpers over tinyxml2 that accept null elements, and a parser for the integer at the start of a
 * text.
 */
#include "runtime/Xml.h"

#include <cctype>
#include <climits>

namespace runtime::xml {

int load(tinyxml2::XMLDocument& doc, const char* path, int* error) {
    const tinyxml2::XMLError result = path == nullptr ? tinyxml2::XML_ERROR_FILE_NOT_FOUND : doc.LoadFile(path);
    if (error != nullptr) {
        *error = static_cast<int>(result);
    }
    return result == tinyxml2::XML_SUCCESS ? 0 : -1;
}

std::string_view text(const tinyxml2::XMLElement* element) {
    const char* value = element != nullptr ? element->GetText() : nullptr;
    return value != nullptr ? std::string_view(value) : std::string_view();
}

const char* attribute(const tinyxml2::XMLElement* element, const char* name) {
    return element != nullptr ? element->Attribute(name) : nullptr;
}

// Skips white space, takes one optional sign and stops at the first other character, so " -12ab"
// gives -12. *value is written only on success.
bool leadingNumber(std::string_view text, int* value) {
    size_t i = 0;
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i])) != 0) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long number = 0;
    size_t digits = 0;
    for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])) != 0; ++i, ++digits) {
        number = number * 10 + (text[i] - '0');
        // One more than INT_MAX may pass here because the sign is applied later: -2147483648 fits
        // an int, while +2147483648 is refused below. Returning early also keeps a long run of
        // digits from overflowing the long long.
        if (number > static_cast<long long>(INT_MAX) + 1) {
            return false;
        }
    }
    number = negative ? -number : number;
    if (digits == 0 || number > INT_MAX || number < INT_MIN) {
        return false;
    }
    *value = static_cast<int>(number);
    return true;
}

int numberOrZero(std::string_view text) {
    int value = 0;
    return leadingNumber(text, &value) ? value : 0;
}

}  // namespace runtime::xml
