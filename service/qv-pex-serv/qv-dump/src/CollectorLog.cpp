#include "CollectorLog.h"

#include <cstdarg>
#include <cstdio>

namespace collector {

namespace {
const char* gTag = "QV-DUMP";
}

void setLogTag(const char* tag) {
    gTag = tag;
}

void logLine(int priority, const char* fmt, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    __android_log_write(priority, gTag, line);
}

}  // namespace collector
