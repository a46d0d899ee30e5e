#pragma once
// /dev/tolva-ureg: a register and pin model behind the register-access driver's requests.
//
// Keys: "reg/<addr>", "pmic/<addr>", "codec/<addr>" (a register's value), "i2c/<bus>/<device>/<addr>", and
// "gpio/<id>/mux", "gpio/<id>/pull_up", "gpio/<id>/pull_down". A register never written reads 0; a pin starts
// as a GPIO with both pulls off. Log lines: "read-reg 0x1000", "write-reg 0x1000 0xab", the same with pmic,
// codec and i2c ("write-i2c 0 0x50 0x10 0xab 0x10100": bus, device, register, value, flag), "read-gpio 3" and
// "write-gpio 3 <mux> <pull>", or "write-gpio-level 3 <level>" for a write that drives the pin.

#include <array>
#include <map>
#include <tuple>

#include "Device.h"
#include "tolva/ureg.h"

namespace device_sim {

class UregDevice : public Device {
public:
    UregDevice();
    Answer ioctl(uint32_t request, uint64_t arg, const Memory& memory) override;
    bool set(const std::string& key, const std::string& value) override;
    std::optional<std::string> get(const std::string& key) override;

private:
    struct Pin {
        uint32_t mux = tolva::kGpioMuxGpio;
        uint32_t pullUp = 0;
        uint32_t pullDown = 0;
    };
    using I2cKey = std::tuple<uint32_t, uint32_t, uint32_t>;

    Answer registerRequest(std::map<uint32_t, uint32_t>& bank, const char* bankName, bool write, uint64_t arg,
                           const Memory& memory);
    Answer i2cRequest(bool write, uint64_t arg, const Memory& memory);
    Answer gpioRequest(bool write, uint64_t arg, const Memory& memory);
    std::map<uint32_t, uint32_t>* bank(const std::string& name);
    uint32_t* pinField(uint32_t id, const std::string& field);

    std::map<uint32_t, uint32_t> mRegs;
    std::map<uint32_t, uint32_t> mPmic;
    std::map<uint32_t, uint32_t> mCodec;
    std::map<I2cKey, uint32_t> mI2c;
    std::array<Pin, tolva::kGpioPins> mPins{};
};

}  // namespace device_sim
