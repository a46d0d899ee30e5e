#pragma once
// qv-pex-mla, the modem log agent. USB mode relays bytes both ways between a USB serial gadget port (the PC)
// and a modem log port, answers the PC's trace-control commands itself (PcLogControl.h) and, in modem test
// mode, follows the modem's packet-data reports with kxn40 (DataInterface.h). Socket mode serves one trace
// channel to a PC over TCP or UDP instead.
//
// Threads: main (start-up, then the only one that takes the stop signals, by sigtimedwait), the USB monitor,
// the notice monitor, and either the modem-to-PC and PC-to-modem loops or the socket loop; the event-log
// engine's channel threads write to the PC through mla_write_to_pc. A worker that must end the agent sends
// SIGTERM to the process, so that main runs the one shutdown.

#include <cstdint>
#include <string>

namespace qv_pex_mla {

inline constexpr uint8_t kPcDevUsb = 1;
inline constexpr uint8_t kIpTcp = 1;

/// The configuration: defaults, then the command line.
struct mla_config_st {
    uint8_t m_pc_dev_kind = kPcDevUsb;
    uint8_t m_pc_log_type = 1;
    uint8_t m_ip_type = kIpTcp;
    std::string m_ip_addr = "192.168.1.1";
    uint32_t m_ip_port = 5000;
    std::string m_dev_pc_a;
    std::string m_dev_modem_a;
    std::string m_dev_at_a;
    std::string m_dev_modem_bridge_a;
    uint32_t converted_addr = 0;  ///< network order
};

/// Parses the options into `cfg`; false when the usage text was asked for (or an option is unknown).
bool mla_parse_options(int argc, char** argv, mla_config_st& cfg);
/// 0, or the status of the first failed check; a log type 2 address becomes `converted_addr`.
int mla_cfg_check(mla_config_st& cfg);

/// Sends bytes to the PC side, whole; 0 on success, -1 on failure (0 for nothing to send). Any thread.
int mla_write_to_pc(const uint8_t* data, int length);

/// The program. Its exit status is 0.
int mlaMain(int argc, char** argv);

}  // namespace qv_pex_mla
