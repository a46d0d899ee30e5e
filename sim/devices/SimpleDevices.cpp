/*
 * Models two devices whose requests pass one small value through the calling program's memory.
 * Each ioctl copies its argument in, logs it and answers from a map that the control keys also
 * fill, so a value set by a test shows in the next call. Requests that a class does not know go to
 * the base class.
 */
#include "SimpleDevices.h"

#include <cerrno>
#include <cstdlib>

#include "tolva/camera.h"
#include "tolva/modem.h"

namespace device_sim {

std::optional<uint32_t> keyNumber(const std::string& key, const std::string& prefix) {
    if (!key.starts_with(prefix)) {
        return std::nullopt;
    }
    const auto value = parseNumber(key.substr(prefix.size()));
    // A number above 32 bits is refused rather than cut, so "info/0x100000000" does not end up as
    // kind 0.
    if (!value || *value > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(*value);
}

CameraDevice::CameraDevice() : Device("video0", tolva::kCameraDevice) {}

Answer CameraDevice::ioctl(uint32_t request, uint64_t arg, const Memory& memory) {
    if (request != tolva::kCameraPreview && request != tolva::kCameraControl && request != tolva::kCameraSelectInput) {
        return Device::ioctl(request, arg, memory);
    }
    int32_t value = 0;
    if (!memory.read(arg, value)) {
        return {-1, EFAULT};
    }
    record(requestName(request) + " " + std::to_string(value));
    // The input is kept whatever result is set for this request, so "input" shows the last one
    // asked for even if the call returns an error value.
    if (request == tolva::kCameraSelectInput) {
        mInput = value;
    }
    // operator[] inserts 0 for a request that has no result yet.
    return {mResults[request], 0};
}

bool CameraDevice::set(const std::string& key, const std::string& value) {
    const auto request = keyNumber(key, "result/");
    const auto v = parseSigned(value);
    if (!request || !v || *v < INT32_MIN || *v > INT32_MAX) {
        return false;
    }
    mResults[*request] = static_cast<int32_t>(*v);
    return true;
}

std::optional<std::string> CameraDevice::get(const std::string& key) {
    if (key == "input") {
        return std::to_string(mInput);
    }
    const auto request = keyNumber(key, "result/");
    return request ? std::optional(std::to_string(mResults[*request])) : std::nullopt;
}

ModemDevice::ModemDevice() : Device("modem", tolva::kModemDevice) {
    mInfo[tolva::kModemInfoPlDumpFlagAddr] = 0x1000;
    mInfo[tolva::kModemInfoPl1DumpFlagAddr] = 0x1004;
}

Answer ModemDevice::ioctl(uint32_t request, uint64_t arg, const Memory& memory) {
    if (request != tolva::kModemReadInfo) {
        return Device::ioctl(request, arg, memory);
    }
    tolva::ModemInfo info{};
    if (!memory.read(arg, info)) {
        return {-1, EFAULT};
    }
    record(requestName(request) + " " + std::to_string(info.kind));
    // find, unlike operator[], keeps an unknown kind unknown: the call fails with EINVAL, although
    // its log line is already written.
    const auto it = mInfo.find(info.kind);
    if (it == mInfo.end()) {
        return {-1, EINVAL};
    }
    info.value = it->second;
    return memory.write(arg, info) ? Answer{} : Answer{-1, EFAULT};
}

bool ModemDevice::set(const std::string& key, const std::string& value) {
    const auto kind = keyNumber(key, "info/");
    const auto v = parseNumber(value);
    if (!kind || !v || *v > UINT32_MAX) {
        return false;
    }
    mInfo[*kind] = static_cast<uint32_t>(*v);
    return true;
}

std::optional<std::string> ModemDevice::get(const std::string& key) {
    const auto kind = keyNumber(key, "info/");
    if (!kind) {
        return std::nullopt;
    }
    const auto it = mInfo.find(*kind);
    // A valid key of an unset kind gives an empty text; only a malformed key gives nothing.
    return it == mInfo.end() ? std::string() : hex(it->second);
}

}  // namespace device_sim
