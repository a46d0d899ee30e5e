#pragma once
// The modem's radio by temperature: off above 125 degrees, on again at 99 or below, through rvxd's AT port.
// The property persist.sys.temperatue.reset remembers that this daemon switched it off ("1") so that only
// then, also after a restart of the unit, does cooling switch it on again.
//
// Called from the daemon's one thread; each switch blocks it for up to a second (three on a silent port).

#include <string_view>

namespace thermal {

inline constexpr const char* kRadioPort = "/dev/TTYRVX01";
inline constexpr const char* kResetProperty = "persist.sys.temperatue.reset";

enum class RadioAction { None, Off, On };

/// What temperature `t` asks of the radio, given the property's value.
RadioAction radioAction(int t, std::string_view resetProperty);

/// Reads the property, then switches the radio as radioAction says: sends the AT+CFUN command, gives its
/// answer a second, and sets the property. A port that cannot be opened or written is logged and nothing
/// further is done.
void applyRadioRule(int t);

}  // namespace thermal
