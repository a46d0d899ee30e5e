#include "DataInterface.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cinttypes>

#include "MlaLog.h"
#include "ResponseTokenizer.h"
#include "common/Program.h"

namespace qv_pex_mla {
namespace {

constexpr std::string_view kActivation = "^DPPPI:";
constexpr std::string_view kDeactivation = "PDN DEACT ";
constexpr size_t kIpv4Max = 27;
constexpr size_t kIpv6Max = 63;

using Argv = std::vector<std::string>;

constexpr const char* kIp = "/system/bin/ip";
constexpr const char* kIptables = "/system/bin/iptables";

/// The forwarding rules between kxn40 and rndis0, appended on the way up and deleted on the way down.
const std::vector<Argv> kForwardRules = {
    {"-i", "kxn40", "-o", "rndis0", "-m", "state", "--state", "ESTABLISHED,RELATED", "-g", "natctrl_tether_counters"},
    {"-i", "rndis0", "-o", "kxn40", "-m", "state", "--state", "INVALID", "-j", "DROP"},
    {"-i", "rndis0", "-o", "kxn40", "-g", "natctrl_tether_counters"},
};

void addForwardRules(std::vector<Argv>& commands, const char* verb) {
    for (const Argv& rule : kForwardRules) {
        Argv argv = {kIptables, verb, "natctrl_FORWARD"};
        argv.insert(argv.end(), rule.begin(), rule.end());
        commands.push_back(std::move(argv));
    }
}

std::vector<Argv> upCommands() {
    std::vector<Argv> commands = {
        {"ip", "link", "set", "kxn40", "up"},
        {"ip", "route", "add", "default", "dev", "kxn40"},
        {kIp, "route", "flush", "cache"},
        {kIptables, "-t", "nat", "-A", "natctrl_nat_POSTROUTING", "-o", "kxn40", "-j", "MASQUERADE"},
    };
    addForwardRules(commands, "-A");
    // The chain's final DROP moves behind the new rules.
    commands.push_back({kIptables, "-D", "natctrl_FORWARD", "-j", "DROP"});
    commands.push_back({kIptables, "-A", "natctrl_FORWARD", "-j", "DROP"});
    return commands;
}

std::vector<Argv> downCommands() {
    std::vector<Argv> commands = {{"ip", "addr", "flush", "dev", "kxn40"}};
    addForwardRules(commands, "-D");
    const std::vector<Argv> rest = {
        {kIp, "route", "flush", "cache"},
        {kIptables, "-F", "natctrl_FORWARD"},
        {kIptables, "-A", "natctrl_FORWARD", "-j", "DROP"},
        {kIptables, "-t", "nat", "-F", "natctrl_nat_POSTROUTING"},
        {kIp, "rule", "flush"},
        {kIp, "-6", "rule", "flush"},
        {kIp, "rule", "add", "from", "all", "lookup", "default", "prio", "32767"},
        {kIp, "rule", "add", "from", "all", "lookup", "main", "prio", "32766"},
        {kIp, "-6", "rule", "add", "from", "all", "lookup", "default", "prio", "32767"},
        {kIp, "-6", "rule", "add", "from", "all", "lookup", "main", "prio", "32766"},
        {kIp, "route", "flush", "cache"},
    };
    commands.insert(commands.end(), rest.begin(), rest.end());
    return commands;
}

const std::vector<Argv> kUpCommands = upCommands();
const std::vector<Argv> kDownCommands = downCommands();

/// The report's line: from its key to the end of the line or of the block.
std::string_view reportLine(std::string_view block, size_t at) {
    std::string_view line = block.substr(at);
    const size_t end = line.find_first_of("\r\n");
    return end == std::string_view::npos ? line : line.substr(0, end);
}

int printable(size_t n) {
    return static_cast<int>(n);
}

}  // namespace

CommandRunner systemRunner() {
    return [](const Argv& argv) {
        common::SpawnOptions options;
        options.stdinNull = true;
        return common::runProgram(argv, options);
    };
}

std::optional<std::string> ipv6FromDotted(std::string_view dotted) {
    std::array<unsigned char, 16> bytes{};
    size_t count = 0;
    while (count < bytes.size()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(dotted.data(), dotted.data() + dotted.size(), value);
        if (ec != std::errc{} || value > 255) {
            return std::nullopt;
        }
        bytes[count++] = static_cast<unsigned char>(value);
        dotted.remove_prefix(static_cast<size_t>(end - dotted.data()));
        if (count < bytes.size()) {
            if (dotted.empty() || dotted.front() != '.') {
                return std::nullopt;
            }
            dotted.remove_prefix(1);
        }
    }
    if (!dotted.empty()) {
        return std::nullopt;
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET6, bytes.data(), text, sizeof text) == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}

void DataInterface::onModemBlock(std::string_view block) {
    const size_t activation = block.find(kActivation);
    const size_t deactivation = block.find(kDeactivation);
    if (activation == std::string_view::npos && deactivation == std::string_view::npos) {
        return;
    }
    std::lock_guard lock(mLock);
    if (activation != std::string_view::npos) {
        MLA_LOG("DPPPI begin modem_2_pc_buf_ptr=%.*s", printable(block.size()), block.data());
        onActivation(reportLine(block, activation));
        MLA_LOG("DPPPI end modem_2_pc_buf_ptr=%.*s", printable(block.size()), block.data());
    }
    if (deactivation != std::string_view::npos) {
        onDeactivation(reportLine(block, deactivation).substr(kDeactivation.size()));
    }
}

void DataInterface::onActivation(std::string_view line) {
    MLA_LOG("DPPPI begin tempstr=%.*s", printable(line.size()), line.data());
    ResponseTokenizer tok(line);
    const bool started = tok.start();
    const auto cid = started ? tok.nextInt() : std::nullopt;
    MLA_LOG("2active_cid= %d,err=%d", cid.value_or(0), cid ? 0 : -1);
    if (!cid || (mActiveCid != 0 && *cid != mActiveCid)) {
        return;
    }
    const std::string_view address = tok.nextText().value_or("");
    int colons = 0;
    int dots = 0;
    for (const char c : address) {
        if (c == ':' && colons <= 15) {
            ++colons;
        } else if (c == '.' && dots <= 31) {
            ++dots;
        }
    }
    MLA_LOG("2222colon_separator_num=%d,dot_separator_num=%d", colons, dots);

    const bool ipv6 = colons >= 1 || dots == 15;
    const bool ipv4 = colons == 0 && dots == 3;
    if (ipv6 || ipv4) {
        // The gateway and DNS fields are only logged: the interface needs nothing but its address.
        const auto text = [](const std::optional<std::string_view>& field) { return std::string(field.value_or("")); };
        const auto gw = tok.nextText();
        if (!gw) {
            MLA_LOG("222 parse gw_addr occurs error:%d", -1);
        }
        const auto dns1 = tok.nextText();
        if (!dns1) {
            MLA_LOG("444 parse dns1 occurs error:%d", -1);
        }
        const auto dns2 = tok.nextText();
        if (!dns2) {
            MLA_LOG("555 dns2 err=%s", "missing");
        }
        if (ipv6) {
            MLA_LOG("6666gw_addr_ipv6 = %s", text(gw).c_str());
            MLA_LOG("777dns1_ipv6 = %s", text(dns1).c_str());
            MLA_LOG("8888 dns2_ipv6 = %s", text(dns2).c_str());
        } else {
            MLA_LOG("111 gw_addr = %s", text(gw).c_str());
            MLA_LOG("333 dns1 = %s", text(dns1).c_str());
            MLA_LOG("555 dns2 = %s", text(dns2).c_str());
        }
    }
    if (ipv6) {
        mIpv6 = std::string(address.substr(0, kIpv6Max));
        if (!mIpv6.empty()) {
            // ip accepts only the colon form; the modem may report the dotted one.
            const auto colonForm = colons == 0 ? ipv6FromDotted(mIpv6) : std::optional<std::string>(mIpv6);
            if (colonForm) {
                assignAddress(*colonForm, "64");
            } else {
                MLA_LOG("sys_cmd err=%s", "unusable IPv6 address");
            }
        }
    } else if (ipv4) {
        mIpv4 = std::string(address.substr(0, kIpv4Max));
        if (!mIpv4.empty()) {
            assignAddress(mIpv4, "32");
        }
    }
    upLocked(*cid);
}

void DataInterface::assignAddress(const std::string& address, const char* prefix) {
    const std::vector<Argv> commands = {{"ip", "addr", "flush", "dev", "kxn40"},
                                        {"ip", "addr", "add", address + "/" + prefix, "dev", "kxn40"}};
    for (const Argv& argv : commands) {
        const std::string line = common::commandLine(argv);
        MLA_LOG("sys_cmd=%s", line.c_str());
        if (mRun(argv) != 0) {
            MLA_LOG("sys_cmd err=%s", line.c_str());
        }
    }
}

void DataInterface::onDeactivation(std::string_view rest) {
    ResponseTokenizer tok(rest);
    const auto cid = tok.nextInt();
    MLA_LOG("tmp_cid=%d,active_cid=%d", cid.value_or(0), mActiveCid);
    if (cid && *cid == mActiveCid) {
        downLocked();
    }
}

void DataInterface::up(int cid) {
    std::lock_guard lock(mLock);
    upLocked(cid);
}

void DataInterface::down() {
    std::lock_guard lock(mLock);
    downLocked();
}

int DataInterface::activeCid() const {
    std::lock_guard lock(mLock);
    return mActiveCid;
}

void DataInterface::upLocked(int cid) {
    MLA_LOG("upnetworkcard set kxn40 up = %s,cid=%d", common::commandLine(kUpCommands.front()).c_str(), cid);
    runSequence(kUpCommands, "upnetworkcard");
    mActiveCid = cid;
}

void DataInterface::downLocked() {
    mIpv4.clear();
    mIpv6.clear();
    mActiveCid = 0;
    runSequence(kDownCommands, "downnetworkcard");
}

void DataInterface::runSequence(const std::vector<Argv>& commands, const char* who) {
    // No rollback: each step is independent of the last one's success, as the rules tables expect.
    for (const Argv& argv : commands) {
        const std::string line = common::commandLine(argv);
        MLA_LOG("%s sys_cmd=%s", who, line.c_str());
        if (mRun(argv) != 0) {
            MLA_LOG("%s sys_cmd err=%s", who, line.c_str());
        }
    }
}

}  // namespace qv_pex_mla
