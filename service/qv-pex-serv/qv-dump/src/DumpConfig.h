#pragma once
// The settings of qv-dump: defaults, the command line, the time-out property, and the output folders of a run.
//
// Main thread only, before the run's threads start; read-only afterwards.

#include <cstdint>
#include <string>

namespace qv_dump {

/// Dump kinds.
inline constexpr uint8_t kKindManual = 1;
inline constexpr uint8_t kKindDefault = 2;
inline constexpr uint8_t kKindNoDump = 9;

/// Device types.
inline constexpr uint8_t kDevBridge = 1;
inline constexpr uint8_t kDevSerial = 2;

struct DumpConfig {
    uint8_t logEnable = 1;    ///< dump.modem.log.enable: ask the modem for its dump
    uint8_t resetEnable = 0;  ///< dump.modem.reset.enable: ask the modem to reset at the end
    uint8_t moreLog = 0;      ///< dump.log.data.info: the verbose log
    uint8_t dataBits = 8;
    uint8_t stopBits = 1;
    char parity = 'N';
    int32_t baudRate = 115200;
    uint8_t devType = kDevBridge;
    uint8_t kind = kKindDefault;
    uint32_t timeoutMs = 15000;
    std::string devName = "/dev/socbridge";
    std::string logPath = "/data/local/log-modem";  ///< gets the run's time suffix
    std::string subPath;                            ///< the run's DUMP folder inside logPath

    /// Log enable 0 and reset enable 1: the modem is only reset.
    bool resetOnly() const { return logEnable == 0 && resetEnable == 1; }
};

enum class ParseResult { Run, Usage };

/// Applies the command line to `config`. Usage for -h or an unknown option (the caller prints the usage).
ParseResult parseOptions(int argc, char** argv, DumpConfig& config);

/// Prints the usage text of the program called `program`.
void printUsage(const char* program);

/// The folder of the running program with a trailing '/', or "" when it cannot be told. False when the
/// path is too long to keep.
bool findAppPath(std::string& appPath);

/// The time-out from persist.dump.timeout.times, the device type from the name, the output path resolved
/// against the program's folder, and what the dump kind implies.
void readConfig(DumpConfig& config, const std::string& appPath);

/// Time-outs: unset gives 15 s, 0 none, 1 to 14999 ms are raised to 15 s.
uint32_t timeoutFromProperty(const char* value);

/// Adds the run's time suffix to the output path and names the DUMP folder. False for an empty output path.
bool checkLogPath(DumpConfig& config, time_t now);

/// False, with a log line, for settings that cannot make a run.
bool checkConfig(const DumpConfig& config);

/// The version text of the banner.
const char* versionText();

/// Logs every setting as "key = value".
void logConfig(const DumpConfig& config);

}  // namespace qv_dump
