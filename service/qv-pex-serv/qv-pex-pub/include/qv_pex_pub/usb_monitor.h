#pragma once
// Waiting for the USB cable to be pulled: the log agent watches the kernel's uevents for the USB gadget state.

#include <cstddef>
#include <string_view>

namespace common {
class UeventListener;
}

/// Blocks on the kernel's uevents until one reports a USB_STATE of DISCONNECTED (returns 0); CONFIGURED and
/// other states are logged and waited past. -1 when the uevent socket cannot be had or fails. When `listener`
/// is given, the monitor uses it as the caller opened it, and another thread may end the wait with its stop():
/// the result is then 1.
int monitor_usb_event(common::UeventListener* listener = nullptr);

/// The first of a uevent's `n` bytes of NUL-separated "KEY=value" texts that names the USB state ("USB_STATE=..."),
/// or empty when none does. Reads no further than `n`.
std::string_view usb_state_field(const char* event, size_t n);
