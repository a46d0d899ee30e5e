#pragma once
// Version queries (request 45, version type in atom 19) of both peers, and the application software
// version that also answers the PC's "AT^DSVER".

#include <cstddef>
#include <cstdint>

#include "fxt_context.h"

const char* fxt_version_type_name(int type);
/// The software version from the build properties, at most 100 bytes, no terminator. 0, -100, -101.
int get_ap_sw_version(char* out, size_t* length);
int handle_fxt_pc_req_version(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int handle_fxt_req_version(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int handle_fxt_req_l1_hls_version(uint8_t source, int type, fxt_buffer_st* request, fxt_buffer_st* answer);
