#pragma once
// String16: UTF-16 text, as Binder service names and interface descriptors travel. Built from UTF-8
// (malformed sequences become U+FFFD, never a read past the end); String8 turns it back for logs.

#include <cstddef>
#include <string>
#include <string_view>

namespace android {

class String16 {
public:
    String16() = default;
    String16(const char* utf8);
    String16(const char* utf8, size_t length);
    String16(const char16_t* text);
    String16(const char16_t* text, size_t length);

    /// Number of UTF-16 code units.
    size_t size() const { return mText.size(); }
    bool empty() const { return mText.empty(); }
    const char16_t* c_str() const { return mText.c_str(); }
    const char16_t* string() const { return mText.c_str(); }
    std::u16string_view view() const { return mText; }

    bool operator==(const String16& other) const { return mText == other.mText; }
    auto operator<=>(const String16& other) const { return mText <=> other.mText; }

private:
    std::u16string mText;
};

/// UTF-8 text; made from a String16 where text has to be printed.
class String8 {
public:
    String8() = default;
    String8(const char* utf8) : mText(utf8 ? utf8 : "") {}
    explicit String8(const String16& text);

    size_t size() const { return mText.size(); }
    const char* c_str() const { return mText.c_str(); }
    const char* string() const { return mText.c_str(); }

    bool operator==(const String8& other) const { return mText == other.mText; }

private:
    std::string mText;
};

}  // namespace android
