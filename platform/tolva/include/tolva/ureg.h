#pragma once
// The register-access driver /dev/tolva-ureg: registers of the application processor, the power-management
// chip and the audio codec, registers of devices on the I2C buses, and the configuration of the GPIO pins.
// The records cross into the kernel as they are, so their layout is fixed to the bit; the unit is 32-bit and
// a PC is not, hence fixed-width fields only.

#include <cstdint>

namespace tolva {

inline constexpr const char* kUregDevice = "/dev/tolva-ureg";

/// One register: the address, a reserved word (0) and the value that a read fills and a write takes.
struct UregRegister {
    uint32_t addr;
    uint32_t reserved;
    uint32_t value;
};
static_assert(sizeof(UregRegister) == 12);

/// Width bits of UregI2c::flag.
inline constexpr uint32_t kI2cAddr8 = 0x100;
inline constexpr uint32_t kI2cAddr16 = 0x200;
inline constexpr uint32_t kI2cValue8 = 0x10000;
inline constexpr uint32_t kI2cValue16 = 0x20000;

/// One register of a device on an I2C bus.
struct UregI2c {
    uint32_t adapter_nr;   ///< bus index
    uint32_t device_addr;  ///< slave address
    uint32_t addr;         ///< register address
    uint32_t val;
    uint32_t flag;  ///< register address and value widths, kI2c*
};
static_assert(sizeof(UregI2c) == 20);

/// Multiplexer functions of a pin (word `mux`).
inline constexpr uint32_t kGpioMuxFunction = 0;
inline constexpr uint32_t kGpioMuxGpio = 2;
/// Pull settings of a configuration write (word `pull`).
inline constexpr uint32_t kGpioPullNone = 0;
inline constexpr uint32_t kGpioPullDown = 1;
inline constexpr uint32_t kGpioPullUp = 2;
/// Leaves the multiplexer function or the pull setting as it is.
inline constexpr uint32_t kGpioUnchanged = 7;
inline constexpr uint32_t kGpioPins = 256;

/// The configuration of one pin: nine words, those not named here 0.
struct UregGpio {
    uint32_t id;         ///< pin 0..255
    uint32_t pull_up;    ///< filled by a read: pull-up enabled
    uint32_t pull_down;  ///< filled by a read: pull-down enabled
    uint32_t unused3;
    uint32_t unused4;
    uint32_t mux;        ///< filled by a read, taken by a write (kGpioUnchanged leaves it)
    uint32_t pull;       ///< taken by a write: kGpioPull* or kGpioUnchanged
    uint32_t set_level;  ///< taken by a write: 1 drives the pin to `level` instead of configuring it
    uint32_t level;      ///< taken by a write with set_level: 0 low, 1 high
};
static_assert(sizeof(UregGpio) == 36);

// Request numbers: type letter 'u', the direction and the record size are part of each.
inline constexpr uint32_t kUregReadReg = 0x800C7500;
inline constexpr uint32_t kUregWriteReg = 0xC00C7501;
inline constexpr uint32_t kUregReadPmic = 0x800C7502;
inline constexpr uint32_t kUregWritePmic = 0xC00C7503;
inline constexpr uint32_t kUregReadCodec = 0x800C7504;
inline constexpr uint32_t kUregWriteCodec = 0xC00C7505;
inline constexpr uint32_t kUregReadI2c = 0x80147506;
inline constexpr uint32_t kUregWriteI2c = 0xC0147507;
inline constexpr uint32_t kUregReadGpio = 0x80247508;
inline constexpr uint32_t kUregWriteGpio = 0x80247509;

}  // namespace tolva
