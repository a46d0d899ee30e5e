// radio-monitor's service against ptys that play rvxd's ports 19 and 21, with the network commands recorded.

#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "NetConfig.h"
#include "PtyModem.h"
#include "RadioService.h"
#include "common/FileIo.h"
#include "common/Program.h"

using namespace std::chrono_literals;
using radio_monitor::NetActions;
using radio_monitor::NetConfig;
using radio_monitor::RadioService;
using radio_monitor::Settings;

namespace {

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::string prop(const char* key) {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(key, value, "");
    return value;
}

/// Records what the network set-up would run; commands fail when their line holds `failing`. The nat table
/// is played: "iptables -t nat -C" finds the rules appended so far (and is not recorded).
struct Recorder {
    std::mutex lock;
    std::vector<std::string> lines;
    std::set<std::string> natRules;
    std::string failing = "\x01";
    int failStatus = 1;

    NetActions actions() {
        return {[this](const std::vector<std::string>& argv) {
                    std::lock_guard<std::mutex> guard(lock);
                    const bool nat = argv.size() > 3 && argv[0] == "iptables" && argv[2] == "nat";
                    const std::string rule = nat ? common::commandLine({argv.begin() + 4, argv.end()}) : "";
                    if (nat && argv[3] == "-C") {
                        return natRules.count(rule) != 0 ? 0 : 1;
                    }
                    lines.push_back(common::commandLine(argv));
                    if (lines.back().find(failing) != std::string::npos) {
                        return failStatus;
                    }
                    if (nat && argv[3] == "-A") {
                        natRules.insert(rule);
                    }
                    return 0;
                },
                [this](const std::string& path, std::string_view value) {
                    std::lock_guard<std::mutex> guard(lock);
                    lines.push_back("write " + path + " " + std::string(value));
                    return 0;
                },
                [this](const char* key, const char* value) {
                    std::lock_guard<std::mutex> guard(lock);
                    lines.push_back(std::string("setprop ") + key + " " + value);
                    return 0;
                }};
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(lines, {});
    }
};

TEST(NetConfigTest, Rndis0GetsItsAddressAndForwardingAndTheBaseRulesOnce) {
    Recorder rec;
    NetConfig net(rec.actions());
    EXPECT_EQ(net.configRndis0(1), 0);
    const std::vector<std::string> first = {
        "busybox ifconfig rndis0 192.168.253.1 up",
        "iptables -t nat -A POSTROUTING -o rndis0 -j MASQUERADE",
        "write /proc/sys/net/ipv4/ip_forward 1",
        "iptables -t nat -A PREROUTING -p tcp --dport 554 -i rndis0 -j DNAT --to-destination 192.168.241.1:554",
        "iptables -t nat -A PREROUTING -p tcp --dport 8554 -i rndis0 -j DNAT --to-destination 192.168.241.1:8554",
        "iptables -t nat -A PREROUTING -p tcp --dport 80 -i rndis0 -j DNAT --to-destination 192.168.241.1:80",
        "iptables -t nat -A PREROUTING -p tcp --dport 2000 -i rndis0 -j DNAT --to-destination 192.168.241.1:2000",
        "iptables -t nat -A POSTROUTING -s 192.168.241.0/24 -o rndis0 -j SNAT --to 192.168.253.1",
    };
    EXPECT_EQ(rec.take(), first);
    // Again, as at every USB uevent: the address is set again, and only a rule that is not there is added.
    EXPECT_EQ(net.configRndis0(1), 0);
    EXPECT_EQ(rec.take(), std::vector<std::string>{"busybox ifconfig rndis0 192.168.253.1 up"});
    EXPECT_EQ(net.configRndis0(0), 0);
    EXPECT_EQ(rec.take(), (std::vector<std::string>{
                              "busybox ifconfig rndis0 192.168.254.1 up",
                              "iptables -t nat -A POSTROUTING -s 192.168.241.0/24 -o rndis0 -j SNAT --to 192.168.254.1",
                          }));
    // A monitor started anew finds the rules of the last one.
    NetConfig restarted(rec.actions());
    EXPECT_EQ(restarted.configRndis0(0), 0);
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"busybox ifconfig rndis0 192.168.254.1 up",
                                                    "write /proc/sys/net/ipv4/ip_forward 1"}));

    rec.natRules.clear();
    rec.failing = "SNAT";
    EXPECT_EQ(net.configRndis0(0), -1);
    rec.take();
    rec.failing = "ifconfig";
    rec.failStatus = -2;  // busybox missing: nothing else is tried
    EXPECT_EQ(net.configRndis0(0), -1);
    EXPECT_EQ(rec.take().size(), 1u);
}

TEST(NetConfigTest, Eth0RoutesOverKxn40ByDeviceType) {
    Recorder rec;
    NetConfig net(rec.actions());
    EXPECT_EQ(net.configEth0(1), 0);
    const std::vector<std::string> ground = {
        "busybox ifconfig eth0 192.168.241.254 up",
        "iptables -t nat -A POSTROUTING -o kxn40 -j MASQUERADE",
        "write /proc/sys/net/ipv4/ip_forward 1",
        "iptables -t nat -A POSTROUTING -s 192.168.241.0/24 -o kxn40 -j SNAT --to 192.168.0.2",
        "busybox route add -net 192.168.0.0/24 kxn40",
        "busybox route add -host 192.168.241.1 kxn40",
        "setprop radio.eth.up.flag 1",
    };
    EXPECT_EQ(rec.take(), ground);

    Recorder air;
    NetConfig airNet(air.actions());
    air.failing = "-net";
    EXPECT_EQ(airNet.configEth0(0), -1);
    const std::vector<std::string> airLines = {
        "busybox ifconfig eth0 192.168.241.2 up",
        "iptables -t nat -A POSTROUTING -o kxn40 -j MASQUERADE",
        "write /proc/sys/net/ipv4/ip_forward 1",
        "iptables -t nat -A POSTROUTING -s 192.168.241.0/24 -o kxn40 -j SNAT --to 192.168.0.1",
        "busybox route add -net 192.168.0.0/24 kxn40",
        "setprop radio.eth.up.flag 0",
    };
    EXPECT_EQ(air.take(), airLines);
}

class RadioServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        property_set("persist.marivold.dump.finish", "1");
        property_set("persist.sys.modem.reset", "1");
        property_set("ril.qv.qvmodule.device.type", "1");
    }

    Settings fast() {
        Settings s;
        s.recoveryDelay = 300ms;
        s.resetSettle = 10ms;
        s.eth0Poll = 10ms;
        s.setupRetry = 100ms;
        return s;
    }

    /// Starts the service and answers its channel's first command.
    void start(RadioService& service) {
        ASSERT_EQ(service.start(), 0);
        ASSERT_EQ(mControl.answer("\r\nOK\r\n"), "AT\r\n");
    }

    Recorder mRec;
    PtyModem mControl{"/dev/TTYRVX19"};
    PtyModem mReset{"/dev/TTYRVX21"};
};

TEST_F(RadioServiceTest, UsbStateFollowsUeventsButNotThePairingOne) {
    RadioService service(fast(), mRec.actions());
    start(service);
    mRec.take();
    service.handleUevent(std::string("change@/devices/virtual/android_usb/android0\0USB_STATE=CONFIGURED", 66));
    EXPECT_EQ(service.usbState(), 1);
    EXPECT_EQ(mRec.take().front(), "busybox ifconfig rndis0 192.168.253.1 up");
    service.handleUevent(std::string("change@/x\0MATCHCODE_STATE=UP", 28));
    EXPECT_EQ(service.usbState(), 1);
    EXPECT_FALSE(mRec.take().empty());  // configured again
    service.handleUevent(std::string("change@/x\0USB_STATE=DISCONNECTED", 32));
    EXPECT_EQ(service.usbState(), 0);
    service.handleUevent(std::string("change@/x\0MATCHCODE_STATE=UP", 28));
    EXPECT_EQ(service.usbState(), 0);
    EXPECT_TRUE(mRec.take().empty());
}

TEST_F(RadioServiceTest, AnExceptionResetsTheModemOnceTheDumpIsDone) {
    RadioService service(fast(), mRec.actions());
    start(service);
    property_set("persist.marivold.dump.finish", "0");
    mControl.send("\r\n^DEXCEPTINFO\r\n");
    EXPECT_EQ(mReset.command(300ms), "");  // waits for the dump
    // The same exception reported again: no second reset. The reports are handled in order, so once the sync
    // report behind it is handled, so is the second exception report.
    property_set("persist.cf.radio.flag", "0");
    property_set("radio.modem.syn.status", "9");
    mControl.send("\r\n^DEXCEPTINFO\r\n\r\n^DSYSI: 1\r\n");
    ASSERT_TRUE(waitFor([] { return prop("radio.modem.syn.status") == "0"; }));
    property_set("persist.marivold.dump.finish", "1");
    EXPECT_EQ(mReset.answer("\r\nOK\r\n"), "AT\r\n");  // the port is spoken to first
    EXPECT_EQ(mReset.command(), "AT^DSRST\r");
    mReset.send("\r\n^DMRST\r\n");
    // The channel comes back and the data bearer is bound again.
    EXPECT_EQ(mControl.answer("\r\nOK\r\n"), "AT\r\n");
    EXPECT_EQ(mControl.answer("\r\nOK\r\n"), "AT^DPDBC=0,\"kxn40\"\r\n");
    service.joinResets();
    EXPECT_EQ(mReset.command(500ms), "");
}

TEST_F(RadioServiceTest, AResetThatFailsSetsUpTheChannelAgain) {
    struct Case {
        const char* reply;  // to AT^DSRST; null: none at all
        bool reset;         // the reset went on, so the data bearer is bound again after it
    };
    const Case cases[] = {
        {"\r\n+CME ERROR: 100\r\n", false},  // rvxd refused it
        {nullptr, true},                     // silent: rvxd may be going down already
    };
    Settings s = fast();
    s.resetAnswerLimit = 300ms;
    RadioService service(s, mRec.actions());
    start(service);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply == nullptr ? "silent" : c.reply);
        mControl.send("\r\n^DEXCEPTINFO\r\n");
        EXPECT_EQ(mReset.answer(c.reply == nullptr ? "" : "\r\nOK\r\n"), "AT\r\n");
        EXPECT_EQ(mReset.answer(c.reply == nullptr ? "" : c.reply), "AT^DSRST\r");
        // Without the channel the monitor would hear no later exception: the next case is that exception.
        EXPECT_EQ(mControl.answer("\r\nOK\r\n"), "AT\r\n");
        if (c.reset) {
            EXPECT_EQ(mControl.answer("\r\nOK\r\n"), "AT^DPDBC=0,\"kxn40\"\r\n");
        }
        service.joinResets();
    }
    EXPECT_EQ(mControl.command(300ms), "");
}

/// The process's address space in KiB, as /proc/self/status gives it.
long vmSizeKb() {
    std::string status;
    if (common::readFile("/proc/self/status", status) != 0) {
        return -1;
    }
    const size_t at = status.find("VmSize:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 7));
}

TEST_F(RadioServiceTest, ResetsOneAfterAnotherKeepTheAddressSpaceFlat) {
    RadioService service(fast(), mRec.actions());
    start(service);
    long afterFirst = 0;
    for (int reset = 1; reset <= 4; ++reset) {
        SCOPED_TRACE(reset);
        mControl.send("\r\n^DEXCEPTINFO\r\n");
        EXPECT_EQ(mReset.answer("\r\nOK\r\n"), "AT\r\n");
        EXPECT_EQ(mReset.answer("\r\n^DMRST\r\n"), "AT^DSRST\r");
        EXPECT_EQ(mControl.answer("\r\nOK\r\n"), "AT\r\n");
        EXPECT_EQ(mControl.answer("\r\nOK\r\n"), "AT^DPDBC=0,\"kxn40\"\r\n");
        ASSERT_TRUE(waitFor([&] { return !service.resetRunning(); }));
        if (reset == 1) {
            afterFirst = vmSizeKb();
            ASSERT_GT(afterFirst, 0);
        }
    }
    // Each reset thread's stack is 8 MiB of address space: three left behind would add 24 MiB (the 32-bit unit
    // has 3 GiB in all).
    EXPECT_LT(vmSizeKb() - afterFirst, 4 * 1024);
    service.joinResets();
}

TEST_F(RadioServiceTest, AChannelPortThatComesBackLateIsSetUpWhenItIsThere) {
    RadioService service(fast(), mRec.actions());
    start(service);
    mControl.send("\r\n^DEXCEPTINFO\r\n");
    EXPECT_EQ(mReset.answer("\r\nOK\r\n"), "AT\r\n");
    mControl.hangUp();  // the monitor has let the channel go: rvxd makes its ports anew after the reset
    EXPECT_EQ(mReset.answer("\r\n^DMRST\r\n"), "AT^DSRST\r");
    // Longer than the channel's own tries to open the port.
    std::this_thread::sleep_for(35s);
    mControl.open();
    EXPECT_EQ(mControl.answer("\r\nOK\r\n"), "AT\r\n");
    EXPECT_EQ(mControl.answer("\r\nOK\r\n"), "AT^DPDBC=0,\"kxn40\"\r\n");
    property_set("persist.cf.radio.flag", "0");
    property_set("radio.modem.syn.status", "9");
    mControl.send("\r\n^DSYSI: 1\r\n");
    EXPECT_TRUE(waitFor([] { return prop("radio.modem.syn.status") == "0"; }));
    service.joinResets();
}

TEST_F(RadioServiceTest, NoResetWhenTheModemResetIsSwitchedOff) {
    property_set("persist.sys.modem.reset", "0");
    RadioService service(fast(), mRec.actions());
    start(service);
    mControl.send("\r\n^DEXCEPTINFO\r\n");
    EXPECT_EQ(mReset.command(500ms), "");
    service.joinResets();
}

TEST_F(RadioServiceTest, AMatchingGeneralIdReappliesTheRadioIdsOnceAfterTheDelay) {
    Settings s = fast();
    property_set("persist.qv.general.device.id", (s.generalIds[1] + "FF").c_str());
    property_set("persist.cf.radio.flag", "1");
    property_set("radio.modem.syn.status", "9");
    RadioService service(s, mRec.actions());
    start(service);
    mControl.send("\r\n^DSYSI: 1\r\n");
    ASSERT_TRUE(waitFor([] { return prop("radio.modem.syn.status") == "0"; }));
    mControl.send("\r\n^DSYSI: 1\r\n");  // within the delay: no second timer
    EXPECT_EQ(mControl.answer("\r\n^DAOCNDI: \"0001A2B3C4D5\",1,0f\r\n\r\nOK\r\n"), "AT^DAOCNDI?\r\n");
    EXPECT_EQ(prop("persist.cf.radio.flag"), "1");
    EXPECT_EQ(mControl.answer("\r\n^DPDIL: \"00099F00AA01\"\r\n\r\nOK\r\n"), "AT^DPDIL?\r\n");
    EXPECT_EQ(mControl.answer("\r\n^DAPI: \"QWERTY\"\r\n\r\nOK\r\n"), "AT^DAPI?\r\n");
    EXPECT_EQ(mControl.answer("\r\nOK\r\n"), "AT^DPDIL=\"00099F00AA01\"\r\n");
    EXPECT_EQ(mControl.answer("\r\nOK\r\n"), "AT^DAPI=\"QWERTY\"\r\n");
    ASSERT_TRUE(waitFor([] { return prop("persist.cf.radio.flag") == "0"; }));
    EXPECT_EQ(mControl.command(700ms), "");  // the second report started nothing
}

TEST_F(RadioServiceTest, TheFlagFollowsTheGeneralIdAndTheDeviceType) {
    struct Case {
        const char* type;
        const char* generalId;
        const char* flagAfter;
    };
    Settings s = fast();
    const Case cases[] = {
        {"0", "0000000000", "0"},  // another unit's id: the flag is cleared
        {"9", "4B4C000002", "1"},  // no role: the flag stays
        {"0", "4B4C000002", "0"},  // the id of the other device type
    };
    RadioService service(s, mRec.actions());
    start(service);
    for (const Case& c : cases) {
        property_set("ril.qv.qvmodule.device.type", c.type);
        property_set("persist.qv.general.device.id", c.generalId);
        property_set("persist.cf.radio.flag", "1");
        property_set("radio.modem.syn.status", "9");
        mControl.send("\r\n^DSYSI: 0\r\n");
        ASSERT_TRUE(waitFor([] { return prop("radio.modem.syn.status") == "0"; }));
        EXPECT_EQ(prop("persist.cf.radio.flag"), c.flagAfter) << c.type << " " << c.generalId;
    }
    EXPECT_EQ(mControl.command(500ms), "");  // no timer ran
}

TEST_F(RadioServiceTest, AConfiguredUsbStateAtStartConfiguresRndis0) {
    mkdir("/sys/class", 0755);
    mkdir("/sys/class/android_usb", 0755);
    mkdir("/sys/class/android_usb/android0", 0755);
    ASSERT_EQ(common::replaceFile("/sys/class/android_usb/android0/state", std::string_view("CONFIGURED\n"), 0644), 0);
    RadioService service(fast(), mRec.actions());
    start(service);
    EXPECT_EQ(mRec.take().front(), "busybox ifconfig rndis0 192.168.253.1 up");
    unlink("/sys/class/android_usb/android0/state");
}

}  // namespace
