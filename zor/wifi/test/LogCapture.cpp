#include "LogCapture.h"

#include <mutex>

#include "FakeDaemon.h"
#include "runtime/Log.h"

namespace zor::test {
namespace {

std::mutex sMutex;
std::vector<std::string> sLines;

void sink(LogLevel /*level*/, const char* line, const char* /*tag*/, void* /*context*/) {
    const std::lock_guard lock(sMutex);
    sLines.emplace_back(line);
}

size_t installOnce() {
    static const bool installed = [] {
        log_open(sink, nullptr);
        log_set_level(LOG_LEVEL_VER);
        return true;
    }();
    (void)installed;
    const std::lock_guard lock(sMutex);
    return sLines.size();
}

}  // namespace

LogCapture::LogCapture() : mStart(installOnce()) {}

std::vector<std::string> LogCapture::lines() const {
    const std::lock_guard lock(sMutex);
    return {sLines.begin() + static_cast<std::ptrdiff_t>(mStart), sLines.end()};
}

bool LogCapture::contains(const std::string& text) const {
    for (const std::string& line : lines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool LogCapture::waitFor(const std::string& text, std::chrono::milliseconds timeout) const {
    return waitUntil([&] { return contains(text); }, timeout);
}

}  // namespace zor::test
