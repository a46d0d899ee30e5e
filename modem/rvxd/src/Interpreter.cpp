// The AT command-line interpreter: a line is split into single commands after V.250 syntax, each is
// offered to the extension tables and then the built-in table, and what nobody takes goes to the modem.
#include <cctype>
#include <cstring>

#include "Atiext.h"
#include "ComTable.h"
#include "Log.h"
#include "Telephony.h"
#include "common/AtLogMask.h"

namespace rvxd {

namespace {

constexpr int kExtSlots = 40;
constexpr uint32_t kLineCommandTimeoutMs = 35000;
constexpr const char* kOk = "\r\nOK\r\n";
constexpr const char* kFixedError = "\r\n+CME ERROR: 100\r\n";

const atiext_at_cmd_st* gExtTables[2][kExtSlots] = {};

bool isEnd(char c) {
    return c == '\r' || c == 26;
}

/// Splits the commands of a line (after "AT") into "AT<command>\r" texts. False on a syntax error.
bool splitLine(const char* line, size_t len, std::vector<std::string>& commands) {
    size_t pos = 2;
    auto skipSpaces = [&] {
        while (pos < len && line[pos] == ' ') {
            ++pos;
        }
    };
    for (;;) {
        skipSpaces();
        if (pos >= len) {
            return false;
        }
        const char c = line[pos];
        const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string cmd;
        if (isEnd(c)) {
            commands.push_back("AT\r");
            return true;
        }
        if (c == ';') {
            commands.push_back("AT\r");
            ++pos;
            continue;
        }
        if (c == '+' || c == '^' || c == '$') {
            while (pos < len && line[pos] != '=' && line[pos] != '?' && line[pos] != ';' && !isEnd(line[pos])) {
                if (line[pos] != ' ') {
                    cmd.push_back(line[pos]);
                }
                ++pos;
            }
            if (pos < len && line[pos] == '=') {
                cmd.push_back(line[pos++]);
                while (pos < len && line[pos] != ';' && !isEnd(line[pos])) {
                    if (line[pos] == '"') {
                        const char* close = static_cast<const char*>(memchr(line + pos + 1, '"', len - pos - 1));
                        if (close == nullptr) {
                            return false;
                        }
                        const size_t end = static_cast<size_t>(close - line) + 1;
                        cmd.append(line + pos, end - pos);
                        pos = end;
                        continue;
                    }
                    if (line[pos] != ' ') {
                        cmd.push_back(line[pos]);
                    }
                    ++pos;
                }
            } else if (pos < len && line[pos] == '?') {
                cmd.push_back(line[pos++]);
                skipSpaces();
            }
        } else if (up == 'S') {
            cmd.push_back(line[pos++]);
            if (pos >= len || !std::isdigit(static_cast<unsigned char>(line[pos]))) {
                return false;
            }
            while (pos < len && std::isdigit(static_cast<unsigned char>(line[pos]))) {
                cmd.push_back(line[pos++]);
            }
            skipSpaces();
            if (pos < len && line[pos] == '?') {
                cmd.push_back(line[pos++]);
            } else if (pos < len && line[pos] == '=') {
                cmd.push_back(line[pos++]);
                skipSpaces();
                while (pos < len && std::isdigit(static_cast<unsigned char>(line[pos]))) {
                    cmd.push_back(line[pos++]);
                }
            }
            skipSpaces();
            if (pos >= len || (line[pos] != ';' && !isEnd(line[pos]))) {
                return false;
            }
        } else if (up == 'D') {
            while (pos < len && line[pos] != ';' && !isEnd(line[pos])) {
                cmd.push_back(line[pos++]);
            }
            if (pos < len && line[pos] == ';') {
                cmd.push_back(line[pos++]);
                if (pos >= len || !isEnd(line[pos])) {
                    return false;
                }
            }
        } else if ((c == '&' && pos + 1 < len && std::isalpha(static_cast<unsigned char>(line[pos + 1]))) ||
                   std::isalpha(static_cast<unsigned char>(c))) {
            if (c == '&') {
                cmd.push_back(line[pos++]);
            }
            cmd.push_back(line[pos++]);
            skipSpaces();
            // The built-in table answers reads and tests of basic commands too (ATE?, ATV=?).
            if (pos < len && line[pos] == '?') {
                cmd.push_back(line[pos++]);
            } else if (pos + 1 < len && line[pos] == '=' && line[pos + 1] == '?') {
                cmd.append("=?");
                pos += 2;
            }
            while (pos < len && std::isdigit(static_cast<unsigned char>(line[pos]))) {
                cmd.push_back(line[pos++]);
            }
        } else {
            return false;
        }
        commands.push_back("AT" + cmd + "\r");
        if (pos >= len) {
            return false;
        }
        if (isEnd(line[pos])) {
            return true;
        }
        if (line[pos] == ';') {
            ++pos;
            skipSpaces();
            if (pos < len && isEnd(line[pos])) {
                return true;
            }
        }
    }
}

/// Name of a command as the tables spell it; empty when the command has none.
std::string commandName(const std::string& t) {
    std::string name = "AT";
    const char third = t[2];
    if (third == '^' || third == '+') {
        for (size_t i = 2; i < t.size() && t[i] != '=' && t[i] != '?' && t[i] != '\r' && name.size() < 62; ++i) {
            name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(t[i]))));
        }
        return name;
    }
    auto upAt = [&](size_t i) {
        return i < t.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(t[i]))) : '\0';
    };
    if (upAt(2) == 'D') {
        if (upAt(3) == 'T') {
            return "ATDT";
        }
        if (upAt(3) == 'E') {
            return upAt(4) == 'X' ? "ATDEX" : "ATDE";
        }
        return "ATD";
    }
    if (third == '&' && std::isalpha(static_cast<unsigned char>(upAt(3)))) {
        return std::string("AT&") + upAt(3);
    }
    if (upAt(2) == 'S' && std::isdigit(static_cast<unsigned char>(upAt(3)))) {
        // The whole register number: ATS45 is S45, not S4.
        name = "ATS";
        for (size_t i = 3; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i) {
            name.push_back(t[i]);
        }
        return name;
    }
    if (std::isalpha(static_cast<unsigned char>(third))) {
        return std::string("AT") + upAt(2);
    }
    return {};
}

bool stopsLine(const std::string& rsp) {
    for (const char* word :
         {"\r\nERROR\r\n", "\r\n+CME ERROR:", "\r\nBUSY\r\n", "\r\nNO DIALTONE\r\n", "\r\nCONNECT\r\n"}) {
        if (rsp.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void queueLocal(uint8_t channelId, std::string text) {
    tp_atiext_add_buffer_node_to_at_queue(channelId, QUEUE_LOCAL, std::move(text));
}

}  // namespace

int sc_atiext_find_and_excute_at_cmd(std::string& cmd, std::vector<std::string>& responses, uint8_t,
                                     const atiext_at_cmd_st* table) {
    if (cmd.size() <= 2) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: sc_atiext_find_and_excute_at_cmd()-parameter error! len%zu\n",
                cmd.size());
        return -1;
    }
    const std::string name = commandName(cmd);
    if (name.empty()) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: sc_atiext_find_and_excute_at_cmd()-parameter error :%s(len:%zu)!\n",
                common::maskAtText(cmd).c_str(), cmd.size());
        return -1;
    }
    bool matched = false;
    for (const atiext_at_cmd_st* row = table; row->name != nullptr; ++row) {
        if (name != row->name) {
            continue;
        }
        matched = true;
        const size_t after = name.size();
        const char next = after < cmd.size() ? cmd[after] : '\r';
        std::string rsp;
        int result = 1;
        if (next == '?') {
            result = row->read ? row->read(rsp, cmd.c_str() + after) : 1;
        } else if (next == '=' && after + 1 < cmd.size() && cmd[after + 1] == '?') {
            result = row->test ? row->test(rsp, nullptr) : 1;
        } else if (next == '=') {
            result = row->set ? row->set(rsp, cmd.c_str() + after + 1) : 1;
        } else if (next == '\r' || next == ';') {
            result = row->set ? row->set(rsp, "\r") : 1;
        } else {
            result = row->set ? row->set(rsp, cmd.c_str() + after) : 1;
        }
        if (!rsp.empty() && rsp.size() < kMaxAtLine) {
            responses.push_back(std::move(rsp));
        }
        if (result != 1) {
            cmd.clear();
            return 0;
        }
    }
    return matched ? 1 : -1;
}

int dt_at_handle_ext_cmd(std::string& cmd, std::vector<std::string>& responses, uint8_t channelId) {
    const std::string masked = common::maskAtText(cmd.substr(0, 49));
    RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: channel(%d)uplink: %s\n", channelId, masked.c_str());
    int phone = -1;
    if (tp_atiext_get_current_phone_id(channelId, &phone) != 0 || (phone != 0 && phone != 1)) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: channel %d has no phone\n", channelId);
        return -1;
    }
    for (int slot = kExtSlots - 1; slot >= 0; --slot) {
        const atiext_at_cmd_st* table = gExtTables[phone][slot];
        if (table != nullptr && sc_atiext_find_and_excute_at_cmd(cmd, responses, channelId, table) == 0) {
            return 0;
        }
    }
    return sc_atiext_find_and_excute_at_cmd(cmd, responses, channelId, atiext_builtin_table()) == 0 ? 0 : 1;
}

int dt_at_cmd_line_process(const char* line, size_t len, uint8_t channelId) {
    std::vector<std::string> commands;
    const bool startsAt = len >= 2 && std::toupper(static_cast<unsigned char>(line[0])) == 'A' &&
                          std::toupper(static_cast<unsigned char>(line[1])) == 'T';
    if (len > kMaxAtLine || !startsAt || !splitLine(line, len, commands) || commands.empty()) {
        std::string rsp;
        sc_atiext_cme_error(rsp, 100);
        queueLocal(channelId, rsp);
        return -1;
    }
    int phone = 0;
    tp_atiext_get_current_phone_id(channelId, &phone);
    if (commands.size() == 1) {
        std::string cmd = commands[0];
        std::vector<std::string> responses;
        const int handled = dt_at_handle_ext_cmd(cmd, responses, channelId);
        for (std::string& r : responses) {
            queueLocal(channelId, std::move(r));
        }
        if (handled != 0) {
            tpm_tel_ati_chl_open(phone, channelId);
            const int ret =
                tpm_tel_ati_data_send(phone, channelId, reinterpret_cast<const uint8_t*>(commands[0].data()),
                                      static_cast<uint16_t>(commands[0].size()), 0);
            if (ret < 0) {
                std::string rsp;
                sc_atiext_cme_error(rsp, 100);
                queueLocal(channelId, rsp);
            }
            RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Send to HLS result is %d!\n", ret);
        }
        return 0;
    }
    for (const std::string& original : commands) {
        std::string cmd = original;
        std::vector<std::string> responses;
        const int handled = dt_at_handle_ext_cmd(cmd, responses, channelId);
        bool stop = false;
        for (std::string& r : responses) {
            if (const size_t ok = r.find(kOk); ok != std::string::npos) {
                queueLocal(channelId, r.substr(0, ok));
            } else {
                stop = stop || stopsLine(r);
                queueLocal(channelId, std::move(r));
            }
            if (stop) {
                break;
            }
        }
        if (stop) {
            return 0;
        }
        if (handled == 0) {
            continue;
        }
        tpm_tel_ati_chl_open(phone, channelId);
        std::string reply(kMaxAtLine, '\0');
        if (tpm_send_at_sync_on_channel(channelId, original.c_str(), reply.data(), kMaxAtLine, kLineCommandTimeoutMs,
                                        phone) != 0) {
            // No answer within the usual time: the fixed error ends the line.
            queueLocal(channelId, kFixedError);
            return 0;
        }
        reply.resize(strlen(reply.c_str()));
        if (const size_t ok = reply.find(kOk); ok != std::string::npos) {
            queueLocal(channelId, reply.substr(0, ok));
        } else {
            queueLocal(channelId, reply);
            return 0;
        }
    }
    queueLocal(channelId, kOk);
    return 0;
}

int tp_atiext_register_ext_at_cmd(const atiext_at_cmd_st* table, int phone) {
    if (table == nullptr || (phone != 0 && phone != 1)) {
        return -1;
    }
    for (int slot = 0; slot < kExtSlots; ++slot) {
        if (gExtTables[phone][slot] == nullptr) {
            gExtTables[phone][slot] = table;
            return slot;
        }
    }
    RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Register extend at cmd unsuccessfully!--at cmd list is full!\n");
    return -1;
}

int tp_atiext_unregister_ext_at_cmd(int slot, int phone) {
    if (slot < 0 || slot >= kExtSlots || (phone != 0 && phone != 1) || gExtTables[phone][slot] == nullptr) {
        RVX_LOG(TP_MOD_ATIEXT,
                "[ATIEXT][FLOW]: Unregister extend at cmd unsuccessfully!--at cmd list has been "
                "unregistered!\n");
        return -1;
    }
    gExtTables[phone][slot] = nullptr;
    return 0;
}

}  // namespace rvxd
