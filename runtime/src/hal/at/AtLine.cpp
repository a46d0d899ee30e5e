#include <cstdio>
#include <cstring>

#include "hal/at/HwAtPriv.h"
#include "runtime/Log.h"

namespace runtime::at {

namespace {

bool hasControl(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) {
            return true;
        }
    }
    return false;
}

}  // namespace

AtLine::AtLine(const char* word) {
    raw(word);
}

void AtLine::append(const char* text, size_t n) {
    if (mLen + n > MAX_AT_CMD_LEN) {
        mOk = false;
        return;
    }
    memcpy(mText + mLen, text, n);
    mLen += n;
    mText[mLen] = '\0';
}

AtLine& AtLine::raw(const char* text) {
    append(text, strlen(text));
    return *this;
}

AtLine& AtLine::number(int value) {
    char digits[16];
    const int n = snprintf(digits, sizeof(digits), "%d", value);
    append(digits, static_cast<size_t>(n));
    return *this;
}

AtLine& AtLine::hex2(int value) {
    char digits[16];
    const int n = snprintf(digits, sizeof(digits), "%02x", static_cast<unsigned>(value));
    append(digits, static_cast<size_t>(n));
    return *this;
}

AtLine& AtLine::quoted(const char* text) {
    if (text == nullptr || strchr(text, '"') != nullptr || hasControl(text)) {
        mOk = false;
        return *this;
    }
    append("\"", 1);
    append(text, strlen(text));
    append("\"", 1);
    return *this;
}

AtLine& AtLine::unquoted(const char* text) {
    if (text == nullptr || strpbrk(text, ";\"") != nullptr || hasControl(text)) {
        mOk = false;
        return *this;
    }
    append(text, strlen(text));
    return *this;
}

bool AtLine::finish() {
    append("\r\n", 2);
    return mOk;
}

}  // namespace runtime::at
