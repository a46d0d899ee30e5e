#pragma once
// The modem memory device /dev/modem: reads and writes at an offset reach the modem's memory; one request
// hands out the addresses of words that the modem's dump logic watches.

#include <cstdint>

namespace tolva {

inline constexpr const char* kModemDevice = "/dev/modem";
inline constexpr uint32_t kModemReadInfo = 0x4D04;
/// Kinds of kModemReadInfo.
inline constexpr uint32_t kModemInfoPlDumpFlagAddr = 3;
inline constexpr uint32_t kModemInfoPl1DumpFlagAddr = 4;

/// The argument of kModemReadInfo: the kind asked, the value returned, a reserved word (0).
struct ModemInfo {
    uint32_t kind;
    uint32_t value;
    uint32_t reserved;
};
static_assert(sizeof(ModemInfo) == 12);

}  // namespace tolva
