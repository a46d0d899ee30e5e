#include "ThermalDaemon.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <string_view>

#include "FrequencyTable.h"
#include "RadioSwitch.h"
#include "ThermalEvent.h"
#include "ThermalLog.h"
#include "common/FileIo.h"

namespace thermal {

namespace {

constexpr int kSocketBuffer = 64 * 1024;
constexpr size_t kEventMax = 1024;
constexpr size_t kMinReadSize = 1024;

common::UniqueFd openNode(const char* path, int flags) {
    common::UniqueFd fd(::open(path, flags | O_CLOEXEC));
    if (!fd) {
        THERMAL_LOGE("open %s failed\n", path);
    }
    return fd;
}

// A sysfs attribute takes each write as the whole new value; a plain file standing in for one is cut to it, so
// that it never keeps the tail of a longer earlier value. The result is not checked: the next event writes again.
void writeValue(int fd, int value) {
    const std::string text = std::to_string(value);
    (void)::ftruncate(fd, 0);
    (void)::pwrite(fd, text.data(), text.size(), 0);
}

// The decimal number at the start of a sysfs file, if it can be read.
std::optional<int> readNumber(const char* path) {
    std::string text;
    if (common::readFile(path, text) != 0) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) {
        return std::nullopt;
    }
    return value;
}

// What the file holds, read in one go into a buffer of its reported size (at least 1 KiB). -errno on failure.
int readWhole(int fd, std::string& out) {
    struct stat st {};
    const size_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    out.assign(std::max(size, kMinReadSize), '\0');
    size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -errno;
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<size_t>(n);
    }
    out.resize(filled);
    return 0;
}

}  // namespace

int ThermalDaemon::start() {
    THERMAL_LOGI("thermal main start!!!");
    mCpusMax = openNode(kCpusMax, O_WRONLY);
    if (!mCpusMax) {
        return -1;
    }
    mMaxFreq = openNode(kScalingMaxFreq, O_WRONLY);
    if (!mMaxFreq) {
        return -1;
    }
    const common::UniqueFd available = openNode(kAvailableFrequencies, O_RDONLY);
    if (!available) {
        return -1;
    }
    std::string text;
    if (const int ret = readWhole(available.get(), text); ret != 0) {
        THERMAL_LOGE("read %s failed: %s\n", kAvailableFrequencies, strerror(-ret));
        return -1;
    }
    mFrequencies = parseFrequencies(text);
    if (mFrequencies.empty()) {
        // Without a table there is no clock to limit; the core limit and the radio still work.
        THERMAL_LOGE("no frequencies in %s; the clock is left alone\n", kAvailableFrequencies);
    }
    // The limits that the files hold, which an earlier run may have set: a daemon that took the unit as
    // unlimited would skip the cool events that lift them.
    const int cpus = readNumber(kCpusMax).value_or(CpuPolicy::kAllCpus);
    const std::optional<int> frequency = readNumber(kScalingMaxFreq);
    const auto at = frequency ? std::find(mFrequencies.begin(), mFrequencies.end(), *frequency) : mFrequencies.end();
    const int level = at == mFrequencies.end() ? 0 : static_cast<int>(at - mFrequencies.begin());
    mPolicy.emplace(static_cast<int>(mFrequencies.size()) - 1, cpus, level);
    THERMAL_LOGI("limits at start: cpus %d freq level %d\n", mPolicy->cpus(), mPolicy->level());
    if (const int ret = mUevents.open(kSocketBuffer); ret != 0) {
        THERMAL_LOGE("cannot open the uevent socket: %s\n", strerror(-ret));
        return -1;
    }
    return 0;
}

int ThermalDaemon::run() {
    std::array<char, kEventMax> buffer;
    for (;;) {
        const ssize_t n = mUevents.receive(buffer);
        if (n <= 0) {
            THERMAL_LOGE("uevent receive ended (%s)\n", n < 0 ? strerror(static_cast<int>(-n)) : "stopped");
            mUevents.stop();
            mCpusMax.reset();
            mMaxFreq.reset();
            return 0;
        }
        if (const std::optional<int> t = thermalValue(std::string_view(buffer.data(), static_cast<size_t>(n)))) {
            onTemperature(*t);
        }
    }
}

void ThermalDaemon::onTemperature(int t) {
    THERMAL_LOGI("event { THERMAL=%d }\n", t);
    applyRadioRule(t);
    const std::optional<CpuLimits> limits = mPolicy->onTemperature(t);
    if (!limits) {
        return;
    }
    writeValue(mCpusMax.get(), limits->cpus);
    if (limits->noMoreToAdjust) {
        THERMAL_LOGI("no more to adjust!\n");
    }
    if (mFrequencies.empty()) {
        THERMAL_LOGI("cpus %d freq level %d\n", limits->cpus, limits->level);
        return;
    }
    const int32_t frequency = mFrequencies[static_cast<size_t>(limits->level)];
    THERMAL_LOGI("cpus %d freq level %d set freq %d\n", limits->cpus, limits->level, frequency);
    writeValue(mMaxFreq.get(), frequency);
}

}  // namespace thermal
