#include "LmcMain.h"

#include <cutils/properties.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>

#include "LmcLog.h"
#include "LogClient.h"
#include "common/UniqueFd.h"
#include "qv_pex_pub/elog_switch.h"
#include "qvradio/radioctrl.h"

namespace qv_pex_lmc {
namespace {

constexpr const char* kVersion = "1.0.0";
constexpr const char* kAtPort = "/dev/TTYRVX20";
constexpr int kRoleWaits = 60;

}  // namespace

int lmcMain(int argc, char** argv) {
    LMC_LOG("qv-pex-lmc start, version: %s", kVersion);
    LMC_LOG("PID of qv-pex-lmc: %d. argv2:%s.", static_cast<int>(getpid()), argc > 2 ? argv[2] : "");
    // The ending signals are taken by the main thread alone (every thread inherits the mask), so that the
    // shutdown runs as ordinary code. A PC or peer that goes away must not end the client through SIGPIPE.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int s : {SIGINT, SIGTERM, SIGQUIT, SIGUSR2}) {
        sigaddset(&signals, s);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    ClientConfig config;
    config.agent.ipType = 2;
    char role[PROPERTY_VALUE_MAX] = {};
    property_get("ril.qv.qvmodule.device.type", role, "9");
    for (int i = 0; i < kRoleWaits && role[0] == '9'; ++i) {
        LMC_LOG("radiotrl at not inited, wait 1 sec, i=[%d].\n", i);
        if (!waitOrSignal(signals, 1000)) {
            return 0;
        }
        property_get("ril.qv.qvmodule.device.type", role, "9");
    }
    config.deviceType = role[0] - '0';
    LMC_LOG("lmc_config_st.m_device_type=[%d].\n", config.deviceType);
    setRemoteAddresses(config);

    // The port may be slow to come (rvxd makes it): the channel's tries end on a stop, which the signals
    // pending on this descriptor are.
    common::UniqueFd stop(signalfd(-1, &signals, SFD_CLOEXEC));
    if (radioctrl_setup(kAtPort, nullptr, stop.get()) != 0) {
        if (waitOrSignal(signals, 0)) {
            LMC_LOG("open tty20 fail, lmc exit");
        } else {
            LMC_LOG("exit(): FILE: %s, LINE: %d \n", __FILE__, __LINE__);
        }
        return 0;
    }
    stop.reset();

    LMC_LOG("readElogCfg 222 start");
    int elog = 0;
    if (access(kElogCfgPath, F_OK) == 0) {
        elog = pub_read_elog_switch();
        LMC_LOG("readElogCfg 222 elog_switch:%d.", elog);
        if (elog == 1 && property_set("ril.qv.elog.state", "1") == 0) {
            LMC_LOG("property_set:ril.qv.elog.state 1");
        }
    }

    if (qv_pex_mla::parseAgentOptions(argc, argv, config.agent, "qv-pex-lmc") == qv_pex_mla::ParseResult::Usage) {
        LMC_LOG("parse_parameter return 0.");
        at_deinit();
        return 0;
    }
    qv_pex_mla::logAgentConfig(config.agent, "qv-pex-lmc");
    if (qv_pex_mla::checkAgentConfig(config.agent, "qv-pex-lmc", "lmc_config_st") == 0) {
        if (config.agent.pcDevKind == 1) {
            LogClient client(config, signals);
            client.commands().setElogState(elog == 1 ? 1 : 0);
            if (client.run() == 0) {
                LMC_LOG("lmc exit.");
            }
        } else {
            LMC_LOG("lmc  m_pc_dev_kind err=%d.", config.agent.pcDevKind);
            LMC_LOG("lmc exit.");
        }
    }
    at_deinit();
    LMC_LOG("exit(): FILE: %s, LINE: %d \n", __FILE__, __LINE__);
    return 0;
}

}  // namespace qv_pex_lmc
