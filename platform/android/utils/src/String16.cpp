/*
 * Converts between UTF-8 and UTF-16 one code point at a time, putting U+FFFD in place of malformed
 * input in both directions. Null pointers give empty text.
 */
#include "utils/String16.h"

#include <cstdint>
#include <cstring>

namespace android {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

/// Decodes one code point from `in` at `pos`, advancing `pos`; malformed input gives U+FFFD and skips
/// one byte, so every input ends.
char32_t decodeUtf8(std::string_view in, size_t& pos) {
    // The caller ensures pos < in.size(). Stepping past the lead byte at once is what makes each
    // failure below cost exactly one byte.
    const auto lead = static_cast<uint8_t>(in[pos++]);
    if (lead < 0x80) {
        return lead;
    }
    size_t extra;
    char32_t cp;
    // Smallest value that needs this length; it rejects overlong forms such as C0 80, which
    // decodes to 0, below 0x80.
    char32_t min;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1Fu, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0Fu, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07u, min = 0x10000;
    } else {
        return kReplacement;
    }
    if (in.size() - pos < extra) {
        return kReplacement;
    }
    for (size_t i = 0; i < extra; ++i) {
        const auto next = static_cast<uint8_t>(in[pos + i]);
        if ((next & 0xC0) != 0x80) {
            return kReplacement;
        }
        // E2 82 AC: 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (next & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return kReplacement;
    }
    // Reached only on success. After a failure the continuation bytes are read again as leads, so
    // the encoded surrogate ED A0 80 gives three U+FFFD.
    pos += extra;
    return cp;
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200 and gives D83D DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

String16::String16(const char* utf8) : String16(utf8, utf8 ? strlen(utf8) : 0) {}

String16::String16(const char* utf8, size_t length) {
    const std::string_view in(utf8 ? utf8 : "", utf8 ? length : 0);
    // Enough for the whole result: no sequence yields more UTF-16 units than it has bytes.
    mText.reserve(in.size());
    for (size_t pos = 0; pos < in.size();) {
        appendUtf16(mText, decodeUtf8(in, pos));
    }
}

String16::String16(const char16_t* text) : mText(text ? text : u"") {}

String16::String16(const char16_t* text, size_t length) : mText(text ? std::u16string(text, length) : u"") {}

String8::String8(const String16& text) {
    const std::u16string_view in = text.view();
    // Only a starting size, as one unit can take three bytes.
    mText.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            // The ++i consumes the low surrogate, so the loop does not see it again as a lone one.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[++i] - 0xDC00u);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;  // a lone surrogate
        }
        appendUtf8(mText, cp);
    }
}

}  // namespace android
