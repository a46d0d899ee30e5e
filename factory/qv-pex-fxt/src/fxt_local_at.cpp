#include "fxt_local_at.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fxt_context.h"
#include "fxt_device.h"
#include "fxt_files.h"
#include "fxt_log.h"
#include "fxt_pc.h"
#include "fxt_version.h"
#include "hwk.h"

namespace {

constexpr char kOk[] = "\r\nOK\r\n";
constexpr char kError[] = "\r\nERROR\r\n";
constexpr char kCme[] = "\r\n+CME ERROR: 100\r\n";
constexpr size_t kAddressMax = 19;
constexpr size_t kPcbaSnMax = 29;

/// What a command gives: a text answer, or the error frame (a missing first parameter).
struct Reply {
    std::string text;
    bool errorFrame = false;
};

Reply text(std::string t) {
    return {std::move(t), false};
}
Reply okOr(bool ok) {
    return text(ok ? kOk : kError);
}
Reply errorFrame(const char* why) {
    FXT_LOG("%s", why);
    return {"", true};
}

/// A decimal number; false when the text has no digits, so that "=?" is not read as 0.
bool number(std::string_view s, long* v) {
    const std::string copy(s);
    char* end = nullptr;
    *v = strtol(copy.c_str(), &end, 10);
    return end != copy.c_str();
}

/// The text behind the prefix split at ","; the line end stays in the last token.
std::vector<std::string> tokens(std::string_view line, std::string_view prefix) {
    std::vector<std::string> out;
    std::string_view rest = line.substr(line.find(prefix) + prefix.size());
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string_view tok = rest.substr(0, comma);
        if (!tok.empty()) {
            out.emplace_back(tok);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return out;
}

/// A command's parameters behind its prefix, the first of which every such command reads as a number.
struct Parameters {
    std::vector<std::string> tokens;
    long first = 0;
    /// Set when they are refused: the error frame when there are none, the error reply when the first is no
    /// number.
    std::optional<Reply> refusal;
};

Parameters parameters(std::string_view line, std::string_view prefix, const char* missing) {
    Parameters p;
    p.tokens = tokens(line, prefix);
    if (p.tokens.empty()) {
        p.refusal = errorFrame(missing);
    } else if (!number(p.tokens[0], &p.first)) {
        p.refusal = text(kError);
    }
    return p;
}

/// Parameter `i` as a number; false, with `missing` logged, when it is absent or no number.
bool numberAt(const std::vector<std::string>& t, size_t i, const char* missing, long* v) {
    if (t.size() <= i || !number(t[i], v)) {
        FXT_LOG("%s", missing);
        return false;
    }
    return true;
}

/// The single parameter of a command (up to the CR) as a number.
bool parameter(const char* prefix, long* v) {
    char param[21] = {};
    size_t n = 0;
    return handle_fxt_get_at_para(prefix, param, &n) == 0 && n > 0 && number(param, v);
}

/// The characters between the opening quote behind the prefix and the closing one, at most 19.
std::string quoted(std::string_view line, std::string_view prefix) {
    std::string_view rest = line.substr(line.find(prefix) + prefix.size());
    const size_t close = rest.find('"');
    rest = rest.substr(0, close);
    return std::string(rest.substr(0, kAddressMax));
}

Reply btAddrRead(std::string_view) {
    FXT_LOG("%s()", "bt_addr_read");
    const char* path = get_bt_addr_file();
    FILE* f = path != nullptr ? fopen(path, "re") : nullptr;
    if (f == nullptr) {
        return text(kCme);
    }
    char word[kAddressMax + 1] = {};
    const int n = fscanf(f, "%19s", word);
    fclose(f);
    if (n != 1) {
        FXT_LOG("read not completed");
        return text(kCme);
    }
    return text(std::string("\r\n^DBTADDR: \"") + word + "\"\r\n\r\nOK\r\n");
}

Reply btAddrWrite(std::string_view line) {
    const std::string address = quoted(line, "AT^DBTADDR=\"");
    FXT_LOG("%s()", "bt_addr_write");
    const char* path = get_bt_addr_file();
    if (address.empty() || path == nullptr) {
        return text(kCme);
    }
    if (fxt_write_text_file_synced(path, (address + "\n").c_str()) != 0) {
        return text(kCme);
    }
    FXT_LOG("write BT address: %s", address.c_str());
    return text(kOk);
}

Reply wifiAddrRead(std::string_view) {
    char address[kAddressMax + 1];
    if (fxt_read_wifi_address(address, sizeof(address)) != 0) {
        return text(kCme);
    }
    return text(std::string("\r\n^DWIFIADDR: \"") + address + "\"\r\n\r\nOK\r\n");
}

Reply wifiAddrWrite(std::string_view line) {
    const std::string address = quoted(line, "AT^DWIFIADDR=\"");
    return text(fxt_write_wifi_address(address.c_str()) == 0 ? kOk : kCme);
}

Reply swVersion(std::string_view) {
    FXT_LOG("%s()", "handle_fxt_sw_version_at");
    char sw[101] = {};
    size_t n = 0;
    if (get_ap_sw_version(sw, &n) != 0) {
        return text(kCme);
    }
    return text("\r\n^DSVER: " + std::string(sw, n) + "\r\n\r\nOK\r\n");
}

Reply powerOff(std::string_view) {
    FXT_LOG("%s()", "handle_fxt_power_off_at");
    return text(kOk);  // the power-off follows the answer (see handle_fxt_pc_req_at)
}

Reply connCheck(std::string_view line) {
    FXT_LOG("%s()", "handle_fxt_device_conn_chk");
    FXT_LOG("received at command:%.*s", static_cast<int>(line.size()), line.data());
    long v = 0;
    if (!parameter("AT^DDEVCONNCHK=", &v)) {
        return text(kError);
    }
    int ret;
    switch (v) {
        case 0:
            FXT_LOG("wifi connectivity check start");
            ret = hwk_wifiCheck();
            break;
        case 1:
            FXT_LOG("GPS connectivity check start");
            ret = hwk_gpsCheck();
            break;
        case 3:
            FXT_LOG("BT hardware check start");
            ret = hwk_btCheck();
            break;
        default:
            return text(kError);
    }
    FXT_LOG("connectivity check end. return:%d.", ret);
    return okOr(ret == 0);
}

Reply btCtrl(std::string_view) {
    FXT_LOG("%s()", "handle_fxt_device_bt_ctrl");
    long v = 0;
    if (!parameter("AT^DBTCTRL=", &v) || (v != 0 && v != 1)) {
        return text(kError);
    }
    FXT_LOG(v == 1 ? "BT-start start" : "BT-stop start");
    return okOr(hwk_btCtrl(static_cast<int>(v)) == 0);
}

Reply gpsCtrl(std::string_view line) {
    FXT_LOG("%s()", "handle_fxt_device_gps_ctrl");
    const Parameters p = parameters(line, "AT^DGPSCTRL=", "flag is null!!!");
    if (p.refusal) {
        return *p.refusal;
    }
    const long flag = p.first;
    if (flag == 0) {
        FXT_LOG("GPS-stop start");
        return okOr(hwk_gpsCtrl(0, 0, nullptr, nullptr) == 0);
    }
    if (flag != 2) {
        return text(kError);
    }
    if (hwk_gpsCtrl(1, 0, nullptr, nullptr) != 0) {
        return text(kError);
    }
    long index = 0;
    if (!numberAt(p.tokens, 1, "index is null!!!", &index)) {
        return text(kError);
    }
    int svid = 0;
    int cnr = 0;
    if (hwk_gpsCtrl(2, static_cast<int>(index), &svid, &cnr) != 0) {
        return text(kError);
    }
    char answer[64];
    snprintf(answer, sizeof(answer), "\r\n^DGPSCTRL: %d,%d\r\n\r\nOK\r\n", svid, cnr);
    return text(answer);
}

Reply wifiTx(std::string_view line) {
    FXT_LOG("%s()", "handle_fxt_device_wifi_tx_ctrl");
    const Parameters p = parameters(line, "AT^DWLTSD=", "control is null!!!");
    if (p.refusal) {
        return *p.refusal;
    }
    const long control = p.first;
    if (control == 0) {
        const int tx = hwk_TxTest(0, 0, 0, 0);
        const int off = hwk_wifiCtrl(0);
        return okOr(tx == 0 && off == 0);
    }
    if (control != 1 || hwk_wifiCtrl(1) != 0) {
        return text(kError);
    }
    static constexpr const char* kMissing[] = {"channel is null!!!", "rate is null!!!", "power is null!!!"};
    long v[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        if (!numberAt(p.tokens, i + 1, kMissing[i], &v[i])) {
            return text(kError);
        }
    }
    return okOr(hwk_TxTest(1, static_cast<int16_t>(v[2]), static_cast<uint16_t>(v[1]), static_cast<uint8_t>(v[0])) ==
                0);
}

Reply wifiRx(std::string_view line) {
    FXT_LOG("%s()", "handle_fxt_device_wifi_rx_ctrl");
    const Parameters p = parameters(line, "AT^DWLTRD=", "control is null!!!");
    if (p.refusal) {
        return *p.refusal;
    }
    const long control = p.first;
    if (control == 0) {
        int count = 0;
        const int rx = hwk_RxTest(0, g_wifi_rx_channel, 0, &count);
        FXT_LOG("WIFI-RX-stop end. return:%d; cnt:%d.", rx, count);
        const int off = hwk_wifiCtrl(0);
        return okOr(rx == 0 && off == 0);
    }
    if (control != 1 || hwk_wifiCtrl(1) != 0) {
        return text(kError);
    }
    long channel = 0;
    long rate = 0;
    if (!numberAt(p.tokens, 1, "channel is null!!!", &channel) || !numberAt(p.tokens, 2, "rate is null!!!", &rate)) {
        return text(kError);
    }
    if (hwk_RxTest(1, static_cast<uint8_t>(channel), static_cast<uint16_t>(rate), nullptr) != 0) {
        return text(kError);
    }
    g_wifi_rx_channel = static_cast<uint8_t>(channel);
    return text(kOk);
}

Reply pcbaSn(std::string_view line) {
    FXT_LOG("%s()", "handle_fxt_pcba_sn_at");
    const Parameters p = parameters(line, "AT^DPCBACTRL=", "type is null!!!");
    if (p.refusal) {
        return *p.refusal;
    }
    const long type = p.first;
    if (type == 1) {
        char sn[kPcbaSnMax + 1];
        if (fxt_read_pcba_sn(sn, sizeof(sn)) != 0) {
            FXT_LOG("read error.");
            return text(kError);
        }
        return text(std::string("\r\n^DPCBACTRL: ") + sn + "\r\n\r\nOK\r\n");
    }
    if (type == 2) {
        if (p.tokens.size() < 2) {
            return errorFrame("pcba-sn is null!!!");
        }
        // Stored as it came, its line end included: readers of the file expect that form.
        const std::string sn = p.tokens[1].substr(0, kPcbaSnMax);
        if (fxt_write_pcba_sn(sn.c_str(), "/fxt/sn-2.txt") != 0) {
            FXT_LOG("write error.");
            return text(kError);
        }
        return text(kOk);
    }
    FXT_LOG("unknown operation type: %u", static_cast<unsigned>(type));
    return text(kError);
}

Reply dfxt1(std::string_view line) {
    FXT_LOG("handle_fxt_not_permit_handshake_at. start.");
    // "=?" and the like have no number: refused, nothing to store.
    const Parameters p = parameters(line, "AT^DFXT1=", "type is null!!!");
    if (p.refusal) {
        return *p.refusal;
    }
    const long op = p.first;
    int flag = 0;
    if (handle_fxt_dfxt1_operation(static_cast<int>(op), &flag) != 0) {
        return text(kError);
    }
    if (op == 2) {
        char answer[48];
        snprintf(answer, sizeof(answer), "\r\n^DFXT1: %d\r\n\r\nOK\r\n", flag);
        return text(answer);
    }
    return text(kOk);
}

Reply enterIdle(std::string_view) {
    FXT_LOG("%s()", "handle_fxt_enter_idle_at");
    return okOr(fxt_make_ue_enter_idle() == 0);
}

Reply bootDlFin(std::string_view) {
    int flag = 2;
    const int ret = fxt_boot_dl_fin_read(&flag);
    FXT_LOG("fxt_modem_boot_dl_fin_read finished. flag:%d; ret_val:%d.", flag, ret);
    if (ret != 0) {
        return text(kError);
    }
    char answer[48];
    snprintf(answer, sizeof(answer), "\r\n^DBOOTDLFIN: %d\r\n\r\nOK\r\n", flag);
    return text(answer);
}

Reply testForm(std::string_view) {
    return text(kOk);
}

struct Command {
    const char* prefix;
    Reply (*run)(std::string_view line);
};

constexpr Command kCommands[] = {
    {"AT^DBTADDR?\r", btAddrRead},  {"AT^DBTADDR=?\r", testForm},
    {"AT^DBTADDR=\"", btAddrWrite}, {"AT^DWIFIADDR?\r", wifiAddrRead},
    {"AT^DWIFIADDR=?\r", testForm}, {"AT^DWIFIADDR=\"", wifiAddrWrite},
    {"AT^DSVER\r", swVersion},      {"AT^DFXTOFF\r", powerOff},
    {"AT^DDEVCONNCHK=", connCheck}, {"AT^DBTCTRL=", btCtrl},
    {"AT^DGPSCTRL=", gpsCtrl},      {"AT^DWLTSD=", wifiTx},
    {"AT^DWLTRD=", wifiRx},         {"AT^DPCBACTRL=", pcbaSn},
    {"AT^DFXT1=", dfxt1},           {"AT^DENTERIDLE", enterIdle},
    {"AT^DBOOTDLFIN", bootDlFin},
};

}  // namespace

int handle_fxt_pc_req_at(const char* line) {
    const std::string_view text(line);
    for (const Command& c : kCommands) {
        if (text.find(c.prefix) == std::string_view::npos) {
            continue;
        }
        const Reply reply = c.run(text);
        if (reply.errorFrame) {
            return FXT_ERR_FORMAT;
        }
        const int ret = fxt_handle_send_text(reply.text.c_str());
        if (c.run == powerOff && ret == 0) {
            fxt_sleep_ms(2000);
            fxt_power_off();
        }
        return ret;
    }
    return FXT_ERR_NOT_HANDLED;
}
