#pragma once
// One simulated device of the board: what a test can set and read of it (its model), the requests it is to
// fail, and a log of what programs did with it. A device with a path answers the ioctls (and, for a file that
// the board cannot have, the opens) of programs that run under the supervisor; others, such as the sound card,
// serve a socket of their own.
//
// All devices live on the server's one thread, so they need no locks.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace device_sim {

/// The memory of a supervised process, for ioctl arguments.
class Memory {
public:
    explicit Memory(pid_t pid) : mPid(pid) {}
    bool read(uint64_t addr, void* out, size_t size) const;
    bool write(uint64_t addr, const void* data, size_t size) const;
    /// A NUL-terminated text, at most `max` bytes.
    std::optional<std::string> readText(uint64_t addr, size_t max) const;

    template <typename T>
    bool read(uint64_t addr, T& out) const {
        return read(addr, &out, sizeof out);
    }
    template <typename T>
    bool write(uint64_t addr, const T& value) const {
        return write(addr, &value, sizeof value);
    }

private:
    pid_t mPid;
};

/// What a system call returns: `value`, or -1 with errno `error` when that is not 0.
struct Answer {
    int64_t value = 0;
    int error = 0;
};

class Device {
public:
    Device(std::string name, std::string path) : mName(std::move(name)), mPath(std::move(path)) {}
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& name() const { return mName; }
    /// The file that programs open, or empty for a device that serves a socket of its own.
    const std::string& path() const { return mPath; }

    /// An ioctl on a descriptor of path(). The default refuses every request, as a driver does for one it lacks.
    virtual Answer ioctl(uint32_t request, uint64_t arg, const Memory& memory);
    /// An open of path(): a descriptor that the program is to get in its place, or -1 to open the real file.
    virtual int open(int flags);
    /// A model value; false for a key or value that the device does not know.
    virtual bool set(const std::string& key, const std::string& value) = 0;
    virtual std::optional<std::string> get(const std::string& key) = 0;

    /// Descriptors the device waits on, and the call when one is ready.
    virtual std::vector<int> pollFds() const { return {}; }
    virtual void ready(int /*fd*/) {}
    /// Called on start, to lay the device's file.
    virtual void install();

    /// Requests to fail: "open", an ioctl request number ("0x800c7500") or a name of the device's own.
    void fail(const std::string& request, int error) { mFailures[request] = error; }
    void pass(const std::string& request) { mFailures.erase(request); }
    /// The errno that `request` is to fail with, if any.
    std::optional<int> failure(const std::string& request) const;

    void record(std::string line) { mLog.push_back(std::move(line)); }
    virtual std::vector<std::string> log() { return mLog; }
    void clearLog() { mLog.clear(); }

private:
    std::string mName;
    std::string mPath;
    std::map<std::string, int> mFailures;
    std::vector<std::string> mLog;
};

/// The name of an ioctl request in failure rules and logs: "0x" and eight lower-case hex digits.
std::string requestName(uint32_t request);
/// A number in C notation (decimal, 0x hex, 0 octal); nullopt unless the whole text is one.
std::optional<uint64_t> parseNumber(const std::string& text);
/// A signed number in C notation; nullopt unless the whole text is one.
std::optional<long> parseSigned(const std::string& text);
/// "0x%x".
std::string hex(uint64_t value);

}  // namespace device_sim
