#include "rvx/at_param.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "rvx/rvx_adapter.h"

namespace {

constexpr int kMaxIntChars = 10;

bool isEnd(char c) {
    return c == '\0' || c == '\r';
}

// Rows of the error text table; rows 57-64, 73-86 and 90-93 hold the texts of the extended codes.
constexpr const char* kCmeText[94] = {
    "phone failure\r\n",
    "",
    "",
    "operation not allowed\r\n",
    "operation not supported\r\n",
    "",
    "",
    "",
    "",
    "",
    "SIM not inserted\r\n",
    "SIM PIN required\r\n",
    "SIM PUK required\r\n",
    "SIM failure\r\n",
    "SIM busy\r\n",
    "SIM wrong\r\n",
    "incorrect password\r\n",
    "SIM PIN2 required\r\n",
    "SIM PUK2 required\r\n",
    "",
    "memory full\r\n",
    "invalid index\r\n",
    "not found\r\n",
    "memory failure\r\n",
    "text string too long\r\n",
    "invalid characters in text string\r\n",
    "dial string too long\r\n",
    "invalid characters in dial string\r\n",
    "",
    "",
    "no network service\r\n",
    "network timeout\r\n",
    "network not allowed - emergency calls only\r\n",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "hidden key required",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "network rejected supserv request\r\n",
    "retry operation\r\n",
    "invalid deflected to number\r\n",
    "deflected to own number\r\n",
    "unknown subscriber\r\n",
    "service not available\r\n",
    "unknown class\r\n",
    "unknown network message\r\n",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "first input PIN/PIN2/PUK/PUK2 is invalid value\r\n",
    "second input PIN/PIN2/PUK/PUK2 is invalid value\r\n",
    "operation condition not satified PIN/PIN2 disable\r\n",
    "peration condition not satified PIN/PIN2 block and enable\r\n",
    "operation condition not satified PIN/PIN2 block and disable\r\n",
    "operation condition not satified PUK/PUK2 block\r\n",
    "SIM type incompatible\r\n",
    "The maximal length of numbers exceed 20\r\n",
    "The maximal length of numbers exceed 40\r\n",
    "The maximal length of numbers exceed 60\r\n",
    "The maximal length of numbers exceed 80\r\n",
    "Subaddress memory capacity exceeded\r\n",
    "The maximal length of subaddress exceed 22\r\n",
    "The maximal length of subaddress exceed 44\r\n",
    "",
    "",
    "",
    "reserved\r\n",
    "reserved\r\n",
    "sys state error\r\n",
    "parameters error\r\n",
};

/// Decimal digits up to the first non-digit, bounded by `max`. False on no digit or overflow.
bool parseDecimal(const char*& p, uint64_t max, uint64_t& value) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
        return false;
    }
    value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > max) {
            return false;
        }
        ++p;
    }
    return true;
}

}  // namespace

int sc_atiext_parse_param_number(const char* text, uint8_t* count, uint8_t) {
    if (count == nullptr) {
        return 0;
    }
    *count = 0;
    if (text == nullptr || text[0] == '\0' || text[0] == '\r' || text[0] == 26) {
        return 0;
    }
    int n = text[0] == ',' ? 0 : 1;
    const char* cr = strchr(text, '\r');
    const char* comma = strchr(text, ',');
    // Commas count only before the line end.
    if (cr != nullptr && comma != nullptr && comma < cr && comma + 1 != cr) {
        for (const char* p = comma; p < cr; ++p) {
            n += *p == ',' ? 1 : 0;
        }
    }
    *count = static_cast<uint8_t>(n > 255 ? 255 : n);
    return 0;
}

int sc_atiext_parse_int(const char* text, int32_t* value) {
    if (text == nullptr || value == nullptr) {
        return -1;
    }
    char digits[kMaxIntChars + 1] = {};
    int n = 0;
    for (const char* p = text; *p != '\0' && *p != '\r' && *p != ','; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '-') {
            return -1;
        }
        if (n == kMaxIntChars) {
            return -1;
        }
        digits[n++] = *p;
    }
    if (n == 0) {
        return -1;
    }
    const long long v = strtoll(digits, nullptr, 10);
    if (v < INT32_MIN || v > INT32_MAX) {
        return -1;
    }
    *value = static_cast<int32_t>(v);
    return 0;
}

int sc_atiext_parse(const char** cursor, const char* format, ...) {
    if (cursor == nullptr || *cursor == nullptr || format == nullptr) {
        return -1;
    }
    const char* p = *cursor;
    if (isEnd(*p)) {
        return 0;
    }
    va_list ap;
    va_start(ap, format);
    int result = 0;
    for (const char* f = format; *f != '\0'; ++f) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(*f)));
        const bool empty = *p == ',';
        uint64_t v = 0;
        switch (letter) {
            case 'D': {
                const size_t size = va_arg(ap, size_t);
                char* out = va_arg(ap, char*);
                if (empty) {
                    break;
                }
                size_t len = 0;
                while (p[len] != ',' && !isEnd(p[len])) {
                    ++len;
                }
                if (size == 0 || len > size - 1) {
                    result = -1;
                    break;
                }
                memcpy(out, p, len);
                out[len] = '\0';
                p += len;
                break;
            }
            case 'H': {
                auto* out = va_arg(ap, uint32_t*);
                if (empty) {
                    break;
                }
                int digits = 0;
                uint32_t h = 0;
                while (digits < 8 && std::isxdigit(static_cast<unsigned char>(*p))) {
                    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
                    h = h * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
                    ++digits;
                    ++p;
                }
                if (digits == 0 || (digits < 8 && *p != ',' && !isEnd(*p))) {
                    result = -1;
                    break;
                }
                *out = h;
                break;
            }
            case 'I':
            case 'J':
            case 'L':
            case 'U':
            case 'V': {
                void* out = va_arg(ap, void*);
                if (empty) {
                    break;
                }
                const uint64_t max = letter == 'I'   ? 127
                                     : letter == 'J' ? 32767
                                     : letter == 'L' ? 4294967295ULL
                                     : letter == 'U' ? 255
                                                     : 65535;
                if (!parseDecimal(p, max, v)) {
                    result = -1;
                    break;
                }
                if (letter == 'I' || letter == 'U') {
                    *static_cast<uint8_t*>(out) = static_cast<uint8_t>(v);
                } else if (letter == 'L') {
                    *static_cast<uint32_t*>(out) = static_cast<uint32_t>(v);
                } else {
                    *static_cast<uint16_t*>(out) = static_cast<uint16_t>(v);
                }
                break;
            }
            case 'S': {
                const size_t max = va_arg(ap, size_t);
                char* out = va_arg(ap, char*);
                if (empty) {
                    break;
                }
                if (*p != '"') {
                    result = -1;
                    break;
                }
                const char* start = ++p;
                const char* close = nullptr;
                for (const char* q = start; *q != '\0'; ++q) {
                    if (*q == '"' && (q[1] == '\0' || q[1] == '\r' || q[1] == ',')) {
                        close = q;
                        break;
                    }
                }
                if (close == nullptr || static_cast<size_t>(close - start) > max) {
                    result = -1;
                    break;
                }
                memcpy(out, start, static_cast<size_t>(close - start));
                out[close - start] = '\0';
                p = close + 1;
                break;
            }
            default:
                result = -1;
                break;
        }
        if (result != 0) {
            break;
        }
        if (isEnd(*p)) {
            break;
        }
        if (*p != ',') {
            result = -1;
            break;
        }
        ++p;
        if (isEnd(*p)) {
            break;
        }
    }
    va_end(ap);
    *cursor = p;
    return result;
}

std::string_view sc_atiext_cme_text(long code) {
    if (code == 100) {
        return "unknown\r\n";
    }
    if ((code >= 0 && code <= 56) || (code >= 65 && code <= 72) || (code >= 87 && code <= 89)) {
        return kCmeText[code];
    }
    if (code >= 257 && code <= 264) {
        return kCmeText[code - 200];
    }
    if (code >= 703 && code <= 709) {
        return kCmeText[code - 630];
    }
    if (code >= 800 && code <= 806) {
        return kCmeText[code - 720];
    }
    if (code >= 65280 && code <= 65283) {
        return kCmeText[code - 65190];
    }
    if ((code >= 57 && code <= 64) || (code >= 73 && code <= 86) || (code >= 90 && code <= 93)) {
        tp_os_str_printf(TP_MOD_ATIEXT, TP_LOG_FLOW, "[ATIEXT][FLOW]: sc_atiext_cme_error() error code used:%ld!\n",
                         code);
    }
    return "unknown\r\n";
}

std::string sc_atiext_cme_error_text(long code, int cmee) {
    char reply[256];
    if (cmee == 0) {
        return "\r\nERROR\r\n";
    }
    if (cmee == 1) {
        snprintf(reply, sizeof(reply), "\r\n+CME ERROR: %ld\r\n", code);
        return reply;
    }
    const std::string_view text = sc_atiext_cme_text(code);
    if (text.empty()) {
        return "\r\n+CME ERROR: unknown\r\n";
    }
    snprintf(reply, sizeof(reply), "\r\n+CME ERROR: %.*s\r\n", static_cast<int>(text.size()), text.data());
    return reply;
}
