#pragma once
// Reading the daemons' XML configuration (tinyxml2): missing text and attributes read as empty, numbers are
// parsed without surprises, and text goes into fixed fields bounded. Start-up code on the main thread uses these.

#include <cstddef>
#include <cstring>
#include <string_view>

#include <tinyxml2.h>

namespace runtime::xml {

/// Loads `path` into `doc`. 0; -1 when the file is missing, unreadable or not well-formed (`error` gets the
/// parser's error number when not null).
int load(tinyxml2::XMLDocument& doc, const char* path, int* error = nullptr);

/// The element's text; empty for a null element or one without text.
std::string_view text(const tinyxml2::XMLElement* element);

/// The attribute's text, or null when the element or the attribute is missing.
const char* attribute(const tinyxml2::XMLElement* element, const char* name);

/// The decimal number at the start of `text` (blanks and one sign allowed). False when it starts with none or
/// the number does not fit into an int.
bool leadingNumber(std::string_view text, int* value);

/// The decimal number at the start of `text`, or 0 when there is none.
int numberOrZero(std::string_view text);

/// Copies at most N - 1 bytes of `text` into `field` and zero-fills the rest.
template <size_t N>
void copyText(char (&field)[N], std::string_view text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    memset(field, 0, N);
    memcpy(field, text.data(), n);
}

}  // namespace runtime::xml
