// Bytes through a channel. Uplink: what a COM's reader reads becomes modem data (data mode) or AT lines
// for the interpreter, the plug-ins or the modem. Downlink: modem output, interpreter answers and
// reports are queued per channel and written to the COM by its flush thread, after the terminal settings.
#include <sys/time.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "Amux.h"
#include "ComTable.h"
#include "Log.h"
#include "Telephony.h"
#include "Terminal.h"
#include "common/AtLogMask.h"
#include "rvx/at_param.h"
#include "rvx/rvx_mdm.h"

namespace rvxd {

namespace {

using namespace std::chrono_literals;

constexpr char kRatRtc[] = "\r\n^DRATRTC: ";
constexpr char kCmeError[] = "\r\n+CME ERROR: ";
constexpr size_t kMuxRead = 3100;

std::deque<BufferNode>& queueOf(Channel& ch, int mask) {
    return mask == QUEUE_UPLINK ? ch.uplink : mask == QUEUE_MODEM ? ch.modem : ch.local;
}

/// Local time as YYYY-MM-DD hh:mm:ss.mmm.
std::string localTimeText() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    char text[64];
    snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 1000) % 1000);
    return text;
}

/// Error rewriting of a modem reply after CMEE. Returns false when the output is to be dropped.
bool rewriteCmeError(std::string& text, bool& replace, std::string& replacement) {
    const size_t at = text.find(kCmeError);
    if (at == std::string::npos) {
        return true;
    }
    const int cmee = terminal().cmee;
    if (cmee == 1) {
        return true;
    }
    const size_t lineEnd = text.find("\r\n", at + 2);
    if (cmee == 0) {
        text = text.substr(0, at) + "\r\nERROR\r\n";
        return true;
    }
    if (cmee != 2) {
        return true;
    }
    const char* number = text.c_str() + at + strlen(kCmeError);
    char* numberEnd = nullptr;
    const long code = strtol(number, &numberEnd, 10);
    if (numberEnd == number) {
        return true;  // a modem that already answers in words keeps its words
    }
    const bool known = (code >= 0 && code <= 82 && !sc_atiext_cme_text(code).empty()) || code == 100 || code == 134 ||
                       (code >= 257 && code <= 264) || (code >= 703 && code <= 709) || (code >= 800 && code <= 806) ||
                       (code >= 65280 && code <= 65283);
    if (!known) {
        return true;
    }
    const std::string_view t =
        code == 134 ? std::string_view("service option temporarily out of order (#34)\r\n") : sc_atiext_cme_text(code);
    text.erase(at, lineEnd == std::string::npos ? std::string::npos : lineEnd + 2 - at);
    replace = true;
    replacement = t.empty() ? std::string() : std::string(kCmeError) + std::string(t);
    return !t.empty();
}

/// Post-processing of one piece of modem output (kind 1 node) into ready text on queue 2.
void modemDataHandle(Channel& ch, std::string text, uint8_t flag, bool hasData) {
    if (!hasData) {
        if (flag != 0) {
            uint16_t len = 0;
            atiext_handle_aep_unsolited_com(ch.phone, "", &len, flag);
            tp_atiext_add_buffer_node_to_at_queue_ex(ch.id, QUEUE_MODEM, flag, 2, {});
        }
        return;
    }
    const bool command = ch.stat == CHANNEL_COMMAND;
    // The real-time clock answer carries the local time; data mode passes untouched.
    if (command) {
        if (const size_t at = text.find(kRatRtc); at != std::string::npos) {
            char number[11] = {};
            const char* p = text.c_str() + at + strlen(kRatRtc);
            for (size_t i = 0; i < 10 && (std::isdigit(static_cast<unsigned char>(p[i])) || p[i] == '-'); ++i) {
                number[i] = p[i];
            }
            char out[128];
            snprintf(out, sizeof(out), "%s\"%s\",%lu\r\n\r\nOK\r\n", kRatRtc, localTimeText().c_str(),
                     strtoul(number, nullptr, 10));
            tp_atiext_add_buffer_node_to_at_queue(ch.id, QUEUE_MODEM, out);
            return;
        }
    }
    bool replace = false;
    std::string replacement;
    bool keep = true;
    if (command) {
        keep = rewriteCmeError(text, replace, replacement);
        uint16_t len = static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF));
        atiext_handle_aep_unsolited_com(ch.phone, text.c_str(), &len, flag);
    }
    if (replace) {
        if (keep) {
            tp_atiext_add_buffer_node_to_at_queue(ch.id, QUEUE_MODEM, replacement);
        }
        return;
    }
    tp_atiext_add_buffer_node_to_at_queue(ch.id, QUEUE_MODEM, std::move(text));
}

/// Channel state after a modem flag; on a multiplexed COM also the link control of the table.
void modemFlagHandle(Channel& ch, uint8_t flag) {
    const Com& com = atiext_com(ch.comSlot);
    int stat = -1;
    switch (flag) {
        case 1:
        case 102:
            stat = CHANNEL_COMMAND;
            break;
        case 2:
            stat = CHANNEL_BLOCKED;
            break;
        case 3:
        case 101:
            stat = CHANNEL_DATA;
            break;
        default:
            break;
    }
    if (stat >= 0) {
        ch.stat = static_cast<uint8_t>(stat);
    }
    RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][GVAL]: HLS flag handle.g_atiext_channel[%d].channel_stat =%d\n", ch.id - 1,
            ch.stat.load());
    if (!com.mux) {
        return;
    }
    Amux& amux = amux_instance(com.muxSlot);
    auto control = [&](int id, uint8_t value) { amux.linkControl(ch.link, id, &value); };
    switch (flag) {
        case 1:
            control(1, 0xFB);
            break;
        case 2:
            control(1, 0xF7);
            break;
        case 3:
            control(1, 0x08);
            break;
        case 4:
            control(1, 0x80);
            break;
        case 5:
            control(1, 0x7F);
            break;
        case 101:
            control(0, 0x00);
            control(1, 0x04);
            break;
        case 102:
            control(0, 0x01);
            break;
        default:
            break;
    }
}

/// Text formatted for the terminal: numeric results with V 0, S3 and S4 in place of CR and LF.
std::string formatForTerminal(std::string text) {
    const TerminalSettings& t = terminal();
    if (t.verbose == 0) {
        static constexpr std::pair<const char*, const char*> kNumeric[] = {
            {"\r\nOK\r\n", "0\r"}, {"\r\nERROR\r\n", "4\r"}, {"\r\nNO CARRIER\r\n", "3\r"}};
        for (const auto& [verbose, numeric] : kNumeric) {
            if (const size_t at = text.find(verbose); at != std::string::npos) {
                text = text.substr(0, at) + numeric;
            }
        }
        if (text.size() > 2 && text.compare(0, 2, "\r\n") == 0) {
            text.erase(0, 2);
        }
    }
    const int s3 = t.s3;
    const int s4 = t.s4;
    if (s3 != 13 || s4 != 10) {
        for (char& c : text) {
            if (c == '\r') {
                c = static_cast<char>(s3);
            } else if (c == '\n') {
                c = static_cast<char>(s4);
            }
        }
    }
    return text;
}

int writeRaw(Channel& ch, std::string_view data) {
    if (ch.comSlot == kNoComSlot) {
        return -1;
    }
    Com& com = atiext_com(ch.comSlot);
    if (com.mux) {
        // Link 0 is written while the COM is not multi-link, other links only while it is.
        if ((ch.link == 0) != (com.multiLink == 0)) {
            return -1;
        }
        return amux_instance(com.muxSlot).write(0, ch.link, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    }
    const int h = com.handle;
    if (h < 0 || com.desc.write == nullptr) {
        return -1;
    }
    const int n = com.desc.write(h, reinterpret_cast<const uint8_t*>(data.data()), 0, static_cast<int>(data.size()));
    if (n < static_cast<int>(data.size())) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Write data to com failure!\n");
        return -1;
    }
    return 0;
}

/// Applies S5 editing: each backspace removes itself and the character before it.
std::string editLine(const std::string& line) {
    const char s5 = static_cast<char>(terminal().s5.load());
    std::string out;
    for (const char c : line) {
        if (c == s5) {
            if (!out.empty()) {
                out.pop_back();
            }
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool lineComplete(const std::string& s) {
    return !s.empty() && (s.back() == '\r' || s.back() == 26);
}

void handleLine(Channel& ch, std::string line) {
    line = editLine(line);
    const bool atLine = line.size() > 3 && (line[0] == 'A' || line[0] == 'a') && (line[1] == 'T' || line[1] == 't');
    if (atLine || (line.size() >= 3 && line.compare(0, 3, "+++") == 0)) {
        dt_amux_set_current_channel_id(ch.id);
        dt_at_cmd_line_process(line.data(), line.size(), ch.id);
        return;
    }
    if (line.find("AT\r") != std::string::npos || line.find("at\r") != std::string::npos) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: return OK!!\n");
        tp_atiext_add_buffer_node_to_at_queue(ch.id, QUEUE_MODEM, "\r\nOK\r\n");
        return;
    }
    uint16_t len = static_cast<uint16_t>(line.size());
    atiext_handle_aep_distribute_data(ch.id, line.data(), &len, 0);
    if (len == 0) {
        return;
    }
    line.resize(std::min<size_t>(len, line.size()));
    tpm_tel_ati_chl_open(ch.phone, ch.id);
    RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Send to HLS data:\n");
    const std::string masked = common::maskAtText(line);
    tp_os_buf_output_ext(TP_MOD_ATIEXT, TP_LOG_FLOW, "trace_data", masked.data(), masked.size());
    const int ret = tpm_tel_ati_data_send(ch.phone, ch.id, reinterpret_cast<const uint8_t*>(line.data()),
                                          static_cast<uint16_t>(line.size()), 0);
    if (ret < 0) {
        std::string rsp;
        sc_atiext_cme_error(rsp, 100);
        tp_atiext_add_buffer_node_to_at_queue(ch.id, QUEUE_LOCAL, rsp);
    }
    RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Send to HLS result is %d!\n", ret);
}

}  // namespace

int tp_atiext_add_buffer_node_to_at_queue(uint8_t channelId, int mask, std::string buffer) {
    if (atiext_channel(channelId) == nullptr) {
        RVX_LOG(TP_MOD_ATIEXT,
                "[ATIEXT][FLOW]: tp_atiext_add_buffer_node_to_at_queue--parameter error channel_id:0x%x buffer:0x%x!\n",
                channelId, 1u);
        return -1;
    }
    return tp_atiext_add_buffer_node_to_at_queue_ex(channelId, mask, 0, 2, std::move(buffer));
}

int tp_atiext_add_buffer_node_to_at_queue_ex(uint8_t channelId, int mask, uint8_t flag, uint8_t kind,
                                             std::string buffer) {
    Channel* ch = atiext_channel(channelId);
    if (ch == nullptr) {
        return -1;
    }
    {
        std::lock_guard lock(ch->mutex);
        for (const int q : {QUEUE_UPLINK, QUEUE_MODEM, QUEUE_LOCAL}) {
            if (mask & q) {
                queueOf(*ch, q).push_back(BufferNode{buffer, flag, kind});
            }
        }
    }
    if (mask & (QUEUE_MODEM | QUEUE_LOCAL)) {
        atiext_wake_flush_of_channel(channelId);
    }
    return 0;
}

void tp_atiext_free_all_node_in_queue(uint8_t channelId, int mask) {
    Channel* ch = atiext_channel(channelId);
    if (ch == nullptr) {
        return;
    }
    std::lock_guard lock(ch->mutex);
    for (const int q : {QUEUE_UPLINK, QUEUE_MODEM, QUEUE_LOCAL}) {
        if (mask & q) {
            queueOf(*ch, q).clear();
        }
    }
}

int atiext_acm_downlink_cb(uint8_t channelId, uint8_t* buffer, uint16_t len, uint8_t flag) {
    if (atiext_channel(channelId) == nullptr) {
        return -1;
    }
    if (buffer == nullptr) {
        return tp_atiext_add_buffer_node_to_at_queue_ex(channelId, QUEUE_MODEM, flag, 1, {});
    }
    // A kind 1 node with data is marked by a non-empty text; an empty piece carries nothing.
    return tp_atiext_add_buffer_node_to_at_queue_ex(channelId, QUEUE_MODEM, flag, 1,
                                                    std::string(reinterpret_cast<const char*>(buffer), len));
}

int tp_atiext_send_urc(const char* text, int phone) {
    if (text == nullptr) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: tp_atiext_send_urc() input parameter error!\n");
        return -1;
    }
    int taken = 0;
    for (uint8_t id = 1; id <= kChannelCount; ++id) {
        Channel* ch = atiext_channel(id);
        if (ch->phone == phone && ch->stat == CHANNEL_COMMAND && ch->comSlot != kNoComSlot && ch->urc == 1) {
            const std::string copy(text);
            atiext_acm_downlink_cb(id, reinterpret_cast<uint8_t*>(const_cast<char*>(copy.data())),
                                   static_cast<uint16_t>(std::min<size_t>(copy.size(), 0xFFFF)), 0);
            ++taken;
        }
    }
    return taken > 0 ? 0 : -1;
}

int atiext_write_to_com(uint8_t channelId, std::string_view text) {
    Channel* ch = atiext_channel(channelId);
    if (ch == nullptr) {
        return -1;
    }
    if (ch->stat == CHANNEL_COMMAND) {
        return writeRaw(*ch, formatForTerminal(std::string(text)));
    }
    return writeRaw(*ch, text);
}

int atiext_distribute_uplink(uint8_t channelId, const uint8_t* data, size_t len) {
    Channel* ch = atiext_channel(channelId);
    if (ch == nullptr) {
        return -1;
    }
    int status = 1;
    if (at_modem_query_status(&status) == 0 && status == 0) {
        tp_atiext_send_urc("\r\n^DEXCPTINFO: 0,5\r\n", ch->phone);
        at_modem_handle_exception();
    }
    if (ch->stat == CHANNEL_DATA) {
        // Data mode: bytes go to the modem as they are, in pieces of what a request can carry.
        for (size_t off = 0; off < len;) {
            const size_t n = std::min<size_t>(len - off, 0xFFFF);
            tpm_tel_ati_data_send(ch->phone, channelId, data + off, static_cast<uint16_t>(n), 0);
            off += n;
        }
        return 0;
    }
    if (ch->stat == CHANNEL_BLOCKED) {
        return 0;
    }
    if (terminal().echo == 1) {
        atiext_write_to_com(channelId, std::string_view(reinterpret_cast<const char*>(data), len));
    }
    // Cut into pieces at CR and Ctrl-Z; S3 and S4 become CR and LF; a LF right after a CR is dropped,
    // also when the CR ended the previous chunk.
    const int s3 = terminal().s3;
    const int s4 = terminal().s4;
    std::vector<std::string> pieces;
    std::string piece;
    bool afterCr = ch->uplinkAfterCr;
    for (size_t i = 0; i < len && data[i] != 0; ++i) {
        uint8_t b = data[i];
        if (b == s3) {
            b = '\r';
        } else if (b == s4) {
            b = '\n';
        }
        if (b == '\n' && afterCr) {
            afterCr = false;
            continue;
        }
        afterCr = b == '\r';
        piece.push_back(static_cast<char>(b));
        if (b == '\r' || b == 26) {
            pieces.push_back(std::move(piece));
            piece.clear();
        }
    }
    ch->uplinkAfterCr = afterCr;
    if (!piece.empty()) {
        pieces.push_back(std::move(piece));
    }
    std::vector<std::string> lines;
    {
        std::lock_guard lock(ch->mutex);
        for (std::string& p : pieces) {
            if (!ch->uplink.empty() && !lineComplete(ch->uplink.back().data)) {
                std::string& open = ch->uplink.back().data;
                if (open.size() + p.size() > kMaxAtLine) {
                    // Over-long: the line and the rest of the chunk are dropped.
                    ch->uplink.pop_back();
                    return -1;
                }
                open += p;
            } else {
                if (p.size() > kMaxAtLine) {
                    return -1;
                }
                ch->uplink.push_back(BufferNode{std::move(p), 0, 2});
            }
        }
        while (!ch->uplink.empty() && lineComplete(ch->uplink.front().data)) {
            lines.push_back(std::move(ch->uplink.front().data));
            ch->uplink.pop_front();
        }
    }
    for (std::string& line : lines) {
        handleLine(*ch, std::move(line));
    }
    return 0;
}

void atiext_flush_com(int slot) {
    for (uint8_t id = 1; id <= kChannelCount; ++id) {
        Channel& ch = *atiext_channel(id);
        if (ch.comSlot != slot) {
            continue;
        }
        for (const int q : {QUEUE_LOCAL, QUEUE_MODEM}) {
            for (;;) {
                BufferNode node;
                {
                    std::lock_guard lock(ch.mutex);
                    auto& queue = queueOf(ch, q);
                    if (queue.empty()) {
                        break;
                    }
                    node = std::move(queue.front());
                    queue.pop_front();
                }
                if (node.kind == 1) {
                    modemDataHandle(ch, std::move(node.data), node.flag, !node.data.empty() || node.flag == 0);
                } else if (node.flag != 0) {
                    if (atiext_com(slot).mux) {
                        std::this_thread::sleep_for(20ms);
                    }
                    modemFlagHandle(ch, node.flag);
                } else {
                    if (ch.stat == CHANNEL_COMMAND) {
                        const std::string masked = common::maskAtText(node.data.substr(0, 49));
                        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: channel(%d)downlink: %s\n", id, masked.c_str());
                    }
                    atiext_write_to_com(id, node.data);
                }
            }
        }
    }
}

void atiext_reader_loop(int slot) {
    Com& com = atiext_com(slot);
    std::vector<uint8_t> buffer(com.mux ? kMuxRead : static_cast<size_t>(std::max(com.desc.read_len, 1)));
    while (true) {
        if (com.closing) {
            RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: COM is going to close\n");
            return;
        }
        if (com.mux) {
            uint8_t dlc = 0;
            const int n = amux_instance(com.muxSlot).read(0, &dlc, buffer.data(), kMuxRead, 20);
            uint8_t channel = 0;
            if (n > 0 && acm_get_channel_id(slot, dlc, &channel) == 0) {
                atiext_distribute_uplink(channel, buffer.data(), static_cast<size_t>(n));
            } else if (n == -4 && dlc != 0) {
                acm_get_channel_id(slot, dlc, &channel);
            } else if (n == -3 && com.multiLink) {
                for (uint8_t id = 1; id <= kChannelCount; ++id) {
                    Channel* ch = atiext_channel(id);
                    if (ch->comSlot == slot && ch->link == dlc) {
                        atiext_channel_close(id);
                    }
                }
            }
            continue;
        }
        const int n = com.desc.read(com.handle, buffer.data(), 0, static_cast<int>(buffer.size()), 20);
        if (n > 0) {
            uint8_t channel = 0;
            if (acm_get_channel_id(slot, 0, &channel) != 0 ||
                atiext_distribute_uplink(channel, buffer.data(), static_cast<size_t>(n)) != 0) {
                RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: General com distribute data failure\n");
            }
        } else if (n == -10) {
            RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: com link disconnect!\n");
            bool attached = false;
            for (uint8_t id = 1; id <= kChannelCount; ++id) {
                attached = attached || atiext_channel(id)->comSlot == slot;
            }
            if (attached && com.status != ATIEXT_COM_LOST) {
                com.status = ATIEXT_COM_LOST;
                com.flush.post();
                // The next client's first line must reach a fresh channel, not one about to be released
                // with its answer: read on once the flush thread has let the old channel go.
                for (int i = 0; i < 1000 && com.status == ATIEXT_COM_LOST && !com.closing; ++i) {
                    std::this_thread::sleep_for(1ms);
                }
            }
        } else if (n == -11) {
            tp_socket_peer_closed(slot);
            return;
        } else if (n < 0) {
            std::this_thread::sleep_for(20ms);
        }
    }
}

}  // namespace rvxd
