// Process-local log and properties, for building and unit-testing the modem libraries alone.
#include <android/log.h>
#include <cutils/properties.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {
std::mutex gMutex;
std::map<std::string, std::string>& store() {
    static std::map<std::string, std::string> s;
    return s;
}
}  // namespace

extern "C" {

int __android_log_write(int prio, const char* tag, const char* text) {
    if (prio < ANDROID_LOG_INFO) {
        return 0;
    }
    return fprintf(stderr, "%s: %s\n", tag ? tag : "", text ? text : "");
}

int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
    char line[1024];
    vsnprintf(line, sizeof(line), fmt, ap);
    return __android_log_write(prio, tag, line);
}

int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = __android_log_vprint(prio, tag, fmt, ap);
    va_end(ap);
    return n;
}

int property_get(const char* key, char* value, const char* default_value) {
    std::lock_guard lock(gMutex);
    auto it = store().find(key);
    const std::string v = it != store().end() ? it->second : (default_value ? default_value : "");
    snprintf(value, PROPERTY_VALUE_MAX, "%s", v.c_str());
    return static_cast<int>(strlen(value));
}

int property_set(const char* key, const char* value) {
    std::lock_guard lock(gMutex);
    store()[key] = value ? value : "";
    return 0;
}
}
