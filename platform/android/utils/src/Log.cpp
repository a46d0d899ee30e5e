/*
 * Formats one log line into a fixed buffer and writes it to stderr behind its priority letter and
 * tag.
 */
#include "utils/Log.h"

#include <cstdarg>
#include <cstdio>

namespace android {

void logPrint(LogPriority priority, const char* tag, const char* format, ...) {
    static constexpr char kLetters[] = "??VDIWE";
    char text[512];
    va_list args;
    va_start(args, format);
    // Cuts text beyond 511 bytes.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    auto index = static_cast<unsigned>(priority);
    // Unsigned, so a negative priority also prints '?'.
    fprintf(stderr, "%c/%s: %s\n", index < sizeof(kLetters) - 1 ? kLetters[index] : '?', tag ? tag : "", text);
}

}  // namespace android
