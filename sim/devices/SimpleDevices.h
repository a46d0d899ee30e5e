#pragma once
// The devices whose requests each take one small value: the camera and the modem memory device.
//
// Camera (/dev/video0): keys "result/<request>" (what the request returns, 0 at first) and "input" (the last
// input selected); log lines "<request> <value>". The modem (/dev/modem): keys "info/<kind>" (the value that
// the info request returns for a kind: 0x1000 for kind 3 and 0x1004 for kind 4 at first, other kinds fail); log lines
// "0x00004d04 <kind>".

#include <map>

#include "Device.h"

namespace device_sim {

class CameraDevice : public Device {
public:
    CameraDevice();
    Answer ioctl(uint32_t request, uint64_t arg, const Memory& memory) override;
    bool set(const std::string& key, const std::string& value) override;
    std::optional<std::string> get(const std::string& key) override;

private:
    std::map<uint32_t, int32_t> mResults;
    int32_t mInput = 0;
};

class ModemDevice : public Device {
public:
    ModemDevice();
    Answer ioctl(uint32_t request, uint64_t arg, const Memory& memory) override;
    bool set(const std::string& key, const std::string& value) override;
    std::optional<std::string> get(const std::string& key) override;

private:
    std::map<uint32_t, uint32_t> mInfo;
};

/// The key's number behind `prefix` ("result/0xc0045662" with "result/").
std::optional<uint32_t> keyNumber(const std::string& key, const std::string& prefix);

}  // namespace device_sim
