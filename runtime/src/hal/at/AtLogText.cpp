#include "hal/at/AtLogText.h"

#include <strings.h>

#include <cstring>

namespace runtime {

const char* atLogText(const char* text, char* out, size_t size) {
    if (size == 0) {
        return out;
    }
    size_t o = 0;
    bool hiding = false;
    for (size_t i = 0; text != nullptr && text[i] != '\0' && o + 1 < size; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            hiding = false;  // the password ends with its line
            out[o++] = ' ';
            continue;
        }
        if (hiding) {
            continue;
        }
        out[o++] = c;
        // After "DAPI=" or "DAPI:" everything up to the line end is the password.
        if ((c == '=' || c == ':') && i >= 4 && strncasecmp(text + i - 4, "DAPI", 4) == 0) {
            static constexpr char kHidden[] = "***";
            for (size_t k = 0; kHidden[k] != '\0' && o + 1 < size; ++k) {
                out[o++] = kHidden[k];
            }
            hiding = true;
        }
    }
    out[o] = '\0';
    return out;
}

}  // namespace runtime
