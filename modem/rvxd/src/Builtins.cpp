// The AT commands that rvxd answers itself: the terminal settings, the channel's reports and phone, the
// factory settings, the modem dump and reset, and three commands it only watches on their way.
#include <cutils/properties.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "Atiext.h"
#include "Extensions.h"
#include "Log.h"
#include "Nvram.h"
#include "Telephony.h"
#include "Terminal.h"
#include "common/Program.h"
#include "qv_pex_pub/pub_util.h"
#include "rvx/at_param.h"
#include "rvx/rvx_adapter.h"

namespace rvxd {

namespace {

using namespace std::chrono_literals;

constexpr const char* kOk = "\r\nOK\r\n";
constexpr const char* kDumpFinish = "persist.marivold.dump.finish";
constexpr const char* kDumpTool = "/system/bin/qv-dump";
constexpr const char* kDumpPidFile = "/data/qv-dump.pid";
constexpr int kRvxModeLite = 1;

int errorReply(std::string& rsp) {
    sc_atiext_cme_error(rsp, 100);
    return -1;
}

bool propertyStartsWith(const char* key, const char* def, char c) {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(key, value, def);
    return value[0] == c;
}

/// The channel whose command is running on the caller's COM thread; 0 when there is none.
uint8_t currentChannel() {
    uint8_t id = 0;
    if (dt_amux_get_current_channel_id(&id) != 0 || id < 1 || id > kChannelCount) {
        return 0;
    }
    return id;
}

int currentPhone(uint8_t channel) {
    int phone = 0;
    tp_atiext_get_current_phone_id(channel, &phone);
    return phone;
}

/// Exactly one parameter, read as an unsigned 32-bit number.
bool oneUnsigned(const char* param, uint32_t& value) {
    uint8_t count = 0;
    sc_atiext_parse_param_number(param, &count);
    const char* cursor = param;
    return count == 1 && sc_atiext_parse(&cursor, "L", &value) == 0;
}

/// Exactly one non-empty parameter, read as a signed decimal number.
bool oneInt(const char* param, int32_t& value) {
    uint8_t count = 0;
    sc_atiext_parse_param_number(param, &count);
    return count == 1 && param[0] != ',' && sc_atiext_parse_int(param, &value) == 0;
}

// ---- AT^DLKS ----
int dlksSet(std::string& rsp, const char* param) {
    const uint8_t ch = currentChannel();
    uint32_t v = 0;
    if (ch == 0 || !oneUnsigned(param, v) || v > 1) {
        return errorReply(rsp);
    }
    tp_atiext_set_urc_flag(ch, static_cast<int>(v));
    return return_specified_string(rsp, kOk);
}
int dlksRead(std::string& rsp, const char*) {
    const uint8_t ch = currentChannel();
    int flag = 0;
    if (ch == 0 || tp_atiext_get_urc_flag(ch, &flag) != 0) {
        return errorReply(rsp);
    }
    char text[64];
    snprintf(text, sizeof(text), "%s%s%ld%s%s", "\r\n", "^DLKS: ", static_cast<long>(flag), "\r\n", kOk);
    return return_specified_string(rsp, text);
}
int dlksTest(std::string& rsp, const char*) {
    return return_specified_string(rsp, "\r\n^DLKS: (0,1)\r\n\r\nOK\r\n");
}

// ---- AT^DMPCHN ----
int dmpchnSet(std::string& rsp, const char* param) {
    const uint8_t ch = currentChannel();
    uint8_t count = 0;
    sc_atiext_parse_param_number(param, &count);
    uint32_t phone = 0;
    const char* cursor = param;
    if (ch == 0 || count != 1 || sc_atiext_parse(&cursor, "L", &phone) != 0) {
        RVX_LOG(TP_MOD_ATIEXT,
                "[ATIEXT][FLOW]: sc_atiext_dmpchn_set sc_atiext_parse_param_number error "
                "para_nums(%d)!\n",
                count);
        return errorReply(rsp);
    }
    // The phone id is judged whole: 256 is no phone 0.
    if (phone > 1) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: sc_atiext_dmpchn_set=> phone_id error(phone_id:%u ue_phones:%d)!\n",
                phone, 2);
        return errorReply(rsp);
    }
    tpm_tel_ati_chl_close(currentPhone(ch), ch);
    tp_atiext_set_phone_id(ch, static_cast<int>(phone));
    return return_specified_string(rsp, kOk);
}
int dmpchnRead(std::string& rsp, const char*) {
    const uint8_t ch = currentChannel();
    if (ch == 0) {
        return errorReply(rsp);
    }
    char text[64];
    snprintf(text, sizeof(text), "\r\n^DMPCHN: %d\r\n\r\nOK\r\n", currentPhone(ch));
    return return_specified_string(rsp, text);
}
int dmpchnTest(std::string& rsp, const char*) {
    return return_specified_string(rsp, "\r\n^DMPCHN: (0,1)\r\n\r\nOK\r\n");
}

// ---- ATS4, ATS5 ----
int registerSet(std::atomic<int>& reg, std::string& rsp, const char* param) {
    int32_t v = 0;
    if (param[0] == '\r' || !oneInt(param, v) || v < 0 || v > 127) {
        return errorReply(rsp);
    }
    reg = v;
    return return_specified_string(rsp, kOk);
}
int registerRead(const std::atomic<int>& reg, std::string& rsp) {
    char text[32];
    snprintf(text, sizeof(text), "%s%03d%s", "\r\n", reg.load(), "\r\n\r\nOK\r\n");
    return return_specified_string(rsp, text);
}
int s4Set(std::string& rsp, const char* param) {
    return registerSet(terminal().s4, rsp, param);
}
int s4Read(std::string& rsp, const char*) {
    return registerRead(terminal().s4, rsp);
}
int s5Set(std::string& rsp, const char* param) {
    return registerSet(terminal().s5, rsp, param);
}
int s5Read(std::string& rsp, const char*) {
    return registerRead(terminal().s5, rsp);
}
int okTest(std::string& rsp, const char*) {
    return return_specified_string(rsp, kOk);
}

// ---- ATE, ATV ----
int eSet(std::string& rsp, const char* param) {
    if (param[0] == '\r') {
        if (cfg_get_rvx_mode() == kRvxModeLite) {
            terminal().echo = 1;
            return return_specified_string(rsp, kOk);
        }
        uint32_t shell = 0;
        if (tp_nvram_read_item(NV_SHELL_MODE, &shell, NVRAM_INTERNAL_SELECT) != 0) {
            RVX_LOG(TP_MOD_ATIEXT,
                    "[ATIEXT][FLOW]: tp_nvram_read_data return error,set at shell mode to be default "
                    "mode.\n");
            return errorReply(rsp);
        }
        terminal().echo = shell == 2 ? 1 : 0;  // 1 and 3 switch echo off, and any other value counts as 1
        return return_specified_string(rsp, kOk);
    }
    int32_t v = 0;
    if (sc_atiext_parse_int(param, &v) != 0 || (v != 0 && v != 1)) {
        return errorReply(rsp);
    }
    terminal().echo = v;
    return return_specified_string(rsp, kOk);
}
int flagRead(const std::atomic<int>& flag, std::string& rsp) {
    char text[32];
    snprintf(text, sizeof(text), "%s%d%s", "\r\n", flag.load(), "\r\n\r\nOK\r\n");
    return return_specified_string(rsp, text);
}
int eRead(std::string& rsp, const char*) {
    return flagRead(terminal().echo, rsp);
}
int eTest(std::string& rsp, const char*) {
    return return_specified_string(rsp, "\r\nE: (0-1)\r\n\r\nOK\r\n");
}
int vSet(std::string& rsp, const char* param) {
    if (param[0] == '\r') {
        terminal().verbose = 1;
        return return_specified_string(rsp, kOk);
    }
    int32_t v = 0;
    if (sc_atiext_parse_int(param, &v) != 0 || (v != 0 && v != 1)) {
        return errorReply(rsp);
    }
    terminal().verbose = v;
    return return_specified_string(rsp, kOk);
}
int vRead(std::string& rsp, const char*) {
    return flagRead(terminal().verbose, rsp);
}
int vTest(std::string& rsp, const char*) {
    return return_specified_string(rsp, "\r\nV: (0-1)\r\n\r\nOK\r\n");
}

// ---- AT&F ----
int fSet(std::string& rsp, const char* param) {
    if (param[0] != '\r' && strcmp(param, "0\r") != 0) {
        return errorReply(rsp);
    }
    terminal().reset();
    const uint8_t ch = currentChannel();
    char reply[1024] = {};
    const int sent = tpm_tel_ati_sync_cmd_send(currentPhone(ch), "AT&F0\r", 6, 110000, reply, sizeof(reply));
    // A modem that could not be asked has not restored its factory settings either.
    if (sent <= 0 || reply[0] == '\0') {
        return errorReply(rsp);
    }
    return return_specified_string(rsp, reply);
}
int errorRead(std::string& rsp, const char*) {
    return errorReply(rsp);
}

// ---- AT+CMEE ----
int cmeeSet(std::string& rsp, const char* param) {
    uint8_t count = 0;
    sc_atiext_parse_param_number(param, &count);
    int32_t v = 0;
    if (count >= 2) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: sc_atiext_cmee_set: parameter nums check  failed!\n");
        return errorReply(rsp);
    }
    if (count == 1 && (sc_atiext_parse_int(param, &v) != 0 || v < 0 || v > 2)) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: sc_atiext_cmee_set: parameter value check failure!\n");
        return errorReply(rsp);
    }
    char cmd[32];
    snprintf(cmd, sizeof(cmd), "AT+CMEE=%d\r", v);
    char reply[256];
    tpm_send_at_sync(cmd, reply, sizeof(reply), 35000, currentPhone(currentChannel()));
    terminal().cmee = v;
    return return_specified_string(rsp, kOk);
}
int cmeeRead(std::string& rsp, const char*) {
    char text[64];
    snprintf(text, sizeof(text), "%s+CMEE: %d%s%s", "\r\n", terminal().cmee.load(), "\r\n", kOk);
    return return_specified_string(rsp, text);
}
int cmeeTest(std::string& rsp, const char*) {
    return return_specified_string(rsp, "\r\n+CMEE: (0-2)\r\n\r\nOK\r\n");
}

// ---- dumps and reset ----
/// True while a dump tool runs: the one that /data/qv-dump.pid names. A second tool refused for it ends at
/// once, and its end must not mark the first one's dump finished.
bool dumpToolRuns() {
    int running = 0;
    int pid = 0;
    pub_util_get_pid_and_check_run(kDumpPidFile, "qv-dump", &running, &pid);
    return running == 1;
}

/// After the tool `pid` ended: it marks its dump finished itself, unless it died first, or it was refused
/// because another one runs.
void markDumpFinishedAfter(int pid) {
    if (propertyStartsWith(kDumpFinish, "1", '0') && !dumpToolRuns()) {
        RVX_LOG(TP_MOD_AT_MODEM, "[AT-MODEM][FLOW]: dump tool %d ended without its end mark\n", pid);
        property_set(kDumpFinish, "1");
    }
}

/// Starts the dump tool; 0 with its pid, or -1 when it could not start.
int startDump(const char* const argv[]) {
    property_set(kDumpFinish, "0");
    const int pid = rvx_spawn(argv, false);
    if (pid < 0) {
        // Without the tool nobody would ever mark the dump finished.
        property_set(kDumpFinish, "1");
    }
    return pid;
}

int dsadumpSet(std::string& rsp, const char*) {
    RVX_LOG(TP_MOD_AT_MODEM, "[AT-MODEM][FLOW]: at_modem_handle_exception enter!\n");
    if (propertyStartsWith("persist.sys.poweron.trace_log", "0", '1')) {
        property_set("ctl.stop", "qv-poweron-log");
        std::this_thread::sleep_for(1000ms);
    }
    const char* const argv[] = {kDumpTool, "-k", "1", nullptr};
    const int pid = startDump(argv);
    if (pid > 0) {
        // Reap it in the background; a tool that dies before it is done marks the dump finished.
        std::thread([pid] {
            common::waitProgram(pid);
            markDumpFinishedAfter(pid);
        }).detach();
    }
    return return_specified_string(rsp, kOk);
}

int dsrstSet(std::string& rsp, const char* param) {
    if (param[0] != '\r' || !propertyStartsWith("persist.sys.modem.reset", "1", '1')) {
        return errorReply(rsp);
    }
    RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: aep_modem_dsrst_set kill rvxd!\n");
    tp_atiext_send_urc("\r\n^DMRST\r\n", currentPhone(currentChannel()));
    std::this_thread::sleep_for(1000ms);
    if (propertyStartsWith("persist.sys.modem.reset.prompt", "0", '1')) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: broadcast modem reset\n");
        const char* const am[] = {"am", "broadcast", "-a", "android.intent.action.rvxd.modem.reset", nullptr};
        rvx_spawn(am);
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: broadcast modem reset done\n");
    }
    const char* const argv[] = {kDumpTool, "-l", "0", "-r", "1", nullptr};
    const int pid = startDump(argv);
    // Wait for the tool's end mark. Ours may end without it: it died, or it was refused because another tool
    // runs, whose mark ends the wait then, or whose end without one.
    bool reaped = false;
    while (pid > 0 && propertyStartsWith(kDumpFinish, "1", '0')) {
        int status = 0;
        reaped = reaped || waitpid(pid, &status, WNOHANG) == pid;
        if (reaped && !dumpToolRuns()) {
            markDumpFinishedAfter(pid);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    if (kill(getpid(), SIGUSR2) != 0) {
        RVX_LOG(TP_MOD_ATIEXT, "kill rvxd failed!\n");
    }
    rsp.clear();
    return 0;
}

// ---- watched commands ----
int cfunSet(std::string& rsp, const char* param) {
    uint8_t count = 0;
    sc_atiext_parse_param_number(param, &count);
    int32_t v = -1;
    if (count != 1 || sc_atiext_parse_int(param, &v) != 0 || v != 0) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: sc_atiext_cfun_set ATIEXT_NOT_FINISHED!!!\n");
        return 1;
    }
    RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: sc_atiext_cfun_set sc_atiext_parse_param_number AT+CFUN=0!\n");
    RVX_LOG(TP_MOD_AEP, "[AEP_FLASHACC][FLOW]: sc_atiext_cfun_set\n");
    const int phone = currentPhone(currentChannel());
    char reply[256] = {};
    const int ret = tpm_tel_ati_sync_cmd_send(phone, "AT+CFUN=0\r", 10, 10000, reply, sizeof(reply));
    RVX_LOG(TP_MOD_AEP, "[AEP_FLASHACC][FLOW]: sc_atiext_cfun_set = ret:%d\n", ret);
    if (ret > 0) {
        g_aep_flashacc_update_hls_datas(phone);
    }
    RVX_LOG(TP_MOD_AEP, "[AEP_FLASHACC][FLOW]: sc_atiext_cfun_set = response_a:%s\n", reply);
    if (reply[0] == '\0') {
        return errorReply(rsp);
    }
    return return_specified_string(rsp, reply);
}
int passOn(std::string&, const char*) {
    return 1;
}

int dutestSet(std::string& rsp, const char*) {
    tp_atiext_send_urc("\r\n^DEXCEPTINFO\r\n", 0);
    return return_specified_string(rsp, kOk);
}

int cindSet(std::string&, const char* param) {
    const uint8_t ch = currentChannel();
    uint8_t count = 0;
    sc_atiext_parse_param_number(param, &count);
    if (ch != 0 && currentPhone(ch) == 0 && count == 8) {
        uint32_t v[8] = {};
        const char* cursor = param;
        if (sc_atiext_parse(&cursor, "LLLLLLLL", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) == 0 &&
            v[1] == 1 && v[7] == 1) {
            const int ret = tp_aep_cloud_read_network_reg_data();
            RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: sc_atiext_cind_set  send AT^DMNSR ret : %d\n", ret);
        }
    }
    RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: sc_atiext_cind_set ATIEXT_NOT_FINISHED!!!\n");
    return 1;
}

int mdumpAnswer(std::string& rsp) {
    char text[64];
    // Unset means that no dump has run: only a "0" that a dump start wrote counts as running.
    snprintf(text, sizeof(text), "%s^MDUMP: %d%s%s", "\r\n", propertyStartsWith(kDumpFinish, "1", '0') ? 1 : 0, "\r\n",
             kOk);
    return return_specified_string(rsp, text);
}
int mdumpSet(std::string& rsp, const char* param) {
    return param[0] == '\r' ? mdumpAnswer(rsp) : errorReply(rsp);
}
int mdumpRead(std::string& rsp, const char* param) {
    return strcmp(param, "?\r") == 0 || strcmp(param, "?") == 0 ? mdumpAnswer(rsp) : errorReply(rsp);
}

constexpr atiext_at_cmd_st kBuiltins[] = {
    {"AT^DLKS", dlksSet, dlksRead, dlksTest},
    {"AT^DMPCHN", dmpchnSet, dmpchnRead, dmpchnTest},
    {"ATS4", s4Set, s4Read, okTest},
    {"ATS5", s5Set, s5Read, okTest},
    {"ATE", eSet, eRead, eTest},
    {"ATV", vSet, vRead, vTest},
    {"AT&F", fSet, errorRead, okTest},
    {"AT+CMEE", cmeeSet, cmeeRead, cmeeTest},
    {"AT^DSADUMP", dsadumpSet, nullptr, nullptr},
    {"AT^DSRST", dsrstSet, okTest, okTest},
    {"AT+CFUN", cfunSet, passOn, passOn},
    {"AT^DUTEST", dutestSet, nullptr, nullptr},
    {"AT+CIND", cindSet, nullptr, nullptr},
    {"AT^MDUMP", mdumpSet, mdumpRead, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

const atiext_at_cmd_st* atiext_builtin_table() {
    return kBuiltins;
}

TerminalSettings& terminal() {
    static TerminalSettings settings;
    return settings;
}

int sc_atiext_cme_error(std::string& rsp, long code) {
    rsp = sc_atiext_cme_error_text(code, terminal().cmee);
    return 0;
}

int return_specified_string(std::string& rsp, std::string_view text) {
    rsp.assign(text);
    return 0;
}

}  // namespace rvxd
