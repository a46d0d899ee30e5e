#include "NetConfig.h"

#include <cutils/properties.h>

#include "common/FileIo.h"
#include "common/Program.h"

#define LOG_TAG "RadioService"
#include <log/log.h>

namespace radio_monitor {

namespace {

constexpr Addresses kAir = {"192.168.254.1", "192.168.241.2", "192.168.0.1", false, "0"};
constexpr Addresses kGround = {"192.168.253.1", "192.168.241.254", "192.168.0.2", true, "1"};
constexpr const char* kIpForward = "/proc/sys/net/ipv4/ip_forward";
// Ports of the services behind the eth0 network's .1 host (video streams, web, control) reached from USB.
constexpr const char* kForwardedPorts[] = {"554", "8554", "80", "2000"};

}  // namespace

const Addresses& addressesFor(int deviceType) {
    return deviceType == 0 ? kAir : kGround;
}

std::string networkOf(std::string_view address) {
    const size_t last = address.rfind('.');
    return std::string(address.substr(0, last == std::string_view::npos ? 0 : last));
}

NetActions NetActions::system() {
    return {[](const std::vector<std::string>& argv) { return common::runProgram(argv); },
            [](const std::string& path, std::string_view value) { return common::writeSysfs(path, value); },
            [](const char* key, const char* value) { return property_set(key, value); }};
}

int NetConfig::run(const std::vector<std::string>& argv, const char* what) {
    const int status = mActions.run(argv);
    if (status != 0) {
        ALOGE("%s: %s gave %d", what, common::commandLine(argv).c_str(), status);
    }
    return status;
}

int NetConfig::addNatRule(std::vector<std::string> rule, const char* what) {
    std::vector<std::string> argv = {"iptables", "-t", "nat", "-C"};
    argv.insert(argv.end(), rule.begin(), rule.end());
    if (mActions.run(argv) == 0) {
        return 0;
    }
    argv[3] = "-A";
    return run(argv, what);
}

void NetConfig::enableForwarding() {
    if (mActions.write(kIpForward, "1") != 0) {
        ALOGE("rndis busybox ip route failed");
    }
}

int NetConfig::configRndis0(int deviceType) {
    const Addresses& a = addressesFor(deviceType);
    ALOGI("set_auto_config_rndis0_ipv4   device type : %d", deviceType);
    ALOGI("***********set_auto_config_rndis0_ipv4 ip=%s\n", a.rndis0);
    if (run({"busybox", "ifconfig", "rndis0", a.rndis0, "up"}, "rndis busybox ifconfig ip failed") < 0) {
        return -1;
    }
    if (!mRndisRulesAdded.exchange(true)) {
        addNatRule({"POSTROUTING", "-o", "rndis0", "-j", "MASQUERADE"}, "rndis busybox ip route failed");
        enableForwarding();
    }
    const std::string eth0Net = networkOf(a.eth0);
    for (const char* port : kForwardedPorts) {
        addNatRule({"PREROUTING", "-p", "tcp", "--dport", port, "-i", "rndis0", "-j", "DNAT", "--to-destination",
                    eth0Net + ".1:" + port},
                   "rndis busybox iptables failed");
    }
    const int last =
        addNatRule({"POSTROUTING", "-s", eth0Net + ".0/24", "-o", "rndis0", "-j", "SNAT", "--to", a.rndis0},
                   "rndis busybox iptables failed");
    return last == 0 ? 0 : -1;
}

int NetConfig::configEth0(int deviceType) {
    const Addresses& a = addressesFor(deviceType);
    ALOGI("set_auto_config_eth0_ipv4  device type : %d", deviceType);
    ALOGI("***********set_auto_config_eth0_ipv4 ip=%s\n", a.eth0);
    if (run({"busybox", "ifconfig", "eth0", a.eth0, "up"}, "eth0 busybox ifconfig ip failed") < 0) {
        return -1;
    }
    if (!mKxnRulesAdded.exchange(true)) {
        addNatRule({"POSTROUTING", "-o", "kxn40", "-j", "MASQUERADE"}, "rndis busybox ip route failed");
        enableForwarding();
    }
    const std::string eth0Net = networkOf(a.eth0);
    addNatRule({"POSTROUTING", "-s", eth0Net + ".0/24", "-o", "kxn40", "-j", "SNAT", "--to", a.snatSource},
               "eth0 busybox ip route failed");
    int result = run({"busybox", "route", "add", "-net", "192.168.0.0/24", "kxn40"}, "kxn40 busybox add -net failed");
    result = result == 0 ? 0 : -1;
    if (a.hostRoute &&
        run({"busybox", "route", "add", "-host", eth0Net + ".1", "kxn40"}, "kxn40 busybox add -host failed") != 0) {
        result = -1;
    }
    if (mActions.setProperty("radio.eth.up.flag", a.ethUpFlag) != 0) {
        ALOGE("radioservice_set_eth0_prop:set prop error");
    }
    return result;
}

}  // namespace radio_monitor
