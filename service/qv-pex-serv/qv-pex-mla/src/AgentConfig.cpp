#include "AgentConfig.h"

#include <android/log.h>
#include <arpa/inet.h>
#include <getopt.h>

#include <cstdio>
#include <cstdlib>

namespace qv_pex_mla {
namespace {

constexpr size_t kTextMax = 49;

constexpr const char* kUsage =
    "\nUsage: %s [OPTION]\n  -p <device name>       Set the device that communicate with PC for usb.\n  -m <device "
    "name>       Set the device that communicate with Modem for usb.\n  -a <device name>       Set the device that "
    "used to send AT for usb.\n  -k <device kind>       Set the device kind that communicate with PC.\n  -l <log "
    "type>       \t  Set the log's type for socket.\n  -t <ip type>       \t  Set the ip's type for socket.\n  -i "
    "<ip address>        Set the ip's address for socket.\n  -n <ip port>           Set the ip's port number for "
    "socket.\n  -h                     Display this help and exit.\n  -d <device name>       Set the device that "
    "communicate with Modem for socket.\n\n";

std::string text(const char* arg) {
    return std::string(arg).substr(0, kTextMax);
}

}  // namespace

#define AGENT_LOG(...) __android_log_print(ANDROID_LOG_DEBUG, tag, __VA_ARGS__)

ParseResult parseAgentOptions(int argc, char** argv, AgentConfig& config, const char* tag) {
    optind = 1;
    int option;
    while ((option = getopt(argc, argv, "k:p:m:a:l:t:i:n:d:h")) != -1) {
        switch (option) {
            case 'k':
                config.pcDevKind = static_cast<uint8_t>(atoi(optarg));
                AGENT_LOG("set pc-device-kind(%d).", config.pcDevKind);
                break;
            case 'p':
                config.devPc = text(optarg);
                AGENT_LOG("set pc-device-name(%s).", config.devPc.c_str());
                break;
            case 'm':
                config.devModem = text(optarg);
                AGENT_LOG("set modem-device-name(%s).", config.devModem.c_str());
                break;
            case 'a':
                config.devAt = text(optarg);
                AGENT_LOG("set modem-at-device-name(%s).", config.devAt.c_str());
                break;
            case 'l':
                config.pcLogType = static_cast<uint8_t>(atoi(optarg));
                AGENT_LOG("set log-type(%d).", config.pcLogType);
                break;
            case 't':
                config.ipType = static_cast<uint8_t>(atoi(optarg));
                AGENT_LOG("set ip-type(%d).", config.ipType);
                break;
            case 'i':
                config.ipAddr = text(optarg);
                AGENT_LOG("set ip-address(%s).", config.ipAddr.c_str());
                break;
            case 'n':
                config.ipPort = static_cast<uint32_t>(strtoul(optarg, nullptr, 10));
                AGENT_LOG("set ip-port-number(%d).", static_cast<int>(config.ipPort));
                break;
            case 'd':
                config.devModemBridge = text(optarg);
                AGENT_LOG("set modem-device-name(%s).", config.devModemBridge.c_str());
                break;
            default:
                printf(kUsage, argv[0]);
                return ParseResult::Usage;
        }
    }
    return ParseResult::Run;
}

void logAgentConfig(const AgentConfig& config, const char* tag) {
    AGENT_LOG("m_pc_dev_kind = %d", config.pcDevKind);
    AGENT_LOG("m_pc_log_type = %d", config.pcLogType);
    AGENT_LOG("m_ip_type = %d", config.ipType);
    AGENT_LOG("m_ip_addr = %s", config.ipAddr.c_str());
    AGENT_LOG("m_ip_port = %u", config.ipPort);
    AGENT_LOG("m_dev_pc_a = %s", config.devPc.c_str());
    AGENT_LOG("m_dev_modem_a = %s", config.devModem.c_str());
    AGENT_LOG("m_dev_at_a = %s", config.devAt.c_str());
    AGENT_LOG("m_dev_modem_bridge_a = %s", config.devModemBridge.c_str());
}

int checkAgentConfig(AgentConfig& config, const char* tag, const char* record) {
    if (config.pcDevKind == 1) {
        if (config.devPc.empty() || config.devModem.empty() || config.devAt.empty()) {
            AGENT_LOG("FILE-%s, LINE-%d, FUNC-%s(), error_code=%d, errno=%d", __FILE__, __LINE__, __func__, -101, 0);
            return -101;
        }
        return 0;
    }
    if (config.ipPort < 1024 || config.ipPort > 65535) {
        AGENT_LOG("%s.m_ip_port's value(%d) is not valid.[scope: (1024--65535)].", record,
                  static_cast<int>(config.ipPort));
        return -103;
    }
    if (config.pcLogType != 2) {
        return 0;
    }
    if (config.ipAddr.empty()) {
        AGENT_LOG("%s.m_ip_addr is null", record);
        return -102;
    }
    in_addr addr{};
    const int rtn = inet_pton(AF_INET, config.ipAddr.c_str(), &addr);
    AGENT_LOG("inet_addr convert, rtn:%d; ip:%s \n", rtn, config.ipAddr.c_str());
    if (rtn != 1) {
        AGENT_LOG("ip-address(%s) is invalid\n", config.ipAddr.c_str());
        return -103;
    }
    config.convertedAddr = addr.s_addr;
    return 0;
}

}  // namespace qv_pex_mla
