#pragma once
// The factory files under /fxt: product and station results, identities, the handshake permission, the
// Bluetooth and Wi-Fi addresses, and the merge of the factory Wi-Fi address into the Wi-Fi driver's
// nvram text. Other programs read them later (the power-up daemon publishes /fxt/sn.txt), so their
// forms are fixed. Writes that must survive an immediate power-off flush the file systems twice.

#include <cstddef>
#include <cstdint>

#include "fxt_context.h"

inline constexpr int FXT_PRODUCT_ITEMS = 36;
inline constexpr int FXT_STATION_ITEMS = 20;

int updateTestItem(const char* path, int index, int result);
int initTestFile(const char* path, int count);
/// 0, -1 folder not accessible, -2 file not created, -3 index out of range or update failed.
int saveProductResult(int index, int result);
int saveStationResult(int index, int result);
/// 0, 1 or 2; -1, -2 or -3 on failure.
int readProductResult(int index);

/// Writes `text` (no line end added) and flushes. 0, -101 empty text, -118.
int fxt_write_pcba_sn(const char* text, const char* path);
/// The first line of /fxt/sn-2.txt (line end kept), at most 29 characters. 0 or -118.
int fxt_read_pcba_sn(char* out, size_t size);
/// The first line of `path`, at most size - 1 characters. 0 or -118.
int fxt_read_data_from_file(char* out, size_t size, const char* path);
/// Ops 0 and 1 store the handshake permission, op 2 reads it (a missing file reads 1). 0, -100, -101.
int handle_fxt_dfxt1_operation(int op, int* flag);
/// The Bluetooth address file that exists, or null.
const char* get_bt_addr_file();
int fxt_make_folder(const char* path);
/// The factory Wi-Fi address without its line end. 0, -100, -101.
int fxt_read_wifi_address(char* out, size_t size);
int fxt_write_wifi_address(const char* address);
int fxt_write_wifi_to_nvram_file();
/// Writes `text` to `path` (replacing it) and flushes the file systems twice. 0, or -118.
int fxt_write_text_file_synced(const char* path, const char* text);
/// Two pauses of 50 ms, each followed by a flush of the file systems.
void fxt_sync_twice();
/// Makes `path` and all below it read-and-execute only (0555).
void fxt_make_read_only(const char* path);

// Handlers.
int fxt_modem_write_pc_test_result(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_handle_adb_serial_no(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_handle_board_pcba_ctrl(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_handle_not_permit_handshake(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_handle_dfxt1_cmd(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_item_read_test_result(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_item_write_test_result(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
