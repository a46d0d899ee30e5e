#pragma once
// Settings: the daemon's configuration. It reads the software configuration (log and record files, log level, the
// modem's AT device, the unit's role, the link key) first of all at start-up, and the link configuration (the peers
// of the own component and how each is reached) when the component registry is built. It owns the configured link
// attributes and the bridge to the modem (ATCommands), through which the command layer reaches the radio.
//
// Loading runs on the main thread during start-up; afterwards the fields and statics are only read, from any
// thread. The forwarding operations run on the receivers' threads.
//
// Unlike zor::Settings (the setting service's radio device, frequency and channel tables), this holds the links'
// peers and the modem bridge.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <runtime/LogLevel.h>
#include <runtime/Singleton.h>

#include "aal/links/LinkAttribute.h"

namespace kov {

class ATCommands;
class SettingsObserver;

class Settings : public runtime::Singleton<Settings> {
    friend runtime::Singleton<Settings>;

public:
    enum Role : int { COMPONENT_MASTER = 0, COMPONENT_SLAVE = 1, COMPONENT_MERLOK2M = 2, COMPONENT_MERLOK2S = 3 };
    using LinkKey = std::array<uint8_t, 16>;

    static inline Role ComponentRole = COMPONENT_MASTER;
    // No file or option sets the heart-beat switches: with the defaults no heart-beats are sent.
    static inline bool HeartBeatfromMaster = false;
    static inline bool HeartBeatfromSlave = false;
    static constexpr int HeartBeatIntervalMS = 2000;
    /// Extra attempts of a failed link write.
    static constexpr int PackageSendingRetries = 1;
    static inline LogLevel DefaultLogLevel = LOG_LEVEL_INF;
    /// The key of encrypted links, the same on both ends; the LinkKey element replaces it.
    static inline LinkKey LinkKeyValue = {0x5d, 0x09, 0xc3, 0xe4, 0xa7, 0x1f, 0x26, 0x8b,
                                          0x90, 0xe4, 0xd5, 0xc7, 0x3a, 0x6f, 0x1b, 0x82};

    static constexpr const char* DefaultComponentNameMaster = "kov_master";
    static constexpr const char* DefaultComponentNameSlave = "kov_slave";
    static constexpr const char* DefaultComponentNameMerlok2M = "kov_merlok2m";
    static constexpr const char* DefaultComponentNameMerlok2S = "kov_merlok2s";
    static constexpr const char* DefaultComponentNameFlightControl = "flight_control";
    static constexpr const char* DefaultComponentNameGimbal = "gimbal";
    static constexpr const char* DefaultComponentNameCamera = "camera";
    static constexpr const char* DefaultComponentNameGroundControl = "ground_control";
    static constexpr const char* DefaultComponentNameRTK = "rtk";
    static constexpr const char* DefaultComponentNameAll = "all";
    static constexpr const char* KOV_SW_CONFIG = "/etc/kov/kov_sw_config.xml";
    static constexpr const char* KOV_LINK_CONFIG = "/etc/kov/kov_link_config.xml";

    ~Settings();

    int loadSettings() { return loadSWConfig(mSWConfigPath); }
    /// 0; -1 missing or malformed file; -8 bad content; the GPIO read's code for an unreadable hardware id.
    int loadSWConfig(const char* path);
    /// 0 (also when already loaded); -1 missing or malformed file; -8 bad content or no element for the own
    /// component.
    int loadLinkConfig() { return loadLinkConfig(mLinkConfigPath); }
    int loadLinkConfig(const char* path);

    /// Replaces `links` by the configured attributes, which Settings keeps.
    void getSupportedLinks(std::vector<LinkAttribute*>& links) const;
    const char* getLogFileName() const { return mLogFile; }
    const char* getRecordFileName() const { return mRecordFile; }
    const char* getATDevName() const { return mATDevName; }

    // Forwarded to the bridge; -4 when no AT device is configured.
    int registerObserver(SettingsObserver* observer);
    int unregisterObserver(SettingsObserver* observer);
    int sendATCommand(int msgId, const void* request, void* reply);
    int getEvtRemoteReceivers(std::vector<const Component*>& out);
    /// Closes the AT channel, which ends the AT reader: no modem event is delivered afterwards.
    void closeATChannel();

private:
    /// The daemon reads the two files at their fixed places; the paths are handed in so that any copy of them
    /// can be loaded.
    explicit Settings(const char* swConfigPath = KOV_SW_CONFIG, const char* linkConfigPath = KOV_LINK_CONFIG);
    /// Loads the software configuration and opens the AT channel when a device is named.
    bool init();

    const char* mSWConfigPath;
    const char* mLinkConfigPath;
    bool mLoadLinkConfigDone = false;
    char mLogFile[256] = {};
    char mRecordFile[256] = {};
    char mATDevName[256] = {};
    std::unique_ptr<ATCommands> mATCommands;
    std::vector<std::unique_ptr<LinkAttribute>> mLinkAttrs;
};

}  // namespace kov
