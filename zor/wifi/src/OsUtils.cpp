#include "OsUtils.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/FileIo.h"
#include "common/Program.h"
#include "common/UniqueFd.h"

namespace zor {

void os_sleep(time_t sec, long usec) {
    if (sec > 0) {
        sleep(static_cast<unsigned>(sec));
    }
    if (usec > 0) {
        usleep(static_cast<useconds_t>(usec));
    }
}

int os_get_time(os_time* t) {
    timespec now{};
    const int ret = clock_gettime(CLOCK_REALTIME, &now);
    t->sec = now.tv_sec;
    t->usec = now.tv_nsec / 1000;
    return ret;
}

int os_mktime(int year, int month, int day, int hour, int min, int sec, time_t* t) {
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || min < 0 || min > 59 ||
        sec < 0 || sec > 60) {
        return -1;
    }
    tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = min;
    fields.tm_sec = sec;
    *t = timegm(&fields);
    return 0;
}

int os_gmtime(time_t t, os_tm* out) {
    tm fields{};
    if (gmtime_r(&t, &fields) == nullptr) {
        return -1;
    }
    out->sec = fields.tm_sec;
    out->min = fields.tm_min;
    out->hour = fields.tm_hour;
    out->day = fields.tm_mday;
    out->month = fields.tm_mon + 1;
    out->year = fields.tm_year + 1900;
    return 0;
}

int os_daemonize(const char* pid_file) {
    if (daemon(0, 0) != 0) {
        perror("daemon");
        return -1;
    }
    if (pid_file != nullptr) {
        char text[24];
        const int len = snprintf(text, sizeof(text), "%u\n", static_cast<unsigned>(getpid()));
        common::UniqueFd fd(open(pid_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd) {
            common::writeAll(fd.get(), std::string_view(text, static_cast<size_t>(len)));
        }
    }
    return 0;
}

void os_daemonize_terminate(const char* pid_file) {
    if (pid_file != nullptr) {
        unlink(pid_file);
    }
}

int os_get_random(unsigned char* buf, size_t len) {
    common::UniqueFd fd(open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    if (!fd) {
        printf("Could not open /dev/urandom.\n");
        return -1;
    }
    size_t done = 0;
    while (done < len) {
        const ssize_t got = read(fd.get(), buf + done, len - done);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return -1;
        }
        done += static_cast<size_t>(got);
    }
    return 0;
}

unsigned long os_random() {
    return static_cast<unsigned long>(random());
}

char* os_rel2abs_path(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    if (path[0] == '/') {
        return strdup(path);
    }
    size_t size = 128;
    for (int tries = 0; tries < 4; ++tries, size *= 2) {
        std::vector<char> cwd(size);
        if (getcwd(cwd.data(), size) != nullptr) {
            const std::string full = std::string(cwd.data()) + "/" + path;
            return strdup(full.c_str());
        }
        if (errno != ERANGE) {
            return nullptr;
        }
    }
    return nullptr;
}

int os_program_init() {
    return 0;
}
void os_program_deinit() {}
int os_setenv(const char* name, const char* value, int overwrite) {
    return setenv(name, value, overwrite);
}
int os_unsetenv(const char* name) {
    return unsetenv(name);
}

char* os_readfile(const char* name, size_t* len) {
    if (name == nullptr || len == nullptr) {
        return nullptr;
    }
    std::string content;
    if (common::readFile(name, content) != 0) {
        return nullptr;
    }
    auto* buf = static_cast<char*>(malloc(content.size() + 1));
    if (buf == nullptr) {
        return nullptr;
    }
    memcpy(buf, content.data(), content.size());
    buf[content.size()] = '\0';
    *len = content.size();
    return buf;
}

void* os_zalloc(size_t size) {
    return calloc(1, size);
}

size_t os_strlcpy(char* dest, const char* src, size_t size) {
    const size_t len = strlen(src);
    if (size > 0) {
        const size_t n = len < size - 1 ? len : size - 1;
        memcpy(dest, src, n);
        dest[n] = '\0';
    }
    return len;
}

int os_exec(const char* program, const char* args, int wait) {
    if (program == nullptr) {
        return -1;
    }
    constexpr size_t kMaxArgs = 30;
    std::vector<std::string> run{program};
    std::istringstream words(args != nullptr ? args : "");
    for (std::string word; run.size() < kMaxArgs && words >> word;) {
        run.push_back(word);
    }
    const pid_t pid = common::startProgram(run);
    if (pid < 0) {
        fprintf(stderr, "execv: %s\n", strerror(static_cast<int>(-pid)));
        return -1;
    }
    return wait != 0 ? common::waitProgram(pid) : 0;
}

}  // namespace zor
