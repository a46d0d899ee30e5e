#include "DataInterface.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ResponseTokenizer.h"
#include "common/Program.h"

namespace qv_pex_mla {
namespace {

using Argv = std::vector<std::string>;

/// Records the commands instead of running them.
struct Recorder {
    std::vector<std::string> lines;
    CommandRunner runner() {
        return [this](const Argv& argv) {
            lines.push_back(common::commandLine(argv));
            return 0;
        };
    }
    bool ran(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    std::vector<std::string> addresses() const {
        std::vector<std::string> out;
        for (const auto& l : lines) {
            if (l.rfind("ip addr add ", 0) == 0) {
                out.push_back(l);
            }
        }
        return out;
    }
};

TEST(ResponseTokenizer, ReadsQuotedAndBareFieldsAndRefusesNonNumbers) {
    ResponseTokenizer tok(R"(^DPPPI: 3 , "a,b" ,x,)");
    ASSERT_TRUE(tok.start());
    EXPECT_EQ(tok.nextInt(), 3);
    EXPECT_EQ(tok.nextText(), "a,b");
    EXPECT_FALSE(tok.nextInt());  // "x" holds no digits
    EXPECT_EQ(tok.nextText(), "");
    EXPECT_FALSE(tok.nextText());

    ResponseTokenizer noColon("DPPPI 1");
    EXPECT_FALSE(noColon.start());
    EXPECT_FALSE(noColon.nextText());
    ResponseTokenizer openQuote(R"(:1,"10.0.0.5)");
    ASSERT_TRUE(openQuote.start());
    EXPECT_EQ(openQuote.nextInt(), 1);
    EXPECT_FALSE(openQuote.nextText());
}

TEST(DataInterface, AddressFormsGiveTheirPrefixOrNoAddress) {
    struct Case {
        const char* report;
        const char* address;  // the ip addr add line, or null for none
    };
    const Case cases[] = {
        {"\r\n^DPPPI:1,\"10.0.0.5\",\"10.0.0.1\",\"8.8.8.8\",\"8.8.4.4\"\r\n", "ip addr add 10.0.0.5/32 dev kxn40"},
        {"^DPPPI:1,10.0.0.6,10.0.0.1\r\n", "ip addr add 10.0.0.6/32 dev kxn40"},
        {"^DPPPI:1,\"2001:db8::5\",\"\",\"\",\"\"\r\n", "ip addr add 2001:db8::5/64 dev kxn40"},
        // The dotted form of an IPv6 address reaches ip in colon form, which is all ip accepts.
        {"^DPPPI:1,\"32.1.13.184.0.0.0.0.0.0.0.0.0.0.0.5\"\r\n", "ip addr add 2001:db8::5/64 dev kxn40"},
        {"^DPPPI:1,\"32.1.13.184.0.0.0.0.0.0.0.0.0.0.0.256\"\r\n", nullptr},
        {"^DPPPI:1,\"10.0.5\"\r\n", nullptr},
        {"^DPPPI:1\r\n", nullptr},
        // Text after the report's line is no part of its fields.
        {"^DPPPI:1,10.0.0.7\r\nOK\r\n", "ip addr add 10.0.0.7/32 dev kxn40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        Recorder rec;
        DataInterface net(rec.runner());
        net.onModemBlock(c.report);
        if (c.address) {
            EXPECT_EQ(rec.addresses(), std::vector<std::string>{c.address});
            EXPECT_TRUE(rec.ran("ip addr flush dev kxn40"));
        } else {
            EXPECT_TRUE(rec.addresses().empty());
            EXPECT_FALSE(rec.ran("ip addr flush dev kxn40"));
        }
        // Every readable report brings the interface up, address or not.
        EXPECT_TRUE(rec.ran("ip link set kxn40 up"));
        EXPECT_EQ(rec.lines.back(), "/system/bin/iptables -A natctrl_FORWARD -j DROP");
        EXPECT_EQ(net.activeCid(), 1);
    }
}

TEST(DataInterface, ReportsOfAnotherContextChangeNothingWhileOneIsActive) {
    Recorder rec;
    DataInterface net(rec.runner());
    net.onModemBlock("^DPPPI:2,\"10.0.0.5\"\r\n");
    ASSERT_EQ(net.activeCid(), 2);
    rec.lines.clear();

    net.onModemBlock("^DPPPI:3,\"10.0.0.6\"\r\n");
    net.onModemBlock("PDN DEACT 3\r\n");
    net.onModemBlock("PDN DEACT x\r\n");
    net.onModemBlock("^DPPPI:x,\"10.0.0.6\"\r\n");
    EXPECT_TRUE(rec.lines.empty());
    EXPECT_EQ(net.activeCid(), 2);

    net.onModemBlock("^DPPPI:2,\"10.0.0.8\"\r\n");  // the active context's new address
    EXPECT_EQ(rec.addresses(), std::vector<std::string>{"ip addr add 10.0.0.8/32 dev kxn40"});
    rec.lines.clear();
    net.onModemBlock("\r\nPDN DEACT 2\r\n");
    EXPECT_EQ(net.activeCid(), 0);
    ASSERT_FALSE(rec.lines.empty());
    EXPECT_EQ(rec.lines.front(), "ip addr flush dev kxn40");
    EXPECT_EQ(rec.lines.back(), "/system/bin/ip route flush cache");
}

TEST(DataInterface, UnterminatedFullBlockIsReadOnlyToItsLength) {
    // A block the size of the agent's buffer, with no terminator after it: ASan sees any read past its end.
    const std::string head = "^DPPPI:1,\"10.0.0.5";
    std::vector<char> block(8192, '5');
    std::copy(head.begin(), head.end(), block.begin());
    Recorder rec;
    DataInterface net(rec.runner());
    net.onModemBlock(std::string_view(block.data(), block.size()));
    // The context id was read, the unclosed address was not: the interface comes up without one.
    EXPECT_TRUE(rec.addresses().empty());
    EXPECT_EQ(net.activeCid(), 1);
}

// --- With the system's own tools, inside the board's network namespace ---

std::string output(const Argv& argv) {
    common::SpawnOptions options;
    options.stdoutPath = "/tmp/data-interface-test.out";
    options.stderrToStdout = true;
    options.stdinNull = true;
    EXPECT_EQ(common::runProgram(argv, options), 0) << common::commandLine(argv);
    std::ifstream in(options.stdoutPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void run(const Argv& argv) {
    output(argv);
}

class DataInterfaceSystem : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* name : {"kxn40", "rndis0"}) {
            run({"ip", "link", "add", name, "type", "veth", "peer", "name", std::string(name) + "-p"});
        }
        const std::string ipt = "/system/bin/iptables";
        run({ipt, "-N", "natctrl_FORWARD"});
        run({ipt, "-N", "natctrl_tether_counters"});
        run({ipt, "-A", "natctrl_FORWARD", "-j", "DROP"});
        run({ipt, "-t", "nat", "-N", "natctrl_nat_POSTROUTING"});
    }
    static std::string forward() { return output({"/system/bin/iptables", "-S", "natctrl_FORWARD"}); }
    static std::string nat() { return output({"/system/bin/iptables", "-t", "nat", "-S", "natctrl_nat_POSTROUTING"}); }
    static std::string addresses() { return output({"ip", "addr", "show", "dev", "kxn40"}); }
};

TEST_F(DataInterfaceSystem, ActivationThenDeactivationLeavesTheDefaults) {
    const std::string defaultRules = output({"ip", "rule", "show"});
    DataInterface net;
    net.onModemBlock("\r\n^DPPPI:1,\"10.0.0.5\",\"10.0.0.1\",\"8.8.8.8\",\"8.8.4.4\"\r\n");
    EXPECT_NE(addresses().find("inet 10.0.0.5/32"), std::string::npos) << addresses();
    EXPECT_NE(output({"ip", "link", "show", "kxn40"}).find(",UP"), std::string::npos);
    EXPECT_NE(output({"ip", "route", "show"}).find("default dev kxn40"), std::string::npos);
    EXPECT_EQ(forward(),
              "-N natctrl_FORWARD\n"
              "-A natctrl_FORWARD -i kxn40 -o rndis0 -m state --state RELATED,ESTABLISHED -g natctrl_tether_counters\n"
              "-A natctrl_FORWARD -i rndis0 -o kxn40 -m state --state INVALID -j DROP\n"
              "-A natctrl_FORWARD -i rndis0 -o kxn40 -g natctrl_tether_counters\n"
              "-A natctrl_FORWARD -j DROP\n");
    EXPECT_EQ(nat(), "-N natctrl_nat_POSTROUTING\n-A natctrl_nat_POSTROUTING -o kxn40 -j MASQUERADE\n");

    net.onModemBlock("PDN DEACT 1\r\n");
    EXPECT_EQ(addresses().find("inet "), std::string::npos) << addresses();
    EXPECT_EQ(forward(), "-N natctrl_FORWARD\n-A natctrl_FORWARD -j DROP\n");
    EXPECT_EQ(nat(), "-N natctrl_nat_POSTROUTING\n");
    EXPECT_EQ(output({"ip", "rule", "show"}), defaultRules);
    EXPECT_EQ(net.activeCid(), 0);
}

TEST_F(DataInterfaceSystem, DottedIpv6AddressIsAssignedInColonForm) {
    DataInterface net;
    net.onModemBlock("^DPPPI:4,\"32.1.13.184.0.0.0.0.0.0.0.0.0.0.0.5\",\"\",\"\",\"\"\r\n");
    EXPECT_NE(addresses().find("inet6 2001:db8::5/64"), std::string::npos) << addresses();
    net.down();
    EXPECT_EQ(addresses().find("2001:db8::5"), std::string::npos) << addresses();
}

}  // namespace
}  // namespace qv_pex_mla
