#pragma once
// The APP set-up: the read loop on the APP pseudo-terminal and its dispatcher, and the handlers that
// answer from the modem through AT queries (serial and board numbers, out-date, SIM check, factory
// support, the switch to factory mode, station results, channel selection), with the small local
// handlers beside them (battery temperature, GPIO test, boot-download flag, power-off).

#include <cstdint>

#include "fxt_context.h"

void* fxt_handle_read_app_loop(void*);
/// Dispatches m_rx_buf to the APP table; 0 when the request is done with.
int handle_fxt_app_req();

int fxt_modem_handle_read_outdate(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_modem_handle_read_board(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_dtoc_checkSIM(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_query_fxt_support(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_read_serial_number(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_handle_normal_to_fxt(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_modem_write_test_result(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_modem_read_test_result(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_modem_handle_temperature(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int handle_fxt_device_gpio_test(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_modem_boot_dl_fin_read(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_handle_power_off(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_channel_switch(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
/// Whether a station description can travel inside one AT command: no control byte, no ";" outside quotes.
bool fxt_description_is_safe(const char* text);
