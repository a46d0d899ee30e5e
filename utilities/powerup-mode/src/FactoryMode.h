#pragma once
// The factory-test boot mode that the kernel reports in /sys/bootinfo/get_boot_mode ("fxt1", "fxt3" or
// "normal"), as the value of sys.qv.fxtmode.

#include <cstddef>
#include <optional>
#include <string>

namespace powerup {

/// The file that holds the factory-test boot mode, of which at most kFactoryBootModeMax bytes are read.
inline constexpr const char* kFactoryBootModePath = "/sys/bootinfo/get_boot_mode";
inline constexpr size_t kFactoryBootModeMax = 14;

/// "1" for fxt1, "3" for fxt3, "0" for normal and for a file that could not be read (none); no value for any
/// other text, which leaves the property unset. The mode is the file's first word: the kernel ends it with a
/// line feed.
std::optional<std::string> factoryModeValue(const std::optional<std::string>& bootModeText);

/// Whether the unit booted into factory test 1, in which the serial number is not the unit's own.
bool isFactoryTest1(const std::optional<std::string>& bootModeText);

}  // namespace powerup
