#pragma once
// One connection to a card's socket: a request line and its answer, bytes after either.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/UniqueFd.h"

namespace tinyalsa {

class CardConnection {
public:
    /// Connects to card `card` and says what the connection is for. -errno on failure.
    int open(unsigned int card, const std::string& purpose);
    /// Sends the words (and `data` after the line) and reads the answer's words after "ok". On "error" or a
    /// broken connection: nullopt, with the errno in `error`.
    std::optional<std::vector<std::string>> request(const std::vector<std::string>& words, const void* data = nullptr,
                                                    size_t size = 0);
    /// The next answer line's words after "ok", for answers of several lines.
    std::optional<std::vector<std::string>> readAnswer();
    /// Exactly `size` bytes that follow an answer.
    bool readBytes(void* out, size_t size);
    int error() const { return mError; }

private:
    std::optional<std::string> readLine();

    common::UniqueFd mFd;
    std::string mBuffer;
    int mError = 0;
};

}  // namespace tinyalsa
