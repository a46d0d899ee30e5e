#pragma once
// rvxd logs through the adapter with a module number and a bracketed tag in the text.

#include "rvx/rvx_adapter.h"

#define RVX_LOG(module, ...) tp_os_str_printf((module), TP_LOG_FLOW, __VA_ARGS__)
#define RVX_ERR(module, ...) tp_os_str_printf((module), TP_LOG_ERROR, __VA_ARGS__)
