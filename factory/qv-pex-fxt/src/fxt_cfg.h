#pragma once
// The daemon's configuration: its ports, the bell test's audio and the modem port's speeds, read from a
// key = value file at start and not changed afterwards.

#include <cstddef>

struct fxt_cfg_st {
    char m_tty_pc_a[28];      ///< the PC's serial device
    char m_tty_app_a[28];     ///< published link to the slave of the APP pseudo-terminal
    char m_tty_modem_a[28];   ///< modem port of the pass-through
    char m_tty_at_mux_a[28];  ///< the modem service's AT channel for our own commands
    char m_audio_file_a[48];  ///< file played by the bell test
    int m_audio_sample_rate;
    int m_audio_format;
    long m_audio_frame_count;
    char m_mode_file_a[28];  ///< read and logged only
    long m_modem_uart_at_baudrate;
    long m_modem_uart_fxt_baudrate;
};

extern fxt_cfg_st g_fxt_cfg;

/// Reads `path` into g_fxt_cfg (cleared first, both speeds 115200). 0, -101 without a path, -118 when
/// the file cannot be opened.
int fxt_cfg_init(const char* path);
