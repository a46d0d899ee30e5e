#pragma once
// /proc/driver/tolva_battery, a file that a board's /proc cannot have: each open gets one end of a socket pair.
// The texts that programs write are kept; a read after "fxt_get_vbatt" was written gives the value set as
// "value" and a line feed, once (the next read needs the request again); other reads find the file empty.
//
// Keys: "value" (the battery ADC value), "written" (every text written so far, one after the other). Log
// lines: "write <text>", one for each open that wrote.

#include <map>

#include "Device.h"

namespace device_sim {

class BatteryDevice : public Device {
public:
    BatteryDevice();
    ~BatteryDevice() override;
    int open(int flags) override;
    bool set(const std::string& key, const std::string& value) override;
    std::optional<std::string> get(const std::string& key) override;
    std::vector<std::string> log() override;
    void install() override {}

private:
    /// Takes in what programs have written so far; an end that reached its end of file is closed.
    void collect();

    std::string mValue = "0";
    std::string mWritten;
    bool mAsked = false;
    std::map<int, std::string> mOpen;  ///< our end of each open pair, and what came through it
};

}  // namespace device_sim
