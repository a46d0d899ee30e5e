#pragma once
// Device test handlers (battery, display, audio, vibrator, memory card, cameras, Bluetooth, Wi-Fi,
// battery ADC) and the calls into the outside factory library.

#include <atomic>
#include <cstdint>

#include "fxt_context.h"

/// The channel of the last Wi-Fi receive-test start (6 until one started); the stop reports on it.
extern std::atomic<uint8_t> g_wifi_rx_channel;

/// Powers the board off through init.
void fxt_power_off();

/// Writes `text` to a driver file, up to five times until it takes it. 0, or -100.
int fxt_device_do_command(const char* path, const char* text);
int fxt_read_adc(unsigned* value);
int fxt_write_adc_diff_value(int a, int b, int c, int d);
int fxt_read_dev_info_text(char* out, unsigned size);
int fxt_make_ue_enter_idle();
int fxt_usb_charge_ctrl(int type);
int fxt_boot_dl_fin_read(int* flag);
int fxt_get_charge_mode(int* mode);
int fxt_device_gpio_test(int* result);
/// Switches a running audio loop off and releases the audio library (shutdown).
void fxt_device_shutdown();

int fxt_device_battery_voltage(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_device_lcd_color(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_device_audio_loop(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_device_audio(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_device_vibrator(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_device_button_backlight(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_device_lcd_brightness(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_device_tf_card(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_device_camera(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_device_camera_control(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_device_bt(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_device_bt_address(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_device_wifi_address(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_device_wifi_rtx_test(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_device_battery_voltage_check(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_at_to_modem(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_read_dev_info(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_enter_idle(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
