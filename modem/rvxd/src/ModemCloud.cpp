// The modem plug-in (exception reports, USIM voltage requests) and the cloud plug-in (network
// registration and call ends, broadcast as intents).
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "Extensions.h"
#include "Log.h"
#include "Telephony.h"
#include "WorkQueue.h"
#include "rvx/at_param.h"
#include "rvx/rvx_adapter.h"
#include "rvx/rvx_mdm.h"

namespace rvxd {

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kTimeoutMs = 35000;
constexpr size_t kDmnsrReply = 70000;
constexpr size_t kRecordWindow = 70;
constexpr int kMaxRecords = 1000;

bool usable(const char* text, const uint16_t* len) {
    return text != nullptr && len != nullptr && *len != 0 && memchr(text, '\n', *len) != nullptr;
}

// ---- AEP_MODEM ----
std::atomic<bool> gExceptInfoHandled{false};

void handleException() {
    tp_socket_send_close_channel_info();
    at_modem_handle_exception();
}

int modemUnsol(int phone, const char* text, uint16_t* len, uint8_t) {
    if (!usable(text, len)) {
        return -1;
    }
    const std::string t(text, *len);
    if (t.find("^DEXCEPTINFO") != std::string::npos) {
        if (gExceptInfoHandled.exchange(true)) {
            RVX_LOG(TP_MOD_AEP, "[AEP_MODEM][FLOW]: DEXCEPTINFO has been resolved!\n");
            return 0;
        }
        handleException();
        return 0;
    }
    if (t.find("^DEXCPTINFO") != std::string::npos) {
        handleException();
        return 0;
    }
    if (const size_t at = t.find("^LUC: "); at != std::string::npos) {
        uint8_t first = 0;
        uint8_t second = 0;
        const char* cursor = t.c_str() + at + 6;
        if (sc_atiext_parse(&cursor, "UU", &first, &second) != 0) {
            RVX_ERR(TP_MOD_AEP, "[AEP_MODEM][FLOW]: ^LUC parse error!\n");
            return -1;
        }
        tp_man_interface_usim_voltage_control(first, second);
        char cmd[32];
        snprintf(cmd, sizeof(cmd), "AT^LUC=%d,%d,%d\r", first, second, 1);
        char reply[100];
        if (tpm_tel_ati_sync_cmd_send(phone, cmd, static_cast<uint32_t>(strlen(cmd)), kTimeoutMs, reply,
                                      sizeof(reply)) < 0) {
            RVX_ERR(TP_MOD_AEP, "[AEP_MODEM][FLOW]: SET ^LUC ack error!\n");
            return -1;
        }
    }
    return 0;
}

int zero(int) {
    return 0;
}
int zeroHls(const atiext_hls_state_st*) {
    return 0;
}

// ---- AEP_CLOUD ----
struct ReadRequest {
    uint32_t phone = 0;
    uint32_t type = 0;
};
struct WriteRecord {
    uint32_t phone = 0;
    uint32_t type = 0;
    std::string text;
};
struct NetworkReg {
    uint32_t phone_id = 0;
    uint32_t net_stat = 0;
    char lac[10] = {};
    char ci[20] = {};
    uint32_t acc = 0;
    uint32_t time = 0;
};

void cloudRead(ReadRequest& req);
void cloudWrite(WriteRecord& rec);

std::atomic<bool> gCloudInitialised{false};
std::atomic<int> gCloudUnsol{1};
std::mutex gCloudReadMutex;
std::mutex gCloudInit;
std::mutex gRegMutex;  // the kept record and the counters
NetworkReg gReg;
int gRegTotal = 0;
int gRegDealt = 0;
WorkQueue<ReadRequest> gCloudReads("AEP_CLOUD_READ_THREAD", 8, cloudRead);
WorkQueue<WriteRecord> gCloudWrites("AEP_CLOUD_WRITE_THREAD", 1000, cloudWrite);

void resetReg() {
    std::lock_guard lock(gRegMutex);
    gRegTotal = 0;
    gRegDealt = 0;
    gReg = {};
}

void broadcastReg(const NetworkReg& r) {
    if (r.lac[0] == '\0' || r.ci[0] == '\0') {
        RVX_LOG(TP_MOD_AEP, "ci or lac is null!");
        return;
    }
    const std::string phone = std::to_string(r.phone_id);
    const std::string status = std::to_string(r.net_stat);
    const std::string time = std::to_string(r.time);
    const std::string access = std::to_string(r.acc);
    // Separate arguments, no shell: a lac or ci with blanks or shell characters arrives unchanged.
    const char* const argv[] = {
        "am",         "broadcast",    "-a",          "android.intent.action.NETWORK_REG_NOTIFY_STATUS",
        "--ei",       "phone_id",     phone.c_str(), "--ei",
        "status",     status.c_str(), "--ei",        "time",
        time.c_str(), "--ei",         "access",      access.c_str(),
        "--es",       "lac",          r.lac,         "--es",
        "ci",         r.ci,           nullptr};
    rvx_spawn(argv);
}

bool postRead(ReadRequest req) {
    if (!gCloudInitialised) {
        RVX_LOG(TP_MOD_AEP, "aep_cloud is close");
        return false;
    }
    return gCloudUnsol == 1 && gCloudReads.post(req);
}

void parseModemData(const std::string& reply) {
    RVX_LOG(TP_MOD_AEP, "%s", reply.c_str());
    static constexpr char kMarker[] = "\r\n^DMNSR: ";
    std::vector<std::string> records;
    size_t cursor = 0;
    bool ended = false;
    for (int n = 0; n < kMaxRecords; ++n) {
        const size_t at = reply.find(kMarker, cursor);
        if (at == std::string::npos || at - cursor >= kRecordWindow) {
            ended = true;
            break;
        }
        const size_t start = at + strlen(kMarker);
        const size_t end = reply.find("\r\n", start);
        if (end == std::string::npos) {
            RVX_LOG(TP_MOD_AEP, "do not find end flag, node count is %d!", n);
            return;
        }
        records.push_back(reply.substr(start, end + 2 - start));
        cursor = end + 2;
    }
    if (!ended) {
        return;
    }
    // The total is known before the first record is handed on, so the end of the cycle is seen.
    {
        std::lock_guard lock(gRegMutex);
        gRegTotal = static_cast<int>(records.size());
    }
    for (std::string& r : records) {
        if (r.size() > 2) {
            gCloudWrites.post(WriteRecord{0, 1, std::move(r)});
        } else {
            std::lock_guard lock(gRegMutex);
            ++gRegDealt;
        }
    }
}

void cloudRead(ReadRequest& req) {
    if (req.type != 0) {
        return;
    }
    std::lock_guard lock(gCloudReadMutex);
    resetReg();
    std::string reply(kDmnsrReply, '\0');
    if (tpm_tel_ati_sync_cmd_send(0, "AT^DMNSR\r", 9, kTimeoutMs, reply.data(), static_cast<uint32_t>(reply.size())) >
        0) {
        reply.resize(strlen(reply.c_str()));
        parseModemData(reply);
    }
}

bool parseReg(const std::string& text, NetworkReg& r) {
    uint8_t count = 0;
    sc_atiext_parse_param_number(text.c_str(), &count);
    const char* cursor = text.c_str();
    return count == 6 && sc_atiext_parse(&cursor, "LLSSLL", &r.phone_id, &r.net_stat, sizeof(r.lac) - 1, r.lac,
                                         sizeof(r.ci) - 1, r.ci, &r.acc, &r.time) == 0;
}

void cloudWrite(WriteRecord& rec) {
    if (rec.type != 1 || rec.text.empty()) {
        return;
    }
    NetworkReg r;
    NetworkReg snapshot;
    bool cycleDone = false;
    {
        std::lock_guard lock(gRegMutex);
        ++gRegDealt;
        if (!parseReg(rec.text, r)) {
            RVX_LOG(TP_MOD_AEP, "parse fail!!!");
        } else if (static_cast<int>(r.phone_id) != cfg_get_rvx_master_card()) {
            RVX_LOG(TP_MOD_AEP, "NOT MASTER CARD!");
        } else if (gReg.lac[0] != '\0' && gReg.ci[0] != '\0') {
            if (r.net_stat == gReg.net_stat || r.net_stat == 1 || r.net_stat == 2 ||
                (r.net_stat == 0 && gReg.net_stat > 2)) {
                gReg = r;
                gReg.phone_id = 0;
            }
        } else {
            RVX_LOG(TP_MOD_AEP, "first valid data!");
            gReg = r;
            gReg.phone_id = 0;
        }
        cycleDone = gRegTotal == gRegDealt;
        snapshot = gReg;
    }
    if (!cycleDone) {
        return;
    }
    RVX_LOG(TP_MOD_AEP, "network reg: stat %u acc %u time %u", snapshot.net_stat, snapshot.acc, snapshot.time);
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(1000ms);
    }
    broadcastReg(snapshot);
    resetReg();
}

int parseDsci(int phone, const char* arg) {
    if (arg == nullptr || phone > 1) {
        return -1;
    }
    uint8_t count = 0;
    sc_atiext_parse_param_number(arg, &count);
    if (count < 1) {
        return -1;
    }
    uint32_t id = 0, idr = 0, state = 0, type = 0, mpty = 0, f1 = 0, f2 = 0, cause = 0;
    char number[30] = {};
    const char* cursor = arg;
    if (sc_atiext_parse(&cursor, "LLLLLSLLL", &id, &idr, &state, &type, &mpty, sizeof(number) - 1, number, &f1, &f2,
                        &cause) != 0) {
        return -1;
    }
    if (state != 6) {
        RVX_LOG(TP_MOD_AEP, "state is not 6,do nothing!");
        return 0;
    }
    const std::string p = std::to_string(phone);
    const std::string moMt = std::to_string(idr);
    const std::string c = std::to_string(cause);
    const char* const argv[] = {
        "am",      "broadcast",  "-a",      "android.intent.action.CS_CALL_DISCONNECT_NOTIFY_STATUS",
        "--ei",    "phone_id",   p.c_str(), "--ei",
        "mo_mt",   moMt.c_str(), "--ei",    "cause",
        c.c_str(), nullptr};
    rvx_spawn(argv);
    return 0;
}

int cloudUnsol(int phone, const char* text, uint16_t* len, uint8_t) {
    if (text == nullptr || len == nullptr) {
        RVX_ERR(TP_MOD_AEP, "[AEP_CLOUD][FLOW]: null unsolicited text\n");
        return -1;
    }
    if (gCloudUnsol == 0) {
        return 0;
    }
    if (!usable(text, len)) {
        return -1;
    }
    const std::string t(text, *len);
    if (const size_t at = t.find("^DMNSU: "); at != std::string::npos) {
        uint8_t count = 0;
        sc_atiext_parse_param_number(t.c_str() + at + 8, &count);
        uint32_t v = 0;
        const char* cursor = t.c_str() + at + 8;
        if (count != 1 || sc_atiext_parse(&cursor, "L", &v) != 0) {
            return -1;
        }
        if (static_cast<uint8_t>(v) == 0) {
            RVX_LOG(TP_MOD_AEP, "MODEM has cleaned the data, so do nothing.");
            return -1;
        }
        return postRead(ReadRequest{0, 0}) ? 0 : -1;
    }
    if (const size_t at = t.find("^DSCI: "); at != std::string::npos) {
        return parseDsci(phone, t.c_str() + at + 7);
    }
    return 0;
}

int cloudInit(int phone) {
    if (phone > 1) {
        RVX_ERR(TP_MOD_AEP, "[AEP_CLOUD][FLOW]: Phone id error\n");
        return -1;
    }
    std::lock_guard lock(gCloudInit);
    if (gCloudInitialised) {
        RVX_LOG(TP_MOD_AEP, "[AEP_CLOUD][FLOW]: AEP_CLOUD already exist\n");
        return 0;
    }
    gCloudReads.start();
    gCloudWrites.start();
    gCloudInitialised = true;
    return 0;
}

int cloudRelease(int phone) {
    if (phone > 1) {
        return -1;
    }
    std::lock_guard lock(gCloudInit);
    if (!gCloudInitialised) {
        RVX_LOG(TP_MOD_AEP, "[AEP_CLOUD][FLOW]: AEP_CLOUD already quit!\n");
        return 0;
    }
    gCloudReads.stop();
    gCloudWrites.stop();
    gCloudInitialised = false;
    gCloudUnsol = 1;
    return 0;
}

}  // namespace

atiext_aep_st aep_modem_entry(int) {
    atiext_aep_st e{};
    e.state = 1;
    snprintf(e.name, sizeof(e.name), "AEP_MODEM");
    e.init = zero;
    e.release = zero;
    e.config_hls = zeroHls;
    e.unsol_command = modemUnsol;
    return e;
}

atiext_aep_st aep_cloud_entry(int phone) {
    atiext_aep_st e{};
    e.state = 1;
    snprintf(e.name, sizeof(e.name), "AEP_CLOUD");
    e.init = phone == 0 ? cloudInit : zero;
    e.release = phone == 0 ? cloudRelease : zero;
    e.config_hls = zeroHls;
    e.unsol_command = cloudUnsol;
    return e;
}

int tp_aep_cloud_read_network_reg_data() {
    return postRead(ReadRequest{0, 0}) ? 0 : -1;
}

}  // namespace rvxd
