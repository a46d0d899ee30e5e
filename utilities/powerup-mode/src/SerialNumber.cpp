#include "SerialNumber.h"

#define LOG_TAG "marivold_boot_mode"
#include <cutils/properties.h>
#include <fcntl.h>
#include <log/log.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "FactoryMode.h"
#include "common/FileIo.h"
#include "common/UniqueFd.h"

namespace powerup {
namespace {

constexpr const char* kSerialProperty = "sys.qv.serialno";
constexpr size_t kSerialLineMax = 63;

void setSerialProperty(const std::string& value) {
    if (property_set(kSerialProperty, value.c_str()) != 0) {
        ALOGE("PUPD: cannot set %s: %s\n", kSerialProperty, strerror(errno));
    }
}

/// The file that the serial number is read from, placed at its line; none when neither can be used (logged).
common::UniqueFd openSerialSource(bool& fromNvram) {
    fromNvram = false;
    common::UniqueFd fd(::open(kSerialFile, O_RDONLY | O_CLOEXEC));
    if (fd) {
        return fd;
    }
    ALOGI("file %s is not exist in FXT\n", kSerialFile);
    fd.reset(::open(kFactoryNvramFile, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        ALOGI("both %s and %s is not exist in FXT\n", kSerialFile, kFactoryNvramFile);
        return {};
    }
    if (::lseek(fd.get(), kNvramSerialOffset, SEEK_SET) != kNvramSerialOffset) {
        ALOGI("seek file %s error", kFactoryNvramFile);
        return {};
    }
    fromNvram = true;
    return fd;
}

/// One line of at most kSerialLineMax characters; the number is its text up to a line feed, zero or 0xFF byte.
std::optional<std::string> readSerialLine(int fd) {
    char line[kSerialLineMax];
    size_t done = 0;
    while (done < sizeof line) {
        const ssize_t n = ::read(fd, line + done, sizeof line - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        const std::string_view got(line + done, static_cast<size_t>(n));
        done += static_cast<size_t>(n);
        if (got.find('\n') != std::string_view::npos) {
            break;
        }
    }
    if (done == 0) {
        return std::nullopt;
    }
    // Erased flash reads as 0xFF: a factory image that was never written (all 0xFF, as rvxd's fresh one) holds
    // no number, and an 0xFF byte ends one as a zero byte does.
    const std::string_view text(line, done);
    return std::string(text.substr(0, text.find_first_of(std::string_view("\n\0\xff", 3))));
}

void writeUsbSerial(const std::string& serial) {
    // The gadget may be absent (no USB device controller): then there is nothing to tell.
    const int ret = common::writeSysfs(kUsbSerialFile, serial);
    if (ret != 0 && ret != -ENOENT) {
        ALOGE("PUPD: cannot write %s: %s\n", kUsbSerialFile, strerror(-ret));
    }
}

void remakeSerialFile(const std::string& serial) {
    int ret = common::replaceFile(kSerialFile, serial, 0600);
    if (ret == 0 && ::chown(kSerialFile, 0, kSerialFileGroup) != 0) {
        ret = -errno;
    }
    if (ret != 0) {
        ALOGE("PUPD: cannot make %s again: %s\n", kSerialFile, strerror(-ret));
    }
}

}  // namespace

void publishSerialNumber(const std::optional<std::string>& factoryBootMode) {
    bool fromNvram = false;
    const common::UniqueFd source = openSerialSource(fromNvram);
    if (!source) {
        setSerialProperty("");
        return;
    }
    const std::optional<std::string> serial = readSerialLine(source.get());
    if (!serial) {
        ALOGI("read file error");
        setSerialProperty("");
        return;
    }
    if (serial->empty()) {
        setSerialProperty(kPlaceholderSerial);
        return;
    }
    const std::string published = isFactoryTest1(factoryBootMode) ? kPlaceholderSerial : *serial;
    setSerialProperty(published);
    writeUsbSerial(published);
    if (fromNvram) {
        remakeSerialFile(*serial);
    }
}

}  // namespace powerup
