/*
 * Answers register, I2C and GPIO requests from maps and pin records that start at zero and hold
 * what was written last. ioctl sorts the requests to three helpers, which copy the struct in, act
 * on the stored state, log the request and, for a read, copy the struct back. The control keys
 * reach the same state without a log line, so tests can prepare what a program reads and check
 * what it wrote.
 */
#include "UregDevice.h"

#include <cerrno>
#include <sstream>

namespace device_sim {

namespace {

// "i2c/0/0x34/0x10" gives four parts. An empty key gives none, so callers check for that before
// they use parts[0]; "reg/" gives only one, as a trailing slash adds no empty part.
std::vector<std::string> split(const std::string& key) {
    std::vector<std::string> parts;
    std::stringstream in(key);
    std::string part;
    while (std::getline(in, part, '/')) {
        parts.push_back(part);
    }
    return parts;
}

std::optional<uint32_t> number32(const std::string& text) {
    const auto value = parseNumber(text);
    // A larger value is refused, not cut: 0x100000000 would otherwise become 0.
    if (!value || *value > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(*value);
}

}  // namespace

UregDevice::UregDevice() : Device("ureg", tolva::kUregDevice) {}

Answer UregDevice::ioctl(uint32_t request, uint64_t arg, const Memory& memory) {
    using namespace tolva;
    switch (request) {
        case kUregReadReg:
        case kUregWriteReg:
            return registerRequest(mRegs, "reg", request == kUregWriteReg, arg, memory);
        case kUregReadPmic:
        case kUregWritePmic:
            return registerRequest(mPmic, "pmic", request == kUregWritePmic, arg, memory);
        case kUregReadCodec:
        case kUregWriteCodec:
            return registerRequest(mCodec, "codec", request == kUregWriteCodec, arg, memory);
        case kUregReadI2c:
        case kUregWriteI2c:
            return i2cRequest(request == kUregWriteI2c, arg, memory);
        case kUregReadGpio:
        case kUregWriteGpio:
            return gpioRequest(request == kUregWriteGpio, arg, memory);
        default:
            return Device::ioctl(request, arg, memory);
    }
}

// One routine serves the three banks, which differ only in their map and the name in the log. The
// struct is copied in for a read too, because it carries the address.
Answer UregDevice::registerRequest(std::map<uint32_t, uint32_t>& bank, const char* bankName, bool write, uint64_t arg,
                                   const Memory& memory) {
    tolva::UregRegister reg{};
    if (!memory.read(arg, reg)) {
        return {-1, EFAULT};
    }
    if (write) {
        bank[reg.addr] = reg.value;
        record(std::string("write-") + bankName + " " + hex(reg.addr) + " " + hex(reg.value));
        return {};
    }
    // A register never written reads as 0, which operator[] inserts.
    reg.value = bank[reg.addr];
    record(std::string("read-") + bankName + " " + hex(reg.addr));
    return memory.write(arg, reg) ? Answer{} : Answer{-1, EFAULT};
}

Answer UregDevice::i2cRequest(bool write, uint64_t arg, const Memory& memory) {
    tolva::UregI2c i2c{};
    if (!memory.read(arg, i2c)) {
        return {-1, EFAULT};
    }
    // The flag is logged but is not part of the key, so a value written with one flag is read back
    // with any other.
    const I2cKey key{i2c.adapter_nr, i2c.device_addr, i2c.addr};
    const std::string where = std::to_string(i2c.adapter_nr) + " " + hex(i2c.device_addr) + " " + hex(i2c.addr);
    if (write) {
        mI2c[key] = i2c.val;
        record("write-i2c " + where + " " + hex(i2c.val) + " " + hex(i2c.flag));
        return {};
    }
    i2c.val = mI2c[key];
    record("read-i2c " + where + " " + hex(i2c.flag));
    return memory.write(arg, i2c) ? Answer{} : Answer{-1, EFAULT};
}

Answer UregDevice::gpioRequest(bool write, uint64_t arg, const Memory& memory) {
    tolva::UregGpio gpio{};
    if (!memory.read(arg, gpio)) {
        return {-1, EFAULT};
    }
    // Checked before mPins is indexed, since the id comes straight from the calling program.
    if (gpio.id >= tolva::kGpioPins) {
        return {-1, EINVAL};
    }
    Pin& pin = mPins[gpio.id];
    // A level write is only logged: the level is not stored, and the mux and pull fields of the
    // same request are ignored.
    if (write && gpio.set_level == 1) {
        record("write-gpio-level " + std::to_string(gpio.id) + " " + std::to_string(gpio.level));
        return {};
    }
    if (write) {
        // The log has the request's raw numbers, so a field sent as kGpioUnchanged shows there
        // although the pin keeps its old setting.
        record("write-gpio " + std::to_string(gpio.id) + " " + std::to_string(gpio.mux) + " " +
               std::to_string(gpio.pull));
        if (gpio.mux != tolva::kGpioUnchanged) {
            pin.mux = gpio.mux;
        }
        if (gpio.pull != tolva::kGpioUnchanged) {
            // One pull value sets both flags, so a request never leaves the two on together; a
            // value that is neither pull-down nor pull-up clears both.
            pin.pullDown = gpio.pull == tolva::kGpioPullDown ? 1 : 0;
            pin.pullUp = gpio.pull == tolva::kGpioPullUp ? 1 : 0;
        }
        return {};
    }
    record("read-gpio " + std::to_string(gpio.id));
    // The level is not filled in, so the caller gets back the one it passed.
    gpio.mux = pin.mux;
    gpio.pull_up = pin.pullUp;
    gpio.pull_down = pin.pullDown;
    return memory.write(arg, gpio) ? Answer{} : Answer{-1, EFAULT};
}

// Gives nullptr for "i2c" and "gpio" as well, which lets set and get go on to their own key forms.
std::map<uint32_t, uint32_t>* UregDevice::bank(const std::string& name) {
    if (name == "reg") {
        return &mRegs;
    }
    if (name == "pmic") {
        return &mPmic;
    }
    if (name == "codec") {
        return &mCodec;
    }
    return nullptr;
}

// Gives set and get direct access to one field. Unlike a write request, a key changes a single
// pull flag and leaves the other alone.
uint32_t* UregDevice::pinField(uint32_t id, const std::string& field) {
    if (id >= tolva::kGpioPins) {
        return nullptr;
    }
    Pin& pin = mPins[id];
    if (field == "mux") {
        return &pin.mux;
    }
    if (field == "pull_up") {
        return &pin.pullUp;
    }
    if (field == "pull_down") {
        return &pin.pullDown;
    }
    return nullptr;
}

bool UregDevice::set(const std::string& key, const std::string& value) {
    const auto parts = split(key);
    const auto v = number32(value);
    if (!v || parts.empty()) {
        return false;
    }
    if (auto* b = bank(parts[0]); b && parts.size() == 2) {
        const auto addr = number32(parts[1]);
        // The comma operator yields true after the store; the stored number itself would make
        // setting 0 look like a failure.
        return addr && ((*b)[*addr] = *v, true);
    }
    if (parts[0] == "i2c" && parts.size() == 4) {
        const auto bus = number32(parts[1]), dev = number32(parts[2]), addr = number32(parts[3]);
        return bus && dev && addr && ((mI2c[{*bus, *dev, *addr}] = *v), true);
    }
    if (parts[0] == "gpio" && parts.size() == 3) {
        const auto id = number32(parts[1]);
        uint32_t* field = id ? pinField(*id, parts[2]) : nullptr;
        return field && ((*field = *v), true);
    }
    return false;
}

// An address never written answers with zero rather than an error; only a malformed key or an
// unknown pin or field gives nothing. Pin fields are in decimal, the rest in hex.
std::optional<std::string> UregDevice::get(const std::string& key) {
    const auto parts = split(key);
    if (parts.empty()) {
        return std::nullopt;
    }
    if (auto* b = bank(parts[0]); b && parts.size() == 2) {
        const auto addr = number32(parts[1]);
        return addr ? std::optional(hex((*b)[*addr])) : std::nullopt;
    }
    if (parts[0] == "i2c" && parts.size() == 4) {
        const auto bus = number32(parts[1]), dev = number32(parts[2]), addr = number32(parts[3]);
        return bus && dev && addr ? std::optional(hex(mI2c[{*bus, *dev, *addr}])) : std::nullopt;
    }
    if (parts[0] == "gpio" && parts.size() == 3) {
        const auto id = number32(parts[1]);
        const uint32_t* field = id ? pinField(*id, parts[2]) : nullptr;
        return field ? std::optional(std::to_string(*field)) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace device_sim
