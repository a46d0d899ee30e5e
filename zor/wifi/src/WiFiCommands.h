#pragma once
// The bridge between a WiFi device and the WiFi device layer: one command id per operation of the layer's
// table, and the layer's events turned into the values the device reports. Commands run on the caller's
// thread; events arrive on the station's or access point's event-loop thread.

#include <cstdint>

#include "WifiDev.h"

namespace zor {

class WiFiMaster;
class WiFiSlave;

enum COMMAND : int {
    COMMAND_INVALID = 0,
    COMMAND_WIFI_SCAN = 1,
    COMMAND_WIFI_GET_SCAN_RESULTS = 2,
    COMMAND_WIFI_CONNECT = 3,
    COMMAND_WIFI_DISCONNECT = 4,
    COMMAND_WIFI_GET_CONNECT_STATUS = 5,
    COMMAND_WIFI_GET_CHANNEL = 6,
    COMMAND_WIFI_SET_CHANNEL = 7,
    COMMAND_WIFI_SET_BANDWIDTH = 8,
    COMMAND_WIFI_SET_DATARATE = 9,
    COMMAND_WIFI_GET_SUPPORTED_CHANNELS = 10,
    COMMAND_MAX = 11,
};

class WIFICommands {
public:
    virtual ~WIFICommands();
    WIFICommands(const WIFICommands&) = delete;
    WIFICommands& operator=(const WIFICommands&) = delete;

    /// -4 without a device layer; -2 for a command without an operation; 0 without a call when the command's
    /// `in` (set forms) or `out` (get forms) is null; else the operation's result.
    int sendCommand(COMMAND command, const void* in, void* out);

protected:
    explicit WIFICommands(uint8_t role) : mRole(role) {}
    wifi_dev_t* mHld = nullptr;

private:
    uint8_t mRole;
};

class WIFICommandsMaster final : public WIFICommands {
public:
    explicit WIFICommandsMaster(WiFiMaster* owner);

private:
    static void MasterEventCb(const wifi_event_t* event, void* ctx);
    WiFiMaster* mWIFIMaster;
};

class WIFICommandsSlave final : public WIFICommands {
public:
    WIFICommandsSlave(WiFiSlave* owner, const char* dev_name);

private:
    static void SlaveEventCb(const wifi_event_t* event, void* ctx);
    WiFiSlave* mWIFISlave;
};

}  // namespace zor
