#pragma once
// The program's main loop: kernel uevents in, one check of the USB stick a second after the last of a burst of
// block-device "add" events (a stick brings a disk and its partitions, and is mounted a little later).

#include <string_view>

namespace usb_provision {

/// True for an event (NUL-separated KEY=value strings) whose ACTION is "add" and whose SUBSYSTEM begins with
/// "block".
bool isBlockAdd(std::string_view event);

/// Receives uevents for ever and runs onBlockDeviceInserted after each burst of block events. Returns -1 when
/// the uevent socket cannot be opened.
int runBlockEventLoop();

}  // namespace usb_provision
