#pragma once
// The setting service's configuration: four XML files under /etc/zor, read once at start-up and kept for the
// life of the process. Nothing writes it afterwards, so every thread reads it without a lock.
//
// Unlike kov::Settings (the transmission daemon's software and link configuration, with its bridge to the modem),
// this holds the radio's device, frequency and channel tables.
//
// Text fields are fixed-width and, like the files they come from, carry no terminator when a value fills them
// exactly: read them through fieldText().

#include <cstdint>
#include <string_view>

#include "runtime/ParamExt.h"
#include "runtime/Singleton.h"

namespace zor {

using runtime::fieldText;

/// The daemon's own radio device, from zor_devices_config.xml.
struct DeviceInfo {
    char typeName[8];  // the processors accept only "OFDM"
    char ethName[8];
    uint8_t networkID;  // 0 or 1
    uint8_t bandType;   // 0 = 2.4 GHz, 1 = 5.8 GHz
    char ipAddr[16];
    bool enableFlag;
};

/// Channel name to centre frequency in MHz; entries after the last one read stay zero.
struct FreqTable {
    static constexpr size_t kEntries = 128;
    struct Entry {
        char channelName[4];
        uint32_t freqValue;
    } freq[kEntries];
};

/// The channels of the area the unit is sold for, answered to "ch_list=PROP_READ".
struct SupportedChannelTable {
    static constexpr size_t kEntries = 28;
    char areaName[15];
    uint8_t channelNums;  // never above kEntries: a larger count in the file is cut
    struct Entry {
        char channelName[4];
    } channel[kEntries];
};

constexpr const char* ZOR_SW_CONFIG = "/etc/zor/zor_sw_config.xml";
constexpr const char* ZOR_DEVICES_CONFIG = "/etc/zor/zor_devices_config.xml";
constexpr const char* ZOR_FREQ_TABLE = "/etc/zor/zor_freq_table.xml";
constexpr const char* ZOR_SUPPORT_CHANNEL_TABLE = "/etc/zor/zor_supported_channel_table.xml";

/// Access passwords of the radio link used when a unit is not paired. Both ends must hold the same values;
/// zor_sw_config.xml may override them.
constexpr const char* QV_DEFAULT_PW = "QPWKZM";
constexpr const char* ZOR_DISCONNECT_PW = "418362";
constexpr size_t kFixedPasswordLen = 6;

class Settings : public runtime::Singleton<Settings> {
public:
    /// Builds the singleton from the files under /etc/zor (or returns the one that exists); null when a file
    /// is missing or invalid. Called once by main before any other thread runs.
    static Settings* initialize();
    /// Destroys the singleton and puts the log level back to its default.
    static int deinitialize();

    /// Log level of the software settings; LOG_LEVEL_INF (3) unless the file names another.
    static int DefaultLogLevel;

    /// Loads from other paths; used by tests. The own role decides which device entry is read.
    static Settings* initializeFrom(const char* swConfig, const char* devicesConfig, const char* freqTable,
                                    const char* channelTable);

    const char* getLogFileName() const { return mLogFile; }
    const char* getRecordFileName() const { return mRecordFile; }
    const char* getATDevName() const { return mATDevName; }
    const DeviceInfo& getDeviceInfo() const { return mDeviceInfo; }
    const FreqTable& getFreqTable() const { return mFreqTable; }
    const SupportedChannelTable& getSupportedChannelTable() const { return mSupportedChannelTable; }
    /// Six capitals, terminated.
    const char* getDefaultPassword() const { return mDefaultPassword; }
    /// Six digits, terminated.
    const char* getDisconnectPassword() const { return mDisconnectPassword; }

    /// The four loaders; each returns 0, -1 (file missing or not XML) or -8 (invalid content).
    int loadSWConfig(const char* path);
    int loadDevicesConfig(const char* path, std::string_view ownName);
    int loadFreqTable(const char* path);
    int loadSupportedChannelTable(const char* path);

    Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

private:
    friend runtime::Singleton<Settings>;
    /// The singleton's: the four files that init() loads.
    Settings(const char* swConfig, const char* devicesConfig, const char* freqTable, const char* channelTable);
    bool init();

    struct Sources {
        const char* swConfig = nullptr;
        const char* devicesConfig = nullptr;
        const char* freqTable = nullptr;
        const char* channelTable = nullptr;
    } mSources;

    char mLogFile[256];
    char mRecordFile[256];
    char mATDevName[256];
    DeviceInfo mDeviceInfo;
    FreqTable mFreqTable;
    SupportedChannelTable mSupportedChannelTable;
    char mDefaultPassword[kFixedPasswordLen + 1];
    char mDisconnectPassword[kFixedPasswordLen + 1];
};

}  // namespace zor
