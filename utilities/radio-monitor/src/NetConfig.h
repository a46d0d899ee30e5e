#pragma once
// Addresses and NAT of the USB network interface rndis0 and the Ethernet interface eth0, by the unit's end of
// the radio link, toward the radio data interface kxn40. Every command runs by argument vector.
//
// configRndis0 runs on the main thread and configEth0 on the eth0 thread, possibly at once: each keeps its own
// once-per-process flag.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace radio_monitor {

/// The addresses of one end of the link.
struct Addresses {
    const char* rndis0;
    const char* eth0;
    const char* snatSource;  // of the eth0 network on kxn40
    bool hostRoute;          // to the eth0 network's .1 over kxn40
    const char* ethUpFlag;   // radio.eth.up.flag
};

/// Device type 0, the air end, and any other type.
const Addresses& addressesFor(int deviceType);

/// How the commands reach the system: by default common::runProgram, common::writeSysfs and property_set.
struct NetActions {
    std::function<int(const std::vector<std::string>&)> run;
    std::function<int(const std::string& path, std::string_view value)> write;
    std::function<int(const char* key, const char* value)> setProperty;
    static NetActions system();
};

class NetConfig {
public:
    explicit NetConfig(NetActions actions = NetActions::system()) : mActions(std::move(actions)) {}

    /// Address, base NAT rules (once) and the forwarding rules toward the eth0 network, each rule only where
    /// it is absent. Returns 0, or -1 when
    /// the address could not be set or the last rule failed.
    int configRndis0(int deviceType);

    /// Address, base NAT rules (once), SNAT and routes over kxn40, then radio.eth.up.flag. Returns the route
    /// result: 0, or -1.
    int configEth0(int deviceType);

private:
    /// The command's exit status, or -errno when it could not be started; a failure is logged with `what`.
    int run(const std::vector<std::string>& argv, const char* what);
    /// Appends `rule` (chain and match) to the nat table unless the table holds it already: the set-up runs at
    /// every USB uevent and at every start of the monitor. The append's status, or 0 when the rule was there.
    int addNatRule(std::vector<std::string> rule, const char* what);
    void enableForwarding();

    NetActions mActions;
    std::atomic<bool> mRndisRulesAdded{false};
    std::atomic<bool> mKxnRulesAdded{false};
};

/// The first three numbers of a dotted address ("192.168.241.2" gives "192.168.241").
std::string networkOf(std::string_view address);

}  // namespace radio_monitor
