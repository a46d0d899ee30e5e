#pragma once
// The log lines written while an instance lives, for tests that check what is (or is never) logged.

#include <chrono>
#include <string>
#include <vector>

namespace zor::test {

class LogCapture {
public:
    LogCapture();
    bool contains(const std::string& text) const;
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout) const;
    std::vector<std::string> lines() const;

private:
    size_t mStart;
};

}  // namespace zor::test
