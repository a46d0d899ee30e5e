#pragma once
// A modem that answers the AT commands the unit uses, keeps their settings, reports on request, shares an
// NV cache with the modem driver and can be told to fall silent, fail or enter an exception state.
//
// Control commands (one per line on the control socket, answered "OK" or "ERROR"):
//   urc <phone> <text>          unsolicited text (\r and \n written as \\r and \\n)
//   silent <0|1>                stop answering
//   fail <0|1>                  answer every command with ERROR
//   exception                   enter the exception state
//   nv <file> <offset> <hex>    change NV bytes (file 0 FXT, 1 DA, 2 MA, 3 user data) and report ^DFSUI
//   dendtst <n>                 report ^DENDTST: n
//   count <command word>        how many times the word was received (answered "<n>")
//   get <word>                  a setting's value as its query reports it ("0,1" for ^DACS)
//   set <word> <value>          a setting's whole value, for a state that only the radio or a test can change
//                               (the access state in "set ^DACS 1,1"); a setting the modem keeps is kept
//   trace <command>             the trace channels' commands (TraceChannels.h)
//
// The AOCN device type, the access password and the stored radio parameters outlive the process, as they
// outlive a reset or a power cycle of a modem (KeptSettings); everything else starts from its power-on value.
// With --publish-device-type (the linked units' overlay) the device type it keeps becomes the unit's
// ril.qv.qvmodule.device.type, at start and whenever it changes, as the unit's radio layer publishes it.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KeptSettings.h"
#include "rvx/mdm_link.h"

namespace modem_sim {

struct Options {
    std::string link = rvx::kDefaultModemLink;
    std::string control = "@rvx-modem-ctl";
    std::string nvDir = "/data/marivold/nvram";
    /// Publish the AOCN device type (kept, or the power-on one) as kDeviceTypeProperty at start and at every
    /// change, as a unit's radio layer does; a plain board leaves the property to its test.
    bool publishDeviceType = false;
};

inline constexpr const char* kDeviceTypeProperty = "ril.qv.qvmodule.device.type";

/// The file in `nvDir` that holds what the modem keeps.
inline constexpr const char* kKeptSettingsFile = "modem_kept_settings";

int run(const Options& options);

/// What the modem answers to one command line (without its carriage return). Exposed for tests.
class Responder {
public:
    struct Result {
        std::string text;
        int flag = 0;  ///< channel state flag to report after the text, 0 none
    };
    /// Power-on values, with what the modem kept from `keptPath` laid over them (nothing kept when empty).
    explicit Responder(std::string keptPath = {});
    Result answer(const std::string& line);
    /// Gives a setting a new whole value. False for a word that is no setting and for a value with a control
    /// character, which no reply line could carry.
    bool set(const std::string& word, const std::string& value);
    void setFail(bool fail) { mFail = fail; }
    const std::map<std::string, std::string>& settings() const { return mSettings; }
    /// Pending NV change records, "file,offset,length", which AT^DFSR hands out once.
    std::vector<std::string> pendingNv;
    std::map<std::string, int> counts;

private:
    bool mFail = false;
    std::map<std::string, std::string> mSettings;
    KeptSettings mKept;
};

}  // namespace modem_sim
