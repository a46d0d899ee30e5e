#pragma once
// GPS test requests of both peers: switch the receiver on or off or check it, a plain acknowledgement,
// and the signal of one satellite.

#include <cstdint>

#include "fxt_context.h"

int fxt_gps_control(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_gps_test(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
int fxt_gps_read_result(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);
