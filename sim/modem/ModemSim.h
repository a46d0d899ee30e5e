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

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "rvx/mdm_link.h"

namespace modem_sim {

struct Options {
    std::string link = rvx::kDefaultModemLink;
    std::string control = "@rvx-modem-ctl";
    std::string nvDir = "/data/marivold/nvram";
};

int run(const Options& options);

/// What the modem answers to one command line (without its carriage return). Exposed for tests.
class Responder {
public:
    struct Result {
        std::string text;
        int flag = 0;  ///< channel state flag to report after the text, 0 none
    };
    Result answer(const std::string& line);
    void setFail(bool fail) { mFail = fail; }
    std::map<std::string, std::string>& settings() { return mSettings; }
    /// Pending NV change records, "file,offset,length", which AT^DFSR hands out once.
    std::vector<std::string> pendingNv;
    std::map<std::string, int> counts;

private:
    bool mFail = false;
    std::map<std::string, std::string> mSettings;
};

}  // namespace modem_sim
