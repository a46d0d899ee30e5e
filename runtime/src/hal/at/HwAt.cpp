// The typed operations of the modem: each builds one command, sends it and, for a query, parses the reply.

#include "runtime/HwAt.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "hal/at/HwAtPriv.h"
#include "runtime/Log.h"
#include "runtime/Options.h"

namespace runtime::at {
namespace {

// Shown in place of a radio id or password that must not reach a log.
constexpr const char* kHiddenValue = "***";

constexpr int kBandwidths[] = {1400, 3000, 5000, 10000, 15000, 20000};
constexpr int kHighRates[] = {10000, 15000, 20000, 30000};  // rate indexes 6..9

int bandwidthIndex(int bandwidth) {
    for (int i = 0; i < 6; ++i) {
        if (kBandwidths[i] == bandwidth) {
            return i;
        }
    }
    return -1;
}

/// The modem's index of a rate in kbit/s, or -1.
int rateIndex(int rate) {
    const int quotient = rate / 1000;
    if (quotient >= 0 && quotient <= 5) {
        return quotient;
    }
    for (int i = 0; i < 4; ++i) {
        if (kHighRates[i] / 1000 == quotient) {
            return 6 + i;
        }
    }
    return -1;
}

/// The rate of a modem index, or -1.
int rateOfIndex(int index) {
    if (index >= 0 && index <= 5) {
        return index * 1000;
    }
    return index >= 6 && index <= 9 ? kHighRates[index - 6] : -1;
}

#define AT_PRIV_OR_FAIL(handle)         \
    priv_data_t* priv = privOf(handle); \
    if (priv == nullptr) {              \
        return -1;                      \
    }

int setting(hw_at_t* handle, const char* word, int value, const char* handler) {
    AT_PRIV_OR_FAIL(handle);
    AtLine line(word);
    line.number(value);
    return sendSetting(priv, line, handler);
}

/// A query whose reply holds exactly `expected` values after `header`.
int queryValues(priv_data_t* priv, const char* cmd, const char* header, const char* handler, int expected,
                Values& values) {
    char reply[AT_REPLY_BUF_SIZE];
    AtLine line(cmd);
    if (const int ret = sendQuery(priv, line, header, handler, reply, sizeof(reply)); ret != 0) {
        return ret;
    }
    const int count = splitReply(reply, header, values);
    if (count < 0) {
        return count;
    }
    if (count != expected) {
        if (expected == 1) {
            LOGW("Expect one returning values but got %d ones!", count);
        } else {
            LOGW("Expect %d returning values but got %d ones!", expected, count);
        }
        return -2;
    }
    return 0;
}

int queryPair(hw_at_t* handle, const char* cmd, const char* header, const char* handler, bool* first, bool* second) {
    AT_PRIV_OR_FAIL(handle);
    if (first == nullptr || second == nullptr) {
        return -2;
    }
    *first = false;
    *second = false;
    Values values;
    if (const int ret = queryValues(priv, cmd, header, handler, 2, values); ret != 0) {
        return ret;
    }
    *first = toInt(values[0]) != 0;
    *second = toInt(values[1]) != 0;
    return 0;
}

int queryInt(hw_at_t* handle, const char* cmd, const char* header, const char* handler, int* out) {
    AT_PRIV_OR_FAIL(handle);
    if (out == nullptr) {
        return -2;
    }
    *out = 0;
    Values values;
    if (const int ret = queryValues(priv, cmd, header, handler, 1, values); ret != 0) {
        return ret;
    }
    *out = toInt(values[0]);
    return 0;
}

int hw_at_enable_cfun(hw_at_t* h, bool on) {
    return setting(h, "AT+CFUN=", on ? 1 : 0, "handle_at_cfun");
}
int hw_at_enable_reporting_access_state(hw_at_t* h, bool on) {
    return setting(h, "AT^DACS=", on ? 1 : 0, "handle_at_dacs");
}
int hw_at_get_access_state(hw_at_t* h, bool* p_on, bool* p_state) {
    return queryPair(h, "AT^DACS?", "^DACS:", "handle_at_dacs", p_on, p_state);
}
int hw_at_enable_reporting_sync_state(hw_at_t* h, bool on) {
    return setting(h, "AT^DSYS=", on ? 1 : 0, "handle_at_dsys");
}
int hw_at_get_sync_state(hw_at_t* h, bool* p_on, bool* p_synced) {
    return queryPair(h, "AT^DSYS?", "^DSYS:", "handle_at_dsys", p_on, p_synced);
}
int hw_at_enable_reporting_ps_data_bearer_state(hw_at_t* h, bool on) {
    return setting(h, "AT^DPDBS=", on ? 1 : 0, "handle_at_dpdbs");
}
int hw_at_enable_reporting_max_power(hw_at_t* h, bool on) {
    return setting(h, "AT^DMPR=", on ? 1 : 0, "handle_at_dmpr");
}
int hw_at_get_max_power_state(hw_at_t* h, bool* p_on, bool* p_state) {
    return queryPair(h, "AT^DMPR?", "^DMPR:", "handle_at_dmpr", p_on, p_state);
}
int hw_at_enable_reporting_radio_params(hw_at_t* h, bool on) {
    return setting(h, "AT^DRPR=", on ? 1 : 0, "handle_at_drpr");
}
int hw_at_config_aocn_band(hw_at_t* h, int bitmap) {
    AT_PRIV_OR_FAIL(h);
    AtLine line("AT^DAOCNDI=");
    line.hex2(bitmap);
    return sendSetting(priv, line, "handle_at_daocndi");
}
int hw_at_config_aocn_type(hw_at_t* h, int type) {
    return setting(h, "AT^DAOCNDI=,", type, "handle_at_daocndi");
}
int hw_at_enable_freq_hopping_ctrl(hw_at_t* h, bool on) {
    return setting(h, "AT^DFHC=", on ? 1 : 0, "handle_at_dfhc");
}
int hw_at_get_freq_hopping_ctrl_enabled_state(hw_at_t* h, bool* p_on) {
    int value = 0;
    if (p_on == nullptr) {
        return privOf(h) == nullptr ? -1 : -2;
    }
    *p_on = false;
    const int ret = queryInt(h, "AT^DFHC?", "^DFHC:", "handle_at_dfhc", &value);
    *p_on = ret == 0 && value != 0;
    return ret;
}
int hw_at_config_uart_baud_rate(hw_at_t* h, int baud) {
    return setting(h, "AT^DUBR=", baud, "handle_at_dubr");
}
int hw_at_get_uart_baud_rate(hw_at_t* h, int* p_baud) {
    return queryInt(h, "AT^DUBR?", "^DUBR:", "handle_at_dubr", p_baud);
}
int hw_at_set_tdd_config(hw_at_t* h, int conf) {
    if (privOf(h) == nullptr) {
        return -1;
    }
    return conf > TDDC_4D1U ? -2 : setting(h, "AT^DSTC=", conf, "handle_at_dstc");
}
int hw_at_get_tdd_config(hw_at_t* h, int* p_conf) {
    return queryInt(h, "AT^DSTC?", "^DSTC:", "handle_at_dstc", p_conf);
}

int hw_at_config_ps_data_bearer(hw_at_t* h, int data_priority, const char* p_dev_name) {
    AT_PRIV_OR_FAIL(h);
    if (p_dev_name == nullptr || p_dev_name[0] == '\0') {
        return -2;
    }
    AtLine line("AT^DPDBC=");
    line.number(data_priority).raw(",").quoted(p_dev_name);
    return sendSetting(priv, line, "handle_at_dpdbc");
}

int hw_at_get_reporting_ps_data_bearer_state(hw_at_t* h, bool* p_on, ps_data_bearer_states_t* p_states) {
    AT_PRIV_OR_FAIL(h);
    if (p_on == nullptr || p_states == nullptr) {
        return -2;
    }
    *p_on = false;
    *p_states = {};
    char reply[AT_REPLY_BUF_SIZE];
    AtLine query("AT^DPDBS?");
    if (const int ret = sendQuery(priv, query, "^DPDBS:,^DPDBSI:", "handle_at_dpdbs", reply, sizeof(reply)); ret != 0) {
        return ret;
    }
    int filled = 0;
    Values values;
    for (const char* line = reply; *line != '\0'; line += strcspn(line, "\n"), line += *line == '\n' ? 1 : 0) {
        const bool isState = strncmp(line, "^DPDBSI:", 8) == 0;
        const bool isSwitch = !isState && strncmp(line, "^DPDBS:", 7) == 0;
        const char* rest = line + (isState ? 8 : 7);
        if ((!isState && !isSwitch) || *rest == '\n' || *rest == '\0') {
            continue;
        }
        const int count = splitValues(rest, values);
        if (isSwitch) {
            if (count != 1) {
                LOGW("Expect one returning values but got %d ones!", count);
                return -2;
            }
            *p_on = toInt(values[0]) != 0;
            continue;
        }
        if (count != 2) {
            LOGW("Expect 2 returning values but got %d ones!", count);
            return -2;
        }
        if (filled == 3) {
            LOGW("the count (%d) out of range!", filled);
            break;
        }
        p_states->tports[filled].data_priority = toInt(values[0]);
        p_states->tports[filled].state = toInt(values[1]) != 0;
        ++filled;
    }
    return 0;
}

int configRadio(hw_at_t* h, const char* word, const radio_params_config_t* p, const char* handler) {
    AT_PRIV_OR_FAIL(h);
    if (p == nullptr) {
        return -2;
    }
    AtLine line(word);
    if (p->freq != INVALID_LONG_VALUE) {
        line.number(p->freq);
    }
    line.raw(",");
    if (p->bandwidth != INVALID_LONG_VALUE) {
        const int index = bandwidthIndex(p->bandwidth);
        if (index < 0) {
            LOGW("Invalid bandwidth value %d!", p->bandwidth);
            return -2;
        }
        line.number(index);
    }
    line.raw(",");
    if (p->power != INVALID_LONG_VALUE) {
        if (p->power < -40 || p->power > 40) {
            LOGW("Invalid power value %d!", p->power);
            return -2;
        }
        line.raw("\"").number(p->power).raw("\"");
    }
    line.raw(",");
    if (p->dl_rate != INVALID_LONG_VALUE) {
        const int index = rateIndex(p->dl_rate);
        if (index < 0) {
            LOGW("Invalid down link rate %d!", p->dl_rate);
            return -2;
        }
        line.number(index);
    }
    line.raw(",");
    if (p->ul_rate != INVALID_LONG_VALUE) {
        const int index = rateIndex(p->ul_rate);
        if (index < 0) {
            LOGW("Invalid up link rate %d!", p->ul_rate);
            return -2;
        }
        line.number(index);
    }
    return sendSetting(priv, line, handler);
}

int queryRadio(hw_at_t* h, const char* cmd, const char* header, const char* handler, radio_params_config_t* p) {
    AT_PRIV_OR_FAIL(h);
    if (p == nullptr) {
        return -2;
    }
    *p = {};
    Values values;
    if (const int ret = queryValues(priv, cmd, header, handler, 5, values); ret != 0) {
        return ret;
    }
    p->freq = toInt(values[0]);
    const int bandwidth = toInt(values[1]);
    p->bandwidth = bandwidth >= 0 && bandwidth <= 5 ? kBandwidths[bandwidth] : -1;
    if (p->bandwidth < 0) {
        LOGW("Got an invalid bandwidth index value %s!", values[1]);
        return -2;
    }
    p->power = quotedToInt(values[2]);
    if (p->power == INVALID_LONG_VALUE || strchr(values[2], '"') == nullptr) {
        LOGW("Got an invalid power value %s!", values[2]);
        return -2;
    }
    p->dl_rate = rateOfIndex(toInt(values[3]));
    if (p->dl_rate < 0) {
        LOGW("Got an invalid dl rate index %s", values[3]);
        return -2;
    }
    p->ul_rate = rateOfIndex(toInt(values[4]));
    if (p->ul_rate < 0) {
        LOGW("Got an invalid ul rate index %s", values[4]);
        return -2;
    }
    return 0;
}

int hw_at_config_radio_params(hw_at_t* h, const radio_params_config_t* p) {
    return configRadio(h, "AT^DRPC=", p, "handle_at_drpc");
}
int hw_at_get_configured_radio_params(hw_at_t* h, radio_params_config_t* p) {
    return queryRadio(h, "AT^DRPC?", "^DRPC:", "handle_at_drpc", p);
}
int hw_at_save_radio_params_to_nvram(hw_at_t* h, const radio_params_config_t* p) {
    return configRadio(h, "AT^DRPS=", p, "handle_at_drps");
}
int hw_at_get_radio_params_from_nvram(hw_at_t* h, radio_params_config_t* p) {
    return queryRadio(h, "AT^DRPS?", "^DRPS:", "handle_at_drps", p);
}

int hw_at_get_reporting_radio_params_state(hw_at_t* h, bool* p_on, radio_params_t* p_params) {
    AT_PRIV_OR_FAIL(h);
    if (p_on == nullptr || p_params == nullptr) {
        return -2;
    }
    *p_on = false;
    *p_params = {};
    char reply[AT_REPLY_BUF_SIZE];
    AtLine query("AT^DRPR?");
    if (const int ret = sendQuery(priv, query, "^DRPR:,^DRPRI:", "handle_at_drpr", reply, sizeof(reply)); ret != 0) {
        return ret;
    }
    Values values;
    for (const char* line = reply; *line != '\0'; line += strcspn(line, "\n"), line += *line == '\n' ? 1 : 0) {
        const bool isParams = strncmp(line, "^DRPRI:", 7) == 0;
        const bool isSwitch = !isParams && strncmp(line, "^DRPR:", 6) == 0;
        const char* rest = line + (isParams ? 7 : 6);
        if ((!isParams && !isSwitch) || *rest == '\n' || *rest == '\0') {
            continue;
        }
        const int count = splitValues(rest, values);
        if (isSwitch) {
            if (count != 1) {
                LOGW("Expect one returning values but got %d ones!", count);
                return -2;
            }
            *p_on = toInt(values[0]) != 0;
            continue;
        }
        if (count != 16 && count != 19) {
            LOGW("Expect 16/19 returning values but got %d ones!", count);
            return -2;
        }
        if (const int ret = check_and_parse_radio_params(values, count, p_params); ret != 0) {
            LOGW("Failed to check and parse radio params!ret:0x%x", static_cast<unsigned>(ret));
            return ret;
        }
    }
    return 0;
}

int hw_at_get_aocn_dev_info(hw_at_t* h, aocn_dev_info_t* p_info) {
    AT_PRIV_OR_FAIL(h);
    if (p_info == nullptr) {
        return -2;
    }
    *p_info = {};
    Values values;
    if (const int ret = queryValues(priv, "AT^DAOCNDI?", "^DAOCNDI:", "handle_at_daocndi", 3, values); ret != 0) {
        return ret;
    }
    if (!unquote(values[0], p_info->id, sizeof(p_info->id))) {
        LOGW("Got an invalid device id %s!", kHiddenValue);  // a radio id stays out of the log
        return -2;
    }
    p_info->type = toInt(values[1]);
    if (p_info->type != 0 && p_info->type != 1) {
        LOGW("Got an invalid device type value %s!", values[1]);
        return -2;
    }
    p_info->band_bitmap = static_cast<int>(strtol(values[2], nullptr, 16));
    if (p_info->band_bitmap < 0 || p_info->band_bitmap > 15) {
        LOGW("Got an invalid band bitmap value %s!", values[2]);
        return -2;
    }
    return 0;
}

int hw_at_get_aocn_dev_addr(hw_at_t* h, dev_addrs_t* p_addrs) {
    AT_PRIV_OR_FAIL(h);
    if (p_addrs == nullptr) {
        return -2;
    }
    *p_addrs = {};
    char reply[AT_REPLY_BUF_SIZE] = {};
    if (const int ret = runKnownCommand(h, "AT^DAOCNDA", "AT^DAOCNDA?", 0, reply, sizeof(reply)); ret != 0) {
        LOGW("Failed to call handle_at_daocnda!ret:0x%x", static_cast<unsigned>(ret));
        return ret;
    }
    static constexpr char kHeader[] = "^DAOCNDA:";
    Values values;
    for (const char* group = strstr(reply, kHeader); group != nullptr; group = strstr(group, kHeader)) {
        group += sizeof(kHeader) - 1;
        const int count = splitValues(group, values);
        if (count != 3 && count != 4) {
            LOGW("Expect 3/4 returning values but got %d ones!", count);
            continue;
        }
        if (p_addrs->tports_num == 3) {
            LOGW("the count (%d) out of range!", p_addrs->tports_num);
            break;
        }
        dev_addr_t& entry = p_addrs->tports[p_addrs->tports_num++];
        p_addrs->type = toInt(values[0]);
        entry.data_priority = toInt(values[1]);
        char text[256];
        unquote(values[2], text, sizeof(text));
        copyText(entry.ip_addr, sizeof(entry.ip_addr), text);
        if (count == 4) {
            unquote(values[3], text, sizeof(text));
            copyText(entry.paired_ip_addr, sizeof(entry.paired_ip_addr), text);
        }
    }
    return 0;
}

bool textLengthIn(const char* text, size_t low, size_t high) {
    if (text == nullptr) {
        return false;
    }
    const size_t n = strnlen(text, high + 1);
    return n >= low && n <= high;
}

int hw_at_config_aocn_paired_dev_id(hw_at_t* h, const char* p_id) {
    AT_PRIV_OR_FAIL(h);
    if (!textLengthIn(p_id, 1, 65)) {
        return -2;
    }
    AtLine line("AT^DPDIL=");
    line.quoted(p_id);
    return sendSetting(priv, line, "handle_at_dpdil");
}

int hw_at_get_aocn_paired_dev_id(hw_at_t* h, char* p_id, unsigned size) {
    AT_PRIV_OR_FAIL(h);
    if (p_id == nullptr || size == 0) {
        return -2;
    }
    memset(p_id, 0, size);
    Values values;
    if (const int ret = queryValues(priv, "AT^DPDIL?", "^DPDIL:", "handle_at_dpdil", 1, values); ret != 0) {
        return ret;
    }
    char id[65];
    if (!unquote(values[0], id, sizeof(id))) {
        LOGW("Got an invalid device id %s!", kHiddenValue);  // a radio id stays out of the log
        return -2;
    }
    copyText(p_id, size, id);
    return 0;
}

int hw_at_config_aocn_access_password(hw_at_t* h, const char* p_pwd) {
    AT_PRIV_OR_FAIL(h);
    if (!textLengthIn(p_pwd, 1, 65)) {
        return -2;
    }
    AtLine line("AT^DAPI=");
    line.quoted(p_pwd);
    return sendSetting(priv, line, "handle_at_dapi");
}

int hw_at_get_aocn_access_password(hw_at_t* h, char* p_pwd, unsigned size) {
    AT_PRIV_OR_FAIL(h);
    if (p_pwd == nullptr || size < 65) {
        return -2;
    }
    memset(p_pwd, 0, size);
    Values values;
    if (const int ret = queryValues(priv, "AT^DAPI?", "^DAPI:", "handle_at_dapi", 1, values); ret != 0) {
        return ret;
    }
    char pwd[66];
    if (!unquote(values[0], pwd, sizeof(pwd))) {
        LOGW("Got an invalid password!");  // the value itself stays out of the log
        return -2;
    }
    copyText(p_pwd, size, pwd);
    return 0;
}

int hw_at_exec_fxt_command(hw_at_t* h, const char* p_cmd) {
    AT_PRIV_OR_FAIL(h);
    if (!textLengthIn(p_cmd, 1, 65)) {
        return -2;
    }
    AtLine line("AT^DTTEST=F1");
    line.unquoted(p_cmd);
    if (!line.ok()) {
        return -2;
    }
    char reply[AT_REPLY_BUF_SIZE];
    if (const int ret = sendQuery(priv, line, "^DTTEST:", "handle_at_dttest", reply, sizeof(reply)); ret != 0) {
        return ret;
    }
    Values values;
    const int count = splitReply(reply, "^DTTEST:", values);
    if (count < 0) {
        return count;
    }
    if (count != 1) {
        LOGW("Expect one returning values but got %d ones!", count);
        return -2;
    }
    LOGI("Got FXT response: %s", values[0]);
    return 0;
}

int queryVersion(hw_at_t* h, const char* cmd, char* p_ver, unsigned size) {
    AT_PRIV_OR_FAIL(h);
    if (p_ver == nullptr || size == 0) {
        return -2;
    }
    memset(p_ver, 0, size);
    Values values;
    if (const int ret = queryValues(priv, cmd, "^DCMR:", "handle_at_dcmr", 2, values); ret != 0) {
        return ret;
    }
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0;
    };
    unsigned out = 0;
    for (const char* p = values[1]; p[0] != '\0' && p[1] != '\0' && out + 1 < size; p += 2) {
        const char byte = static_cast<char>(nibble(p[0]) * 16 + nibble(p[1]));
        if (byte != '\n' && byte != '\r') {
            p_ver[out++] = byte;
        }
    }
    return 0;
}

int hw_at_get_phy_version(hw_at_t* h, char* p_ver, unsigned size) {
    return queryVersion(h, "AT^DCMR=17", p_ver, size);
}
int hw_at_get_upl_version(hw_at_t* h, char* p_ver, unsigned size) {
    return queryVersion(h, "AT^DCMR=18", p_ver, size);
}
int hw_at_get_mod_version(hw_at_t*, char*, unsigned) {
    return -9;
}

int hw_at_net_cfg(hw_at_t* h, int, const char* p_master_addr, const char*) {
    AT_PRIV_OR_FAIL(h);
    if (p_master_addr == nullptr) {
        return -2;
    }
    LOGW("Failed to call handle_at_netifcfg!ret:0x%x", static_cast<unsigned>(-9));
    return -9;
}

int hw_at_get_net_cfg(hw_at_t* h, int* p_if, char* p_addr, unsigned size) {
    AT_PRIV_OR_FAIL(h);
    if (p_if == nullptr || p_addr == nullptr || size == 0) {
        return -2;
    }
    memset(p_addr, 0, size);
    LOGW("Failed to call handle_at_netifcfg!ret:0x%x", static_cast<unsigned>(-9));
    return -9;
}

int hw_at_power_ctrl(hw_at_t* h, int type) {
    AT_PRIV_OR_FAIL(h);
    if (type < POWER_OFF || type > REBOOT) {
        return -2;
    }
    LOGW("Failed to call handle_at_qvmfun/powerctl!ret:0x%x", static_cast<unsigned>(-9));
    return -9;
}

int hw_at_start_ota(hw_at_t* h, int device) {
    AT_PRIV_OR_FAIL(h);
    if (device > 2) {
        return -2;
    }
    LOGW("Failed to call handle_at_rcvr!ret:0x%x", static_cast<unsigned>(-9));
    return -9;
}

int hw_at_enable_elog(hw_at_t* h, bool on) {
    AT_PRIV_OR_FAIL(h);
    (void)priv;
    return on == elogRunning() ? -4 : switchElog(on);
}
int hw_at_get_elog_enabled_state(hw_at_t* h, bool* p_on) {
    AT_PRIV_OR_FAIL(h);
    (void)priv;
    if (p_on == nullptr) {
        return -2;
    }
    *p_on = elogRunning();
    return 0;
}
int hw_at_enable_elog_ftp_server(hw_at_t* h, bool on) {
    AT_PRIV_OR_FAIL(h);
    (void)priv;
    return on == ftpServerRunning() ? -4 : switchFtpServer(on);
}
int hw_at_get_elog_ftp_server_state(hw_at_t* h, bool* p_on) {
    AT_PRIV_OR_FAIL(h);
    (void)priv;
    if (p_on == nullptr) {
        return -2;
    }
    *p_on = ftpServerRunning();
    return 0;
}

int hw_at_close(hw_at_t* h) {
    AT_PRIV_OR_FAIL(h);
    priv->p_at_rdwr->close(priv->p_at_rdwr);
    delete priv;
    delete h;
    return 0;
}

}  // namespace
}  // namespace runtime::at

hw_at_t* hw_at_open(const char* p_dev_name, hw_at_event_cb_fp at_event_cb, void* p_ctx) {
    using namespace runtime::at;
    if (p_dev_name == nullptr || p_dev_name[0] == '\0' || at_event_cb == nullptr) {
        LOGW("Invalid input parameters!");
        return nullptr;
    }
    struct stat st {};
    if (!runtime::options().atWaitForDevice && stat(p_dev_name, &st) != 0) {
        if (runtime::options().missingAtDeviceOnStdout) {
            log_print("%s not existed!\n", p_dev_name);
        } else {
            LOGW("%s not existed!\n", p_dev_name);
        }
        return nullptr;
    }
    auto* priv = new priv_data_t;
    priv->p_at_rdwr = at_rdwr_open(p_dev_name, &parse_and_notify_event, priv);
    if (priv->p_at_rdwr == nullptr) {
        LOGW("Failed to call at_rdwr_open!");
        delete priv;
        return nullptr;
    }
    priv->p_at_event_cb_ctx = p_ctx;
    priv->at_event_cb.store(at_event_cb, std::memory_order_release);
    return new hw_at_t{
        &hw_at_enable_cfun,
        &hw_at_enable_reporting_access_state,
        &hw_at_get_access_state,
        &hw_at_enable_reporting_sync_state,
        &hw_at_get_sync_state,
        &hw_at_enable_reporting_ps_data_bearer_state,
        &hw_at_get_reporting_ps_data_bearer_state,
        &hw_at_config_ps_data_bearer,
        &hw_at_enable_reporting_max_power,
        &hw_at_get_max_power_state,
        &hw_at_config_radio_params,
        &hw_at_get_configured_radio_params,
        &hw_at_enable_reporting_radio_params,
        &hw_at_get_reporting_radio_params_state,
        &hw_at_config_aocn_band,
        &hw_at_config_aocn_type,
        &hw_at_get_aocn_dev_info,
        &hw_at_get_aocn_dev_addr,
        &hw_at_config_aocn_paired_dev_id,
        &hw_at_get_aocn_paired_dev_id,
        &hw_at_config_aocn_access_password,
        &hw_at_get_aocn_access_password,
        &hw_at_exec_fxt_command,
        &hw_at_save_radio_params_to_nvram,
        &hw_at_get_radio_params_from_nvram,
        &hw_at_enable_freq_hopping_ctrl,
        &hw_at_get_freq_hopping_ctrl_enabled_state,
        &hw_at_config_uart_baud_rate,
        &hw_at_get_uart_baud_rate,
        &hw_at_set_tdd_config,
        &hw_at_get_tdd_config,
        &hw_at_enable_elog,
        &hw_at_get_elog_enabled_state,
        &hw_at_enable_elog_ftp_server,
        &hw_at_get_elog_ftp_server_state,
        &hw_at_get_phy_version,
        &hw_at_get_upl_version,
        &hw_at_get_mod_version,
        &hw_at_net_cfg,
        &hw_at_get_net_cfg,
        &hw_at_power_ctrl,
        &hw_at_start_ota,
        &hw_at_send_command,
        &hw_at_close,
        priv,
    };
}
