#include "SaLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "FileGenerations.h"
#include "common/FileIo.h"
#include "common/UniqueFd.h"

namespace sa {

namespace {

// Android's shell user and log group may read the trace.
constexpr uid_t kShellUser = 2000;
constexpr gid_t kLogGroup = 1007;

}  // namespace

void logError(const char* file, int line, const char* func, int code) {
    const int saved = errno;
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "FILE-%s, LINE-%d, FUNC-%s(), error_code=%d, errno=%d", file, line,
                        func, code, saved);
    errno = saved;
}

void trace(const char* func, const char* fmt, ...) {
    const int saved = errno;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char line[1024];
    int used = snprintf(line, sizeof(line), "[%02d-%02d %02d:%02d:%02d.%03ld]%s ", local.tm_mon + 1, local.tm_mday,
                        local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000000L, func);
    va_list args;
    va_start(args, fmt);
    used += vsnprintf(line + used, sizeof(line) - static_cast<size_t>(used), fmt, args);
    va_end(args);
    size_t length = std::min(static_cast<size_t>(used), sizeof(line) - 2);
    line[length++] = '\n';
    common::UniqueFd fd(::open(kTracePath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (fd) {
        common::writeAll(fd.get(), std::string_view(line, length));
    }
    errno = saved;
}

void rotateTrace() {
    SA_ENTER();
    rotateGenerations(kTracePath, kTraceGenerations);
    common::UniqueFd fd(::open(kTracePath, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) {
        SA_LOG("open(%s) errno[%d-%s]", kTracePath, errno, strerror(errno));
        return;
    }
    if (::fchown(fd.get(), kShellUser, kLogGroup) != 0 || ::fchmod(fd.get(), 0644) != 0) {
        SA_LOG("chown/chmod(%s) errno[%d-%s]", kTracePath, errno, strerror(errno));
    }
}

}  // namespace sa
