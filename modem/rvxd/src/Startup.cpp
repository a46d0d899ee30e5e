// Start-up of rvxd in its fixed order, the AT ports of the configuration, and the controlled exit.
#include "Startup.h"

#include <cutils/properties.h>
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Atiext.h"
#include "ComTable.h"
#include "Extensions.h"
#include "Log.h"
#include "Nvram.h"
#include "Telephony.h"
#include "common/Program.h"
#include "qv_pex_pub/process_notify.h"
#include "qv_pex_pub/pub_util.h"
#include "rvx/rvx_adapter.h"
#include "rvx/rvx_mdm.h"

namespace rvxd {

namespace {

constexpr int kPortTableSize = 60;
constexpr uint32_t kStartupTimeoutMs = 35000;

struct PortEntry {
    uint32_t comId = 0;
    char name[32] = {};
    int mux = 0;
};
std::array<PortEntry, kPortTableSize> gPorts;
std::atomic<int> qv_rvx_exit_flag{0};
int gSignalFd = -1;
constexpr const char* kPortsReadyProperty = "sys.rvxd.ready";

void usage(const char* program) {
    printf(
        "\nUsage: %s [OPTION]\n  -m <normal, fxt, sml, mini, lite> Set normal, fxt, sml, mini or lite mode,default "
        "is normal.\n  -d Set device used by AP to transfer data from or or Modem\n  -h                     Display "
        "this help and exit.\n\n",
        program);
}

/// SIGUSR2 and SIGPIPE are blocked in every thread and taken by the main thread from a signal descriptor,
/// with their sender: no handler runs in the middle of other code, and the exit work runs on the main
/// thread. Called before the first thread starts, so that all threads inherit the mask.
void installSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR2);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    gSignalFd = signalfd(-1, &set, SFD_CLOEXEC);
}

void tp_pty_close_all() {
    // All readers are told first, so that they end together rather than one wait after the other.
    for (const PortEntry& p : gPorts) {
        int slot = -1;
        if (p.comId != 0 && tp_atiext_get_com_index_by_com_id(p.comId, &slot) == 0) {
            atiext_com(slot).closing = true;
        }
    }
    for (PortEntry& p : gPorts) {
        if (p.comId != 0) {
            tp_atiext_close_com(p.comId);
            p = PortEntry{};
        }
    }
}

/// Waits for signals on the main thread and runs the controlled exit.
[[noreturn]] void signalLoop() {
    for (;;) {
        signalfd_siginfo info{};
        const ssize_t n = read(gSignalFd, &info, sizeof(info));
        if (n != static_cast<ssize_t>(sizeof(info))) {
            if (n < 0 && errno != EINTR) {
                pause();
            }
            continue;
        }
        const int signo = static_cast<int>(info.ssi_signo);
        const int sender = static_cast<int>(info.ssi_pid);
        RVX_LOG(TP_MOD_GEN, "rvxd receive signal %d\n", signo);
        RVX_LOG(TP_MOD_GEN, "sender pid %d, own pid %d\n", sender, getpid());
        if (qv_rvx_exit_flag != 0 || sender != getpid() || signo == SIGPIPE) {
            continue;
        }
        qv_rvx_exit_flag = 1;
        tp_pty_close_all();
        // What the modem changed in MA reaches its file before the process goes.
        tp_nvram_flush();
        RVX_LOG(TP_MOD_GEN, "rvxd exit\n");
        printf("rvxd exit\n");
        fflush(stdout);
        _exit(0);
    }
}

int startPhone(int phone, const tel_phone_cfg_st& cfg) {
    std::array<tel_acc_node, 9> nodes{};
    const int count = std::max(1, std::min<int>(cfg.acc_list_len, 9));
    for (int i = 0; i < count; ++i) {
        nodes[static_cast<size_t>(i)].value = cfg.acc_list[i];
        nodes[static_cast<size_t>(i)].next = i + 1 < count ? &nodes[static_cast<size_t>(i) + 1] : nullptr;
    }
    tel_init_req_st req{};
    req.head.phone_id = phone;
    req.acc_list = nodes.data();
    req.pri_flag = cfg.pri_flag;
    req.msg_post = nullptr;
    return tpm_phone_start(&req) > 0 ? 0 : -1;
}

int telephonyStart(int mode) {
    if (mode == RVX_MODE_MINI) {
        return 0;
    }
    if (mode == RVX_MODE_LITE) {
        tel_phone_cfg_st cfg{};
        cfg.acc_list_len = 2;
        cfg.acc_list[0] = 2;
        return startPhone(0, cfg);
    }
    for (int phone = 0; phone < 2; ++phone) {
        tel_phone_cfg_st cfg{};
        if (tp_gen_get_phone_cfg_info(&cfg, phone) != 0 || cfg.auto_power != 1) {
            continue;
        }
        if (startPhone(phone, cfg) != 0) {
            RVX_LOG(TP_MOD_GEN, "[GEN][FLOW]: tel_phone_nomal_mode_init phone%d cfg init failure!\n", phone);
            return -1;
        }
    }
    return 0;
}

void startupAtCommands() {
    char value[PROPERTY_VALUE_MAX] = {};
    char reply[256];
    auto send = [&](const char* cmd, int phone) {
        const int ret = tpm_send_at_sync(cmd, reply, sizeof(reply), kStartupTimeoutMs, phone);
        if (ret != 0) {
            RVX_LOG(TP_MOD_GEN, "[GEN][FLOW]: tp_misc_at_cmd_sync_send phone %d %.*s fail , ret:  %d\n", phone,
                    static_cast<int>(strlen(cmd) - 1), cmd, ret);
        }
    };
    if (property_get("ro.ril.modem.pb", value, "1") > 0 && value[0] == '0') {
        send("AT^DPBINIT=0\r", 0);
        send("AT^DPBINIT=0\r", 1);
    }
    send("AT^DMNSI=1\r", 0);
    send("AT^APOK\r", 0);
    if (property_get("persist.radio.qv.master.card", value, "10") > 0) {
        RVX_LOG(TP_MOD_GEN, "[GEN][FLOW]: master card %s\n", value);
        cfg_set_rvx_master_card(value[0] == '2' ? 1 : 0);
    }
}

void tp_pty_register_all() {
    const qv_rvx_cfg_st* cfg = cfg_get_rvx_pty_cfg();
    const int count = std::min(cfg->count, kPortTableSize);
    for (int i = 0; i < count; ++i) {
        const qv_rvx_cfg_entry& e = cfg->pty[i];
        if (e.name[0] == '\0') {
            RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: TTY name %d is empty.\n", i);
            continue;
        }
        bool ours = false;
        for (const PortEntry& p : gPorts) {
            ours = ours || (p.comId != 0 && strncmp(p.name, e.name, sizeof(p.name)) == 0);
        }
        if (ours) {
            continue;  // a port this process serves already stays as it is
        }
        if (access(e.name, F_OK) == 0 || faccessat(AT_FDCWD, e.name, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
            RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: TTY %s is already exist.\n", e.name);
            char scratch[80];
            if (pty_close_single_expand(scratch, e.name) != 0) {
                RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: delete_pts_mapping TTY %s is fail!!!\n", e.name);
            }
        }
        atiext_com_desc_st desc{};
        acm_register_nvram_configed_com(e.name, &desc);
        desc.read_len = 8092;
        const uint32_t comId = tp_atiext_register_com(&desc);
        if (comId == 0) {
            RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: pty register unsuccessfully.==>%d.\n", i);
            continue;
        }
        PortEntry& p = gPorts[static_cast<size_t>(i)];
        p.comId = comId;
        snprintf(p.name, sizeof(p.name), "%.30s", e.name);
        p.mux = e.mux;
        if (tp_atiext_open_com(comId, e.mux) == -1) {
            RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Open pty fail==>%d.\n", i);
        }
    }
}

}  // namespace

int rvx_spawn(const char* const argv[], bool reap) {
    std::vector<std::string> args;
    for (const char* const* a = argv; *a != nullptr; ++a) {
        args.emplace_back(*a);
    }
    common::SpawnOptions options;
    options.stdinNull = true;
    // A program that nobody waits for is started detached, so that it leaves no zombie behind.
    const int pid = reap ? common::startDetached(args, options) : common::startProgram(args, options);
    if (pid < 0) {
        RVX_ERR(TP_MOD_GEN, "[GEN][FLOW]: cannot start %s: %d\n", common::commandLine(args).c_str(), pid);
        return -1;
    }
    return reap ? 0 : pid;
}

int modeFromText(const char* text, int previous) {
    static constexpr std::pair<const char*, int> kModes[] = {{"normal", RVX_MODE_NORMAL},
                                                             {"fxt", RVX_MODE_FXT},
                                                             {"sml", RVX_MODE_SML},
                                                             {"mini", RVX_MODE_MINI},
                                                             {"lite", RVX_MODE_LITE}};
    for (const auto& [name, mode] : kModes) {
        if (strstr(text, name) != nullptr) {
            return mode;
        }
    }
    return previous;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    optind = 1;
    opterr = 0;
    int c;
    while ((c = getopt(argc, argv, "p:d:m:h:c:u:s")) != -1) {
        switch (c) {
            case 'p':
                snprintf(o.cfgFile, sizeof(o.cfgFile), "%.80s", optarg);
                break;
            case 'd':
                tp_man_comm_set_device(optarg);
                break;
            case 'm':
                o.mode = modeFromText(optarg, o.mode);
                break;
            case 's':
                cfg_set_rvx_socket_type(1);
                break;
            case 'c':
                cfg_set_rvx_socket_type(2);
                cfg_set_rvx_socket_client_num(static_cast<int>(strtol(optarg, nullptr, 10) & 0xFF));
                break;
            case 'u':
                snprintf(o.userLib, sizeof(o.userLib), "%.80s", optarg);
                break;
            default:
                o.usage = true;
                return o;
        }
    }
    return o;
}

int ril_k7r_init(int mode) {
    RVX_LOG(TP_MOD_GEN, "[GEN][API]: ril_k7r_init( init_mode=%d )\n", mode);
    cfg_set_rvx_mode(mode);
    at_modem_open();
    tp_comm_init(1);
    if (mode != RVX_MODE_LITE) {
        if (tp_nvram_init() != 0) {
            RVX_ERR(TP_MOD_GEN, "[GEN][FLOW]: NVRAM manager init failure!\n");
            return -1;
        }
        char value[PROPERTY_VALUE_MAX] = {};
        property_get("ro.build.mass.production", value, "true");
        tp_nvram_write_byte(NV_MASS_PRODUCTION, strcmp(value, "false") == 0 ? 1 : 2, NVRAM_INTERNAL_SELECT);
        tp_nvram_write_item(NV_FXT_FLAG, mode == RVX_MODE_FXT ? 1 : 0, NVRAM_INTERNAL_SELECT);
    }
    tp_nvram_write_byte(NV_USAT_SWITCH, 1, NVRAM_INTERNAL_SELECT);
    RVX_LOG(TP_MOD_GEN, "[GEN][FLOW]: tp_man_usat_switch_set switch_value:%d\n", 1);
    tp_nvram_write_byte(NV_ELOG_SWITCH, 0x60, NVRAM_INTERNAL_SELECT);
    RVX_LOG(TP_MOD_GEN, "[GEN][FLOW]: tp_man_elog_switch_set switch_value:0x%x\n", 0x60);
    at_modem_start();
    if (tp_mdm_init() != 0) {
        RVX_ERR(TP_MOD_GEN, "[GEN][FLOW]: MODEM manager init failure!\n");
        return -1;
    }
    RVX_LOG(TP_MOD_GEN, "[GEN][FLOW]: tp_atiext_init.\n");
    tp_atiext_init();
    if (telephonyStart(mode) != 0) {
        RVX_ERR(TP_MOD_GEN, "[GEN][FLOW]: telephony init failure!\n");
        return -1;
    }
    tp_atiext_acm_open_modem();
    plugin_user_init();
    startupAtCommands();
    send_process_notify(RVXD_RESTART);
    RVX_LOG(TP_MOD_GEN, "[GEN][FLOW]: Initialization ril k7r successful!\n");
    tp_socket_init_by_role();
    tp_pty_register_all();
    // The daemons on the AT ports wait for this: started before the ports exist they would only fail.
    property_set(kPortsReadyProperty, "1");
    return 0;
}

int rvxdMain(int argc, char** argv) {
    tp_os_log_init(0);
    const Options o = parseOptions(argc, argv);
    if (o.usage) {
        usage(argv[0]);
        return 0;
    }
    cfg_parse_init(o.cfgFile);
    if (o.userLib[0] != '\0') {
        ata_user_init(o.userLib);
    } else if (o.mode == RVX_MODE_LITE) {
        ata_user_init("/system/lib/libqvcell-user.so");
    }
    char version[50] = {};
    at_modem_get_version(version, sizeof(version));
    RVX_LOG(TP_MOD_GEN, "\n----RVXD ENTRY version: %s, init_mode: %d, cfg_file: %s----\n", version, o.mode, o.cfgFile);
    if (o.mode == RVX_MODE_SML) {
        const pid_t child = fork();
        if (child < 0) {
            printf("[RVXD]error to call fork() to create packets captue process, error:%d-%s \n", errno,
                   strerror(errno));
            return 0;
        }
        if (child == 0) {
            printf("[RVXD]call sun begin... ");
            execl("/system/etc/sml.sh", "/system/etc/sml.sh", static_cast<char*>(nullptr));
            printf("[RVXD]call sun end... ");
            _exit(0);
        }
        printf("[RVXD]wait sun to exit... ");
        int status = 0;
        waitpid(child, &status, 0);
        printf("[RVXD]sun exit success ");
    }
    if (cfg_do_nvram_copy() != 0) {
        printf("[rvxd]cfg_do_nvram_copy error!");
    }
    installSignals();
    pub_util_raise_process_priority();
    ril_k7r_init(o.mode);
    RVX_LOG(TP_MOD_GEN, "rvxd main thread begin to sleep\n");
    signalLoop();
}

}  // namespace rvxd
