#pragma once
// The configuration record of the log agents (qv-pex-mla, and qv-pex-lmc, which extends it) and its command
// line: defaults, the options, the log of every field and the checks before a start.

#include <cstdint>
#include <string>

namespace qv_pex_mla {

struct AgentConfig {
    uint8_t pcDevKind = 1;  ///< 1 = USB serial mode; any other value = socket mode
    uint8_t pcLogType = 1;  ///< socket mode: the trace channel served (0 PF, 1 HLS, 2 PHY0, 3 PHY1, 4 PFM)
    uint8_t ipType = 1;     ///< 1 = TCP, any other value = UDP
    std::string ipAddr = "192.168.1.1";
    uint32_t ipPort = 5000;
    std::string devPc;           ///< device to the PC (USB mode)
    std::string devModem;        ///< device to the modem (USB mode)
    std::string devAt;           ///< AT device (USB mode; required but not opened)
    std::string devModemBridge;  ///< socket mode: device of the trace channel
    uint32_t convertedAddr = 0;  ///< ipAddr in network order, after the check
};

enum class ParseResult { Run, Usage };

/// Reads the options "k:p:m:a:l:t:i:n:d:h" into `config`, logging each under `tag`. -h or an unknown option
/// prints the usage text (with `program`) and gives Usage. Texts keep at most 49 characters.
ParseResult parseAgentOptions(int argc, char** argv, AgentConfig& config, const char* tag);

/// Logs every field.
void logAgentConfig(const AgentConfig& config, const char* tag);

/// The checks before a start: 0, or -101 (a USB-mode device name missing), -102 (no address), -103 (a port
/// or an address that is not valid). `record` names the record in the messages ("mla_config_st").
int checkAgentConfig(AgentConfig& config, const char* tag, const char* record);

}  // namespace qv_pex_mla
