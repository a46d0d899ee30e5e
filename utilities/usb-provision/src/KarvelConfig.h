#pragma once
// karvel.cfg, the configuration that a technician puts in the root of a USB stick: lines of key=value.
//
// A line starting with '#' is a comment and a line without '=' is ignored. The key is everything before the
// first '=', the value everything after it less one trailing carriage return (files written on a PC end their
// lines with CR LF); nothing else is trimmed (common/KeyValue.h). The first occurrence of a key counts.

#include <map>
#include <string>
#include <string_view>

namespace usb_provision {

using KarvelConfig = std::map<std::string, std::string, std::less<>>;

/// The keys of `text`, as above.
KarvelConfig parseConfig(std::string_view text);

/// No configuration comes near this size; a larger file is refused.
inline constexpr size_t kConfigLimit = 64 * 1024;

/// Fills `config` from the file at `path`, which must be a regular file of at most kConfigLimit bytes: a link,
/// a FIFO or a device on the stick could hang the tool or exhaust the unit's memory. A file that cannot be read
/// or is refused is logged and leaves `config` empty.
void readConfigFile(const std::string& path, KarvelConfig& config);

}  // namespace usb_provision
