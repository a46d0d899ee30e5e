// The raw pass-through: known command words go through their row of the table, which names the reply to wait for
// (or answers on the board, or refuses); any other text is written as it stands.

#include <cstdio>
#include <cstring>
#include <string_view>

#include "hal/at/HwAtPriv.h"
#include "runtime/Log.h"

namespace runtime::at {
namespace {

enum at_cmd_type : int { QUERY = 0, VALUE = 1, HELP = 2 };

enum class RowKind : unsigned char {
    SEND,         // sent to the modem, waiting for the keyword of its form
    CFUN,         // only the value form, written without waiting
    ELFUN,        // the event logger, answered on the board
    ELCFGUL,      // the event-log FTP server, answered on the board
    UNSUPPORTED,  // not offered by this modem
};

constexpr const char* kCme100 = "+CME ERROR: 100\n";

struct at_cmd_t {
    const char* cmd;
    unsigned len;
    RowKind kind;
    /// What each form waits for (QUERY, VALUE, HELP); null when the form is refused with `refusal`.
    const char* keyword[3];
    const char* refusal;
    const char* handler;
};

// Sorted by command word in byte order: the lookup is a binary search. No word begins another.
constexpr at_cmd_t at_cmds[] = {
    {"AT+CFUN", 7, RowKind::CFUN, {nullptr, "", nullptr}, "ERROR", "handle_at_cfun"},
    {"AT^DACS", 7, RowKind::SEND, {"^DACS:", "OK", "^DACS:"}, nullptr, "handle_at_dacs"},
    {"AT^DAMR", 7, RowKind::SEND, {nullptr, "^DAMR:", "^DAMR:"}, kCme100, "handle_at_damr"},
    {"AT^DAOCNDA", 10, RowKind::SEND, {"^DAOCNDA:", "OK", "OK"}, nullptr, "handle_at_daocnda"},
    {"AT^DAOCNDI", 10, RowKind::SEND, {"^DAOCNDI:", "OK", "OK"}, nullptr, "handle_at_daocndi"},
    {"AT^DAPI", 7, RowKind::SEND, {"^DAPI:", "OK", "OK"}, nullptr, "handle_at_dapi"},
    {"AT^DCMR", 7, RowKind::SEND, {nullptr, "^DCMR:", "^DCMR:"}, kCme100, "handle_at_dcmr"},
    {"AT^DFHC", 7, RowKind::SEND, {"^DFHC:", "OK", "^DFHC:"}, nullptr, "handle_at_dfhc"},
    {"AT^DGMR", 7, RowKind::SEND, {"^DGMR:", nullptr, nullptr}, kCme100, "handle_at_dgmr"},
    {"AT^DMPR", 7, RowKind::SEND, {"^DMPR:", "OK", "^DMPR:"}, nullptr, "handle_at_dmpr"},
    {"AT^DPDBC", 8, RowKind::SEND, {"^DPDBC:", "OK", "^DPDBC:"}, nullptr, "handle_at_dpdbc"},
    {"AT^DPDBS", 8, RowKind::SEND, {"^DPDBS:,^DPDBSI:", "OK", "^DPDBS:"}, nullptr, "handle_at_dpdbs"},
    {"AT^DPDIL", 8, RowKind::SEND, {"^DPDIL:", "OK", "OK"}, nullptr, "handle_at_dpdil"},
    {"AT^DRPC", 7, RowKind::SEND, {"^DRPC:", "OK", "^DRPC:"}, nullptr, "handle_at_drpc"},
    {"AT^DRPR", 7, RowKind::SEND, {"^DRPR:,^DRPRI:", "OK", "^DRPR:"}, nullptr, "handle_at_drpr"},
    {"AT^DRPS", 7, RowKind::SEND, {"^DRPS:", "OK", "^DRPS:"}, nullptr, "handle_at_drps"},
    {"AT^DSTC", 7, RowKind::SEND, {"^DSTC:", "OK", "^DSTC:"}, nullptr, "handle_at_dstc"},
    {"AT^DSYS", 7, RowKind::SEND, {"^DSYS:", "OK", "^DSYS:"}, nullptr, "handle_at_dsys"},
    {"AT^DTTEST", 9, RowKind::SEND, {"OK", "^DTTEST:", "OK"}, nullptr, "handle_at_dttest"},
    {"AT^DUBR", 7, RowKind::SEND, {"^DUBR:", "OK", "^DUBR:"}, nullptr, "handle_at_dubr"},
    {"AT^ELCFGUL", 10, RowKind::ELCFGUL, {}, kCme100, "handle_at_elcfgul"},
    {"AT^ELFUN", 8, RowKind::ELFUN, {}, kCme100, "handle_at_elfun"},
    {"AT^NETIFCFG", 11, RowKind::UNSUPPORTED, {}, nullptr, "handle_at_netifcfg"},
    {"AT^POWERCTL", 11, RowKind::UNSUPPORTED, {}, nullptr, "handle_at_powerctl"},
    {"AT^QVMFUN", 9, RowKind::UNSUPPORTED, {}, nullptr, "handle_at_qvmfun"},
    {"AT^RCVR", 7, RowKind::UNSUPPORTED, {}, nullptr, "handle_at_rcvr"},
};
constexpr size_t kRows = sizeof(at_cmds) / sizeof(at_cmds[0]);
static_assert(kRows == 26);

constexpr bool sortedAndPrefixFree() {
    for (size_t i = 1; i < kRows; ++i) {
        const std::string_view a = at_cmds[i - 1].cmd;
        const std::string_view b = at_cmds[i].cmd;
        if (!(a < b) || b.starts_with(a) || a.size() != at_cmds[i - 1].len) {
            return false;
        }
    }
    return true;
}
static_assert(sortedAndPrefixFree());

const at_cmd_t* findRow(const char* p_cmd) {
    size_t low = 0;
    size_t high = kRows;
    while (low < high) {
        const size_t mid = (low + high) / 2;
        const int order = strncmp(p_cmd, at_cmds[mid].cmd, at_cmds[mid].len);
        if (order == 0) {
            return &at_cmds[mid];
        }
        if (order < 0) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return nullptr;
}

/// QUERY, HELP or VALUE from the text after the command word; -1 for anything else.
int formOf(const char* rest) {
    if (strcmp(rest, "?") == 0) {
        return QUERY;
    }
    if (strcmp(rest, "=?") == 0) {
        return HELP;
    }
    return rest[0] == '=' ? VALUE : -1;
}

void setText(char* p_ret, unsigned size, const char* text) {
    memset(p_ret, 0, size);
    strncpy(p_ret, text, size - 1);
}

int sendText(priv_data_t* priv, const char* p_cmd, char* p_ret, unsigned size) {
    AtLine line(p_cmd);
    if (!line.finish()) {
        return -2;  // it would lose its line end
    }
    const int ret = priv->p_at_rdwr->send_cmd(priv->p_at_rdwr, line.text(), p_ret, size);
    if (ret != 0) {
        LOGW("Failed to call at_rdwr:send_cmd!ret:0x%x", static_cast<unsigned>(ret));
    }
    return ret;
}

/// The event logger or its FTP server: state query, help, or a switch.
int localSwitch(const at_cmd_t& row, const char* p_cmd, int form, char* p_ret, unsigned size) {
    const bool elog = row.kind == RowKind::ELFUN;
    const char* name = row.cmd + 3;  // "ELFUN" or "ELCFGUL"
    memset(p_ret, 0, size);
    if (form == QUERY) {
        snprintf(p_ret, size, "^%s:%d\n", name, (elog ? elogRunning() : ftpServerRunning()) ? 1 : 0);
        return 0;
    }
    if (form == HELP) {
        snprintf(p_ret, size, "^%s:(0-1)\n", name);
        return 0;
    }
    const char* value = p_cmd + row.len;
    if (strcmp(value, "=1") != 0 && strcmp(value, "=0") != 0) {
        setText(p_ret, size, row.refusal);
        return -2;
    }
    const bool on = value[1] == '1';
    if (on == (elog ? elogRunning() : ftpServerRunning())) {
        return -4;
    }
    return elog ? switchElog(on) : switchFtpServer(on);
}

int runRow(hw_at_t* handle, const at_cmd_t& row, const char* p_cmd, int form, char* p_ret, unsigned size) {
    priv_data_t* priv = privOf(handle);
    if (priv == nullptr) {
        return -1;
    }
    switch (row.kind) {
        case RowKind::UNSUPPORTED:
            return -9;
        case RowKind::ELFUN:
        case RowKind::ELCFGUL:
            return localSwitch(row, p_cmd, form, p_ret, size);
        case RowKind::CFUN:
        case RowKind::SEND:
            break;
    }
    const char* keyword = row.keyword[form];
    if (keyword == nullptr) {
        setText(p_ret, size, row.refusal);
        return -2;
    }
    setText(p_ret, size, keyword);
    const int ret = sendText(priv, p_cmd, p_ret, size);
    if (ret != 0) {
        LOGW("Failed to call %s!ret:0x%x", row.handler, static_cast<unsigned>(ret));
    }
    return ret;
}

}  // namespace

int runKnownCommand(hw_at_t* handle, const char* word, const char* p_cmd, int form, char* p_ret, unsigned size) {
    const at_cmd_t* row = findRow(word);
    return row == nullptr ? -6 : runRow(handle, *row, p_cmd, form, p_ret, size);
}

int hw_at_send_command(hw_at_t* handle, const char* p_cmd, char* p_ret, unsigned size) {
    priv_data_t* priv = privOf(handle);
    if (priv == nullptr) {
        return -1;
    }
    if (p_cmd == nullptr || p_ret == nullptr || size == 0) {
        return -2;
    }
    if (const at_cmd_t* row = findRow(p_cmd); row != nullptr) {
        const int form = formOf(p_cmd + row->len);
        return form < 0 ? -2 : runRow(handle, *row, p_cmd, form, p_ret, size);
    }
    return sendText(priv, p_cmd, p_ret, size);
}

}  // namespace runtime::at
