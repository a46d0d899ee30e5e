#pragma once
// Collects every log line of the test's process (a sink in place of the log manager).

#include <mutex>
#include <string>
#include <vector>

#include "runtime/Log.h"

namespace runtime::test {

class LogCapture {
public:
    // Registered only once the members that the sink uses exist: another thread may log at once.
    explicit LogCapture(LogLevel level = LOG_LEVEL_VER) {
        log_set_level(level);
        mHandle = log_open(&LogCapture::sink, this);
    }
    ~LogCapture() { log_close(mHandle); }

    std::vector<std::string> lines() {
        std::lock_guard lock(mLock);
        return mLines;
    }
    bool contains(const std::string& text) {
        for (const std::string& line : lines()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    static void sink(LogLevel, const char* line, const char*, void* context) {
        auto* self = static_cast<LogCapture*>(context);
        std::lock_guard lock(self->mLock);
        self->mLines.emplace_back(line);
    }

    std::mutex mLock;
    std::vector<std::string> mLines;
    log_handle_t* mHandle = nullptr;
};

}  // namespace runtime::test
