#pragma once
// The modem's data network interface kxn40 in modem test mode: a packet-data activation report (^DPPPI) from
// the modem gives it its address, a default route and NAT towards the USB network interface rndis0; a
// deactivation report (PDN DEACT) or the PC's AT+CFUN=0 takes them away again. Every change runs the system's
// ip and iptables tools by argument vector, so nothing in a report can change a command.
//
// Threads: onModemBlock runs on the agent's modem-to-PC thread, down() also on its PC-to-modem thread; one
// lock keeps their command sequences and the context state from interleaving.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv_pex_mla {

/// How a command reaches the system; by default common::runProgram. Returns the exit status (0 = success), or
/// -errno when the program could not be started.
using CommandRunner = std::function<int(const std::vector<std::string>& argv)>;
CommandRunner systemRunner();

/// The colon form of an IPv6 address that the modem reports as 16 dotted decimal bytes; empty when `dotted` is
/// not 16 numbers of 0 to 255.
std::optional<std::string> ipv6FromDotted(std::string_view dotted);

class DataInterface {
public:
    explicit DataInterface(CommandRunner run = systemRunner()) : mRun(std::move(run)) {}

    /// Looks at one block of modem output (its length bounds every search) for an activation or deactivation
    /// report and acts on it. The block itself is not changed.
    void onModemBlock(std::string_view block);

    /// Brings kxn40 up for context `cid`: link, default route, NAT rules; the context becomes active.
    void up(int cid);
    /// Removes address, rules and routes of kxn40 and restores the default rule tables; no context is active.
    void down();

    int activeCid() const;

private:
    void onActivation(std::string_view line);
    void onDeactivation(std::string_view line);
    void assignAddress(const std::string& address, const char* prefix);
    void upLocked(int cid);
    void downLocked();
    void runSequence(const std::vector<std::vector<std::string>>& commands, const char* who);

    CommandRunner mRun;
    mutable std::mutex mLock;
    int mActiveCid = 0;
    std::string mIpv4;  // at most 27 characters
    std::string mIpv6;  // at most 63 characters
};

}  // namespace qv_pex_mla
