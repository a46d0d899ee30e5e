/*
 * Settings are read from disk on each call and nothing is cached, so a changed file counts from
 * the next call; records are appended, and a log that cannot be opened is skipped silently.
 */
#include "Recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "common/FileIo.h"

namespace fxt_double {

std::string setting(const std::string& name, const std::string& fallback) {
    std::string value;
    if (common::readFile("/data/sim/fxt/" + name, value) != 0) {
        return fallback;
    }
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
        value.pop_back();
    }
    return value;
}

int settingInt(const std::string& name, int fallback) {
    const std::string value = setting(name, "");
    // An empty file counts as unset here, while text that does not start with a number gives 0,
    // not the fallback.
    return value.empty() ? fallback : atoi(value.c_str());
}

void record(const std::string& log, const std::string& line) {
    const int fd = open(("/dev/log/" + log).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        common::writeAll(fd, line + "\n");
        close(fd);
    }
}

}  // namespace fxt_double
