#include "PcLogControl.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MlaLog.h"
#include "ModemLogAgent.h"
#include "qv_pex_pub/process_lookup.h"
#include "qv_pex_pub/process_notify.h"
#include "qv_pex_pub/pub_cfg.h"
#include "qv_pex_pub/pub_status.h"

namespace qv_pex_mla {
namespace {

using namespace qv_pex_pub;
using namespace std::chrono_literals;

constexpr const char* kRecorder = "qv-elog";
constexpr const char* kRecorderSocket = "/tmp/UNIX.elog.domain";
constexpr std::string_view kOk = "\r\nOK\r\n";
constexpr std::string_view kError = "\r\nERROR\r\n";
constexpr int kRecorderChecks = 6;

/// The PC-log state and what the read forms report. One lock: the socket thread, the PC thread and the
/// engine's threads (through is_pc_log_transfering) all reach it.
struct State {
    std::recursive_mutex lock;
    bool open = false;
    int current = -1;
    int ddset[2] = {0, 0};    // state, tsap
    int ddts[3] = {0, 0, 0};  // data type, direction, switch
    int dtrace[2] = {0, 0};   // mode, data location
};

State& state() {
    static State s;
    return s;
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/// Case-blind search, bounded by the data's length (PC blocks carry no terminator).
bool containsNoCase(std::string_view data, std::string_view word) {
    return std::search(data.begin(), data.end(), word.begin(), word.end(),
                       [](char a, char b) { return upper(a) == upper(b); }) != data.end();
}

bool startsWithAt(std::string_view data) {
    return data.size() >= 2 && upper(data[0]) == 'A' && upper(data[1]) == 'T';
}

int writeText(std::string_view text) {
    return mla_write_to_pc(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}

/// The kind of log-control command in `data`, searched in this order, or nothing.
std::optional<int> commandKind(std::string_view data) {
    if (containsNoCase(data, "AT^DDSET")) {
        return kKindDdset;
    }
    if (containsNoCase(data, "AT^DDTS")) {
        return kKindDdts;
    }
    if (containsNoCase(data, "AT^DTRACE")) {
        return kKindDtrace;
    }
    return std::nullopt;
}

enum class Form { Read, Test, Set };

struct Parsed {
    Form form = Form::Set;
    std::vector<std::optional<int>> params;  // in order; a missing one is absent
};

/// Leading decimal number of a field, as the usual conversion reads it (blanks skipped, 0 for no digits).
int fieldValue(std::string_view field) {
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) {
        field.remove_prefix(1);
    }
    int value = 0;
    std::from_chars(field.data(), field.data() + field.size(), value);
    return value;
}

/// Finds `name` (exact case) and reads the form and the comma-separated parameters after it. Empty fields are
/// skipped, as a tokenizer would, so "1,,0" has two parameters.
std::optional<Parsed> parseCommand(std::string_view data, std::string_view name) {
    const size_t at = data.find(name);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = data.substr(at + name.size());
    Parsed p;
    if (!rest.empty() && rest.front() == '?') {
        p.form = Form::Read;
        return p;
    }
    if (rest.size() >= 2 && rest[0] == '=' && rest[1] == '?') {
        p.form = Form::Test;
        return p;
    }
    if (!rest.empty() && rest.front() == '=') {
        rest.remove_prefix(1);
    }
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view field = rest.substr(0, comma);
        if (!field.empty()) {
            p.params.emplace_back(fieldValue(field));
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return p;
}

std::optional<int> param(const Parsed& p, size_t i) {
    return i < p.params.size() ? p.params[i] : std::nullopt;
}

int replyWithOk(const std::string& text) {
    return writeText(text + std::string(kOk));
}

/// Replies are formatted into a 200-byte buffer, as the PC tools expect no longer ones.
using Reply = char[200];

int unsupported(std::string_view at) {
    MLA_LOG("mla do not support the at:%.*s. ", static_cast<int>(at.size()), at.data());
    return PUB_ERR_FORMAT;
}

/// The set forms: each reads its parameters, opens or closes its channel and stores what the read form reports.
int setHls(const Parsed& p, std::string_view at) {
    const auto st = param(p, 0);
    const auto tsap = param(p, 1);
    if (!st) {
        MLA_LOG("state is null!!!");
        return PUB_ERR_INVALID_PARAM;
    }
    if (!tsap) {
        MLA_LOG("tsap is null!!!");
        return PUB_ERR_INVALID_PARAM;
    }
    MLA_LOG("state:%d ; tsap:%d.", *st, *tsap);
    State& s = state();
    if (*st == 1 && *tsap == 0) {
        if (mla_open_pc_log(ELOG_CHANNEL_HLS) != 0) {
            return PUB_ERR_FORMAT;
        }
        std::lock_guard guard(s.lock);
        s.ddset[0] = 1;
        s.ddset[1] = 0;
        return 0;
    }
    if (*st == 0 && *tsap == 0) {
        const int ret = mla_close_pc_log(ELOG_CHANNEL_HLS);
        std::lock_guard guard(s.lock);
        s.ddset[0] = s.ddset[1] = 0;
        return ret;
    }
    return unsupported(at);
}

int setPhy(const Parsed& p, std::string_view at) {
    const auto type = param(p, 0);
    if (!type) {
        MLA_LOG("data_type is null!!!");
        return PUB_ERR_INVALID_PARAM;
    }
    const auto direction = param(p, 1);
    if (!direction) {
        MLA_LOG("direction is null!!!");
    }
    const auto sw = param(p, 2);
    if (!sw) {
        MLA_LOG("switch is null!!!");
    }
    const int dir = direction.value_or(0);
    const int swv = sw.value_or(0);
    MLA_LOG("data_type:%d ; direction:%d; switch:%d.", *type, dir, swv);
    if ((*type != 1 && *type != 3) || (swv != 0 && swv != 1)) {
        return unsupported(at);
    }
    const int channel = *type == 1 ? ELOG_CHANNEL_PHY0 : ELOG_CHANNEL_PHY1;
    int ret;
    if (swv == 0) {
        if (mla_open_pc_log(channel) != 0) {
            return PUB_ERR_FORMAT;
        }
        ret = 0;
    } else {
        ret = mla_close_pc_log(channel);
    }
    State& s = state();
    std::lock_guard guard(s.lock);
    s.ddts[0] = *type;
    s.ddts[1] = dir;
    s.ddts[2] = swv;
    return ret;
}

int setPf(const Parsed& p, std::string_view at) {
    const auto mode = param(p, 0);
    if (!mode) {
        MLA_LOG("mode is null!!!");
        return PUB_ERR_INVALID_PARAM;
    }
    const auto location = param(p, 1);
    if (!location) {
        MLA_LOG("data_location is null!!!");
    }
    const int loc = location.value_or(0);
    MLA_LOG("mode:%d ; data_location:%d.", *mode, loc);
    State& s = state();
    if (*mode == 1 && loc == 0) {
        if (mla_open_pc_log(ELOG_CHANNEL_PF) != 0) {
            return PUB_ERR_FORMAT;
        }
        std::lock_guard guard(s.lock);
        s.dtrace[0] = 1;
        s.dtrace[1] = 0;
        return 0;
    }
    if (*mode == 0 && loc == 0) {
        const int ret = mla_close_pc_log(ELOG_CHANNEL_PF);
        std::lock_guard guard(s.lock);
        s.dtrace[0] = s.dtrace[1] = 0;
        return ret;
    }
    return unsupported(at);
}

void readHls(const State& s, Reply reply) {
    snprintf(reply, sizeof(Reply), "^DDSET:%d,%d", s.ddset[0], s.ddset[1]);
}
void readPhy(const State& s, Reply reply) {
    snprintf(reply, sizeof(Reply), "^DDTS:%d,%d,%d", s.ddts[0], s.ddts[1], s.ddts[2]);
}
void readPf(const State& s, Reply reply) {
    snprintf(reply, sizeof(Reply), "^DTRACE:%d,%d", s.dtrace[0], s.dtrace[1]);
}

/// One log-control command: what its read and test forms answer, and its set form.
struct Command {
    const char* handler;  // for the log
    std::string_view name;
    void (*read)(const State&, Reply);
    const char* test;
    int (*set)(const Parsed&, std::string_view);
};

const Command kHls{"treat_hls_log_at", "AT^DDSET", readHls, "^DDSET: (0,1),(0)", setHls};
const Command kPhy{"treat_phy_log_at", "AT^DDTS", readPhy, "^DDTS: (1,3),(0,1),(0,1)", setPhy};
const Command kPf{"treat_pf_log_at", "AT^DTRACE", readPf, "^DTRACE: (0,1),(0)", setPf};

/// The handler of one command: -104 when its name (exact case) is missing. The read and test forms write
/// their reply here and give the result of that write.
int treatCommand(const Command& c, std::string_view at) {
    MLA_LOG("%s. at:%.*s.", c.handler, static_cast<int>(at.size()), at.data());
    const auto p = parseCommand(at, c.name);
    if (!p) {
        return PUB_ERR_NOT_HANDLED;
    }
    if (p->form == Form::Read) {
        MLA_LOG("read at.");
        Reply reply;
        {
            std::lock_guard guard(state().lock);
            c.read(state(), reply);
        }
        return replyWithOk(reply);
    }
    if (p->form == Form::Test) {
        MLA_LOG("test at.");
        return replyWithOk(c.test);
    }
    MLA_LOG("set at. para:%.*s.", static_cast<int>(at.size()), at.data());
    return c.set(*p, at);
}

/// Takes the channels over from the recorder: a notice (or its socket), six checks 200 ms apart, then SIGKILL.
void takeOverFromRecorder() {
    if (isProgramRunning(kRecorder) != 0) {
        MLA_LOG("qv-elog is not run.");
        return;
    }
    MLA_LOG("qv-elog is running.");
    if (send_process_notify(PLOG_START) != 0) {
        pc_log_start_notify();
        std::this_thread::sleep_for(200ms);
    }
    for (int i = 0; i < kRecorderChecks; ++i) {
        if (isProgramRunning(kRecorder) != 0) {
            return;
        }
        std::this_thread::sleep_for(200ms);
        MLA_LOG("qv-elog is still running, try_count:%d.", i);
    }
    if (isProgramRunning(kRecorder) == 0) {
        kill_process_by_name(kRecorder, SIGKILL);
    }
}

void copyName(char (&to)[ELOG_DEV_NAME_SIZE], std::string_view from) {
    const size_t n = std::min(from.size(), ELOG_DEV_NAME_SIZE - 1);
    memcpy(to, from.data(), n);
    to[n] = '\0';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

int pc_log_init() {
    if (const int ret = elog_reg_downlink_handle_func(pc_log_transfer_down_data); ret != 0) {
        return ret;
    }
    elog_init();
    elog_set_mode(ELOG_MODE_RELAY);
    State& s = state();
    std::lock_guard guard(s.lock);
    s.open = false;
    s.current = -1;
    s.ddset[0] = s.ddset[1] = 0;
    s.ddts[0] = s.ddts[1] = s.ddts[2] = 0;
    s.dtrace[0] = s.dtrace[1] = 0;
    return 0;
}

int treat_log_at(int kind, std::string_view at) {
    int ret;
    switch (kind) {
        case kKindDdset:
            ret = treatCommand(kHls, at);
            break;
        case kKindDdts:
        case 3:
            ret = treatCommand(kPhy, at);
            break;
        case kKindDtrace:
        case 4:
            ret = treatCommand(kPf, at);
            break;
        default:
            return PUB_ERR_INVALID_PARAM;
    }
    if (ret == PUB_ERR_NOT_HANDLED) {
        return ret;
    }
    if (writeText(ret == 0 ? kOk : kError) != 0) {
        MLA_LOG("write failure error:%d-%s", errno, strerror(errno));
    }
    return ret;
}

int pc_log_handle(const uint8_t* data, int length) {
    if (data == nullptr || length <= 0) {
        MLA_ERROR(PUB_ERR_INVALID_PARAM);
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    if (!startsWithAt(text)) {
        int current;
        {
            std::lock_guard guard(state().lock);
            current = state().current;
        }
        return elog_treat_up_data(current, data, length);
    }
    const auto kind = commandKind(text);
    if (!kind) {
        MLA_LOG("do not treat  \"%.*s\"..", length, text.data());
        return PUB_ERR_NOT_HANDLED;
    }
    return treat_log_at(*kind, text);
}

int pc_log_handle_for_socket(const uint8_t* data, int length, int index, const char* device, int deviceLength) {
    if (data == nullptr || length <= 0 || index < 0 || index >= ELOG_CHANNEL_COUNT) {
        MLA_ERROR(PUB_ERR_INVALID_PARAM);
        return PUB_ERR_INVALID_PARAM;
    }
    MLA_LOG("%s()", "pc_log_handle_at");
    const std::string_view text(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    int ret = PUB_ERR_NOT_HANDLED;
    if (startsWithAt(text)) {
        if (const auto kind = commandKind(text)) {
            ret = treat_log_at(*kind, text);
        } else {
            ret = writeText(text == "AT\r" || text == "AT\r\n" ? kOk : kError);
        }
        if (ret != PUB_ERR_NOT_HANDLED) {
            if (ret != 0) {
                return 0;
            }
            if (is_pc_log_transfering(index) == 0 && deviceLength > 0 && length > 4) {
                pc_log_reset_dev_name(device, deviceLength, index);
            }
            return 0;
        }
    }
    if (is_pc_log_transfering(index) == PUB_ERR_NOT_HANDLED) {
        if (mla_open_pc_log(index) != 0) {
            MLA_LOG("mla_open_pc_log return error. index:%d.", index);
        } else {
            if (device != nullptr && deviceLength > 0) {
                pc_log_reset_dev_name(device, deviceLength, index);
            }
            std::this_thread::sleep_for(200ms);
        }
    }
    int current;
    {
        std::lock_guard guard(state().lock);
        current = state().current;
    }
    return elog_treat_up_data(current, data, length);
}

int mla_open_pc_log(int index) {
    MLA_LOG("%s()", "mla_open_pc_log");
    if (index < 0 || index >= ELOG_CHANNEL_COUNT) {
        return PUB_ERR_INVALID_PARAM;
    }
    State& s = state();
    bool reopen;
    {
        std::lock_guard guard(s.lock);
        reopen = s.current == index && s.open;
    }
    if (reopen) {
        mla_close_pc_log(index);
        std::this_thread::sleep_for(10ms);
    }
    takeOverFromRecorder();
    elog_dev_info names{};
    if (pc_log_read_config(kPcLogConfig, &names) == 0) {
        elog_dev_info_reset(&names);
    }
    if (const int ret = open_elog(index); ret != 0) {
        MLA_LOG("open_elog failure. i:%d\n", index);
        mla_close_pc_log(index);
        MLA_LOG("mla_open_pc_log failure\n");
        return ret;
    }
    std::lock_guard guard(s.lock);
    s.open = true;
    s.current = index;
    MLA_LOG("mla_open_pc_log success. \n");
    return 0;
}

int mla_close_pc_log(int index) {
    MLA_LOG("mla_close_pc_log. index:%d.", index);
    if (index < 0 || index >= ELOG_CHANNEL_COUNT) {
        return PUB_ERR_INVALID_PARAM;
    }
    close_elog(index);
    State& s = state();
    std::lock_guard guard(s.lock);
    s.current = -1;
    s.open = false;
    switch (index) {
        case ELOG_CHANNEL_HLS:
            s.ddset[0] = s.ddset[1] = 0;
            break;
        case ELOG_CHANNEL_PHY0:
        case ELOG_CHANNEL_PHY1:
            s.ddts[0] = s.ddts[1] = s.ddts[2] = 0;
            break;
        default:
            s.dtrace[0] = s.dtrace[1] = 0;
            break;
    }
    return 0;
}

int is_pc_log_transfering(int index) {
    if (index < 0 || index >= ELOG_CHANNEL_COUNT) {
        return PUB_ERR_INVALID_PARAM;
    }
    {
        std::lock_guard guard(state().lock);
        if (state().current != index || !state().open) {
            return PUB_ERR_NOT_HANDLED;
        }
    }
    if (is_elog_closed(index) == 1) {
        mla_close_pc_log(index);
        return PUB_ERR_NOT_HANDLED;
    }
    return 0;
}

int pc_log_reset_dev_name(const char* name, int length, int index) {
    if (index < 0 || index >= ELOG_CHANNEL_COUNT || name == nullptr || length <= 0) {
        MLA_ERROR(PUB_ERR_INVALID_PARAM);
        return PUB_ERR_INVALID_PARAM;
    }
    elog_dev_info names{};
    copyName(names.trace, std::string_view(name, strnlen(name, static_cast<size_t>(length))));
    elog_dev_info_reset(&names);
    return 0;
}

int pc_log_start_notify() {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        MLA_LOG("client create socket failed! error: %d - %s", errno, strerror(errno));
        return 1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", kRecorderSocket);
    int ret = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        MLA_LOG("connect to server failed! error: %d - %s", errno, strerror(errno));
        ret = 1;
    } else {
        constexpr std::string_view kText = "pc_log_start";
        if (send(fd, kText.data(), kText.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kText.size())) {
            MLA_LOG("send messge to server failed! error: %d - %s", errno, strerror(errno));
            ret = 1;
        }
    }
    close(fd);
    unlink(kRecorderSocket);
    return ret;
}

int pc_log_transfer_down_data(const uint8_t* data, int length, int /*channel*/) {
    if (data == nullptr || length <= 0) {
        MLA_ERROR(PUB_ERR_INVALID_PARAM);
        return -1;
    }
    mla_write_to_pc(data, length);
    return 0;
}

int pc_log_read_config(const char* path, elog_dev_info* names) {
    if (names == nullptr) {
        return PUB_ERR_INVALID_PARAM;
    }
    *names = elog_dev_info{};
    if (path == nullptr || *path == '\0') {
        return PUB_ERR_INVALID_PARAM;
    }
    if (access(path, F_OK) != 0) {
        MLA_LOG("config file not exist, :%s\r\n", path);
        return PUB_ERR_FORMAT;
    }
    FILE* f = fopen(path, "re");
    if (f == nullptr) {
        MLA_LOG(" open config file fail\r\n");
        return PUB_ERR_FAIL;
    }
    struct Key {
        const char* name;
        char (*field)[ELOG_DEV_NAME_SIZE];
    };
    const Key keys[] = {
        {"qv.channel.trace.name", &names->trace},
        {"qv.channel.tt.name", &names->tt},
        {"qv.channel.pl0.name", &names->pl0},
        {"qv.channel.pl1.name", &names->pl1},
    };
    int eof = 0;
    while (!eof) {
        char line[256];
        size_t length = 0;
        if (pub_cfg_get_line(f, line, sizeof(line), &length, &eof) != 0) {
            break;
        }
        char* key = nullptr;
        char* value = nullptr;
        if (pub_cfg_get_param_and_value(line, &key, &value) != 0) {
            continue;
        }
        const std::string_view k = trimmed(key);
        for (const Key& entry : keys) {
            if (k == entry.name) {
                copyName(*entry.field, trimmed(value));
            }
        }
    }
    fclose(f);
    MLA_LOG("[cfg]qv.channel.trace.name = %s", names->trace);
    MLA_LOG("[cfg]qv.channel.tt.name = %s", names->tt);
    MLA_LOG("[cfg]qv.channel.pl0.name = %s", names->pl0);
    MLA_LOG("[cfg]qv.channel.pl1.name = %s", names->pl1);
    MLA_LOG("end read config file \r\n");
    return 0;
}

}  // namespace qv_pex_mla
