#pragma once
// USB-insert start (-u): the start checks (charge mode, permission file), the USB-enumeration and
// handshake timers, the result property and the handshake picture; and in every PC set-up the USB state
// monitor, which ends the daemon on a disconnect when it was not started with -u.

#include <cstdint>

inline constexpr uint8_t FXT_USB_UNKNOWN = 255;

/// Start checks under -u. 0, or -100 when the handshake is refused (the result is then recorded).
int fxt_usb_start_checks();
/// Clears the flags and timers (start-up).
void fxt_usb_reset();
/// Arms the 20-second USB-enumeration timer (PC set-up under -u).
void fxt_usb_start_enum_timer();
/// Handshake progress after a read from the PC, and after a relayed modem read.
void fxt_usb_on_pc_read();
void fxt_usb_on_modem_read();
/// Shutdown: both timers deleted; under -u the result is recorded when it was not yet.
void fxt_usb_shutdown();
void fxt_usb_set_state(uint8_t state);

/// Starts the USB state monitor thread. 0 or -118.
int fxt_usb_start_monitor();
/// Wakes the monitor's blocking receive so that it can be stopped.
void fxt_usb_stop_monitor();

/// Shows the handshake picture on the frame buffer (the screen thread's work).
void* fxt_handle_load_image_for_handshake(void*);
