// The Android log as plain files of the board (see <android/log.h>). Each line is formatted whole and appended
// with one write(), which O_APPEND keeps together however many processes write.

#include <android/log.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Turns a message into one log line and appends it to the file of the chosen buffer. The
// printf-like entry points first expand their format in vprintMessage; the plain ones go straight
// to writeMessage, which filters by priority, builds the line on the stack and hands it to
// appendLine. Errors come back as negative errno values, and a filtered message gives 0.
constexpr const char* kLogDir = "/dev/log";
// Indexed by log_id, so the order must follow that enum: 1 is radio and 3 is system.
constexpr const char* kBufferFiles[] = {"/dev/log/main", "/dev/log/radio", "/dev/log/events", "/dev/log/system"};
constexpr size_t kLineMax = 4096;

char priorityLetter(int prio) {
    constexpr char kLetters[] = "??VDIWEF";
    // The two leading question marks stand for UNKNOWN and DEFAULT, so ANDROID_LOG_INFO (4) picks
    // 'I'. The range check keeps the index inside the string.
    return prio >= 0 && prio < ANDROID_LOG_SILENT ? kLetters[prio] : '?';
}

int appendLine(int bufID, const char* line, size_t length) {
    if (bufID < LOG_ID_MAIN || bufID > LOG_ID_SYSTEM) {
        return -EINVAL;
    }
    const char* path = kBufferFiles[bufID];
    // Opened for each line: the board's init may start the log after a program, and the cost is small next to
    // the formatting. Everyone may append, whatever user a service runs as.
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    // With O_CREAT a missing file is no error, so ENOENT points to the missing directory. The
    // result of mkdir is not needed: if another process made the directory first, the second open
    // succeeds all the same.
    if (fd < 0 && errno == ENOENT) {
        ::mkdir(kLogDir, 0777);
        fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        return -errno;
    }
    ssize_t n;
    do {
        n = ::write(fd, line, length);
    } while (n < 0 && errno == EINTR);
    // Taken before close, which may change errno.
    const int error = n < 0 ? -errno : 0;
    ::close(fd);
    return error;
}

int writeMessage(int bufID, int prio, const char* tag, const char* text) {
    // Comes before the buffer is looked at, so a filtered message returns 0 even with a bad bufID.
    if (prio < ANDROID_LOG_VERBOSE || prio >= ANDROID_LOG_SILENT) {
        return 0;
    }
    if (tag == nullptr) {
        tag = "";
    }
    if (text == nullptr) {
        text = "";
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char line[kLineMax];
    int head = ::snprintf(line, sizeof(line), "%02d-%02d %02d:%02d:%02d.%03ld %5d %5d %c %s: ", local.tm_mon + 1,
                          local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000000,
                          static_cast<int>(::getpid()), static_cast<int>(::gettid()), priorityLetter(prio), tag);
    if (head < 0) {
        return -EINVAL;
    }
    // snprintf returns the length it wanted, which a long tag can push past the buffer. The cap of
    // 4094 leaves room for one byte of text and the line feed.
    size_t length = std::min(static_cast<size_t>(head), sizeof(line) - 2);
    size_t textLength = ::strlen(text);
    while (textLength > 0 && text[textLength - 1] == '\n') {
        --textLength;
    }
    // Keeps one byte back for the line feed: after a head of 50 bytes, at most 4045 bytes of text
    // fit.
    const size_t copied = std::min(textLength, sizeof(line) - 1 - length);
    ::memcpy(line + length, text, copied);
    length += copied;
    line[length++] = '\n';
    const int error = appendLine(bufID, line, length);
    // Counts the text without head and trailing line feeds, even where the line had to cut it.
    return error < 0 ? error : static_cast<int>(textLength);
}

int vprintMessage(int bufID, int prio, const char* tag, const char* fmt, va_list ap)
    __attribute__((format(printf, 4, 0)));

int vprintMessage(int bufID, int prio, const char* tag, const char* fmt, va_list ap) {
    // Longer expansions are cut to 4095 characters here, before the head is added.
    char text[kLineMax];
    ::vsnprintf(text, sizeof(text), fmt, ap);
    return writeMessage(bufID, prio, tag, text);
}

}  // namespace

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
    return writeMessage(LOG_ID_MAIN, prio, tag, text);
}

extern "C" int __android_log_buf_write(int bufID, int prio, const char* tag, const char* text) {
    return writeMessage(bufID, prio, tag, text);
}

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
    return vprintMessage(LOG_ID_MAIN, prio, tag, fmt, ap);
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vprintMessage(LOG_ID_MAIN, prio, tag, fmt, ap);
    va_end(ap);
    return n;
}

extern "C" int __android_log_buf_print(int bufID, int prio, const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vprintMessage(bufID, prio, tag, fmt, ap);
    va_end(ap);
    return n;
}
