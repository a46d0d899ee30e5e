/*
 * Holds the behaviour that devices share: access to a supervised program's memory, the default
 * answers, the failure rules and the number formats. Memory copies ioctl arguments and paths
 * directly between the two processes by pid. A device that overrides nothing refuses each ioctl
 * with ENOTTY and lets opens go to the real file, which install() creates if it is absent. Failure
 * rules are looked up by exact text, so requestName() fixes the one spelling used for request
 * numbers.
 */
#include "Device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace device_sim {

bool Memory::read(uint64_t addr, void* out, size_t size) const {
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(addr), size};
    // The kernel may copy only part of a range that runs into unmapped memory; a short count is
    // treated as failure.
    return process_vm_readv(mPid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

bool Memory::write(uint64_t addr, const void* data, size_t size) const {
    iovec local{const_cast<void*>(data), size};
    iovec remote{reinterpret_cast<void*>(addr), size};
    return process_vm_writev(mPid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

std::optional<std::string> Memory::readText(uint64_t addr, size_t max) const {
    // Read up to each page end only: the text may end just before an unmapped page.
    constexpr uint64_t kPage = 4096;
    std::string text;
    while (text.size() < max) {
        char chunk[kPage];
        // With an address 16 bytes before a page end and max 4096, the first read takes 16 bytes
        // and the second the other 4080.
        const size_t want = std::min<uint64_t>(kPage - addr % kPage, max - text.size());
        if (!read(addr, chunk, want)) {
            return std::nullopt;
        }
        for (size_t i = 0; i < want; ++i) {
            if (chunk[i] == '\0') {
                return text;
            }
            text += chunk[i];
        }
        addr += want;
    }
    // No NUL within max bytes: the text is refused, not cut short.
    return std::nullopt;
}

Answer Device::ioctl(uint32_t /*request*/, uint64_t /*arg*/, const Memory& /*memory*/) {
    return {-1, ENOTTY};
}

int Device::open(int /*flags*/) {
    return -1;
}

void Device::install() {
    // A file already in place is left as it is.
    if (mPath.empty() || access(mPath.c_str(), F_OK) == 0) {
        return;
    }
    // A plain file in the device's place: the programs open it as they would the device, and every ioctl on it
    // comes here.
    const int fd = ::open(mPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        close(fd);
    } else {
        fprintf(stderr, "device-sim: cannot lay %s: %s\n", mPath.c_str(), strerror(errno));
    }
}

std::optional<int> Device::failure(const std::string& request) const {
    const auto it = mFailures.find(request);
    if (it == mFailures.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string requestName(uint32_t request) {
    char text[16];
    snprintf(text, sizeof text, "0x%08" PRIx32, request);
    return text;
}

std::string hex(uint64_t value) {
    char text[24];
    snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

std::optional<uint64_t> parseNumber(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise look like a bad number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = strtoull(text.c_str(), &end, 0);
    // Trailing characters make the text invalid, as in "12a". A leading minus is refused because
    // strtoull would wrap it: "-1" would give the largest value with errno still 0.
    if (errno != 0 || *end != '\0' || text[0] == '-') {
        return std::nullopt;
    }
    return value;
}

std::optional<long> parseSigned(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const long value = strtol(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0' ? std::optional(value) : std::nullopt;
}

}  // namespace device_sim
