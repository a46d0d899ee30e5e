#pragma once
// A raw serial channel on a terminal device with a reader thread. The owner opens a handle, sets the line
// parameters, and starts it; the reader lends regions from the owner (alloc_buf) and hands them back filled
// (fill_done) on its own thread. write() runs on the owner's write-buffer thread. Stored line settings take effect
// at the next start from the stopped state. Unlisted rates run at 115200; flow control is always off.

#include "runtime/Transport.h"

enum uart_baud : unsigned {
    UART_BAUD_1200 = 1200,
    UART_BAUD_2400 = 2400,
    UART_BAUD_4800 = 4800,
    UART_BAUD_9600 = 9600,
    UART_BAUD_19200 = 19200,
    UART_BAUD_28800 = 28800,
    UART_BAUD_38400 = 38400,
    UART_BAUD_57600 = 57600,
    UART_BAUD_76800 = 76800,
    UART_BAUD_115200 = 115200,
    UART_BAUD_230400 = 230400,
    UART_BAUD_460800 = 460800,
    UART_BAUD_500000 = 500000,
    UART_BAUD_921600 = 921600,
    UART_BAUD_1152000 = 1152000,
    UART_BAUD_3750000 = 3750000,
    UART_BAUD_4000000 = 4000000,
};
enum uart_data_bits : unsigned { UART_DATABITS_7 = 7, UART_DATABITS_8 = 8 };
enum uart_stop_bits : unsigned { UART_STOPBITS_ONE = 1, UART_STOPBITS_TWO = 2, UART_STOPBITS_ONE_HALF = 3 };
enum uart_flow_control : unsigned { UART_FLOWCTRL_NULL = 0, UART_FLOWCTRL_HW = 1, UART_FLOWCTRL_SW = 2 };
enum uart_parity : unsigned { UART_PARITY_NULL = 'N', UART_PARITY_ODD = 'O', UART_PARITY_EVEN = 'E' };

struct uart_t {
    int (*set_baud_rate)(uart_t* handle, unsigned value);
    int (*set_data_bits)(uart_t* handle, unsigned value);
    int (*set_flow_control)(uart_t* handle, unsigned value);
    int (*set_stop_bits)(uart_t* handle, unsigned value);
    int (*set_parity)(uart_t* handle, unsigned value);
    int (*start)(uart_t* handle);
    int (*stop)(uart_t* handle);
    /// 0 when written (or, when not started, dropped); -1 write error; -2 null bytes or size 0.
    int (*write)(uart_t* handle, const char* bytes, unsigned size);
    /// Stops the reader, closes the terminal and frees the handle.
    int (*close)(uart_t* handle);
    void* priv_data;
};

/// Opens `p_dev_name` (at most 15 characters) with the defaults 115200 8N1. Null on failure.
uart_t* uart_open(const char* p_dev_name, alloc_buf_fp alloc_buf, fill_done_fp fill_done, void* p_ctx);

/// The table's write, telling in `*p_written` how many of the bytes reached the terminal: all of them on 0 from a
/// started handle, none when not started, and on -1 those written before the error, so that a retry can send only
/// the rest.
int uart_write_counted(uart_t* handle, const char* bytes, unsigned size, unsigned* p_written);
