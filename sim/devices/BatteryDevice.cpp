/*
 * Gives each open one end of a socket pair and keeps the other end in mOpen. What programs write
 * waits in the socket until collect() drains it, so open(), get() and log() call it first to work
 * on current state. A request found there sets mAsked, which the next open for reading spends on
 * one answer.
 */
#include "BatteryDevice.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/FileIo.h"

namespace device_sim {

namespace {
constexpr const char* kPath = "/proc/driver/tolva_battery";
constexpr std::string_view kAskValue = "fxt_get_vbatt";
}  // namespace

BatteryDevice::BatteryDevice() : Device("battery", kPath) {}

BatteryDevice::~BatteryDevice() {
    for (const auto& [fd, text] : mOpen) {
        close(fd);
    }
}

int BatteryDevice::open(int flags) {
    collect();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return -1;
    }
    const int access = flags & O_ACCMODE;
    if (access != O_WRONLY) {
        if (mAsked) {
            common::writeAll(pair[0], mValue + "\n");
            mAsked = false;
        }
        // The reader sees the end of the file after the value.
        shutdown(pair[0], SHUT_WR);
    }
    // collect() reads until nothing is left; on a blocking descriptor it would hang while a
    // program keeps its end open.
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    mOpen[pair[0]] = {};
    return pair[1];
}

void BatteryDevice::collect() {
    for (auto it = mOpen.begin(); it != mOpen.end();) {
        char buf[512];
        ssize_t n;
        const size_t before = it->second.size();
        while ((n = read(it->first, buf, sizeof buf)) > 0) {
            it->second.append(buf, static_cast<size_t>(n));
        }
        // Only new text asks again: a request is answered once.
        const size_t from = before >= kAskValue.size() ? before - kAskValue.size() + 1 : 0;
        // The search starts 12 bytes before the new text, so a request split over two drains is
        // found: with 20 bytes held before, from is 8. A request that was already complete starts
        // earlier and does not match again.
        if (it->second.size() > before && it->second.find(kAskValue, from) != std::string::npos) {
            mAsked = true;
        }
        // Zero means the program's side is closed. When nothing is waiting, read gives -1 and the
        // entry stays for later writes.
        if (n == 0) {
            if (!it->second.empty()) {
                mWritten += it->second;
                record("write " + it->second);
            }
            close(it->first);
            it = mOpen.erase(it);
        } else {
            ++it;
        }
    }
}

bool BatteryDevice::set(const std::string& key, const std::string& value) {
    if (key != "value") {
        return false;
    }
    mValue = value;
    return true;
}

std::optional<std::string> BatteryDevice::get(const std::string& key) {
    collect();
    if (key == "value") {
        return mValue;
    }
    if (key == "written") {
        return mWritten;
    }
    return std::nullopt;
}

std::vector<std::string> BatteryDevice::log() {
    collect();
    return Device::log();
}

}  // namespace device_sim
