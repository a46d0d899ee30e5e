// The access protocol: requests to the modem, filter files, and the reactions to the modem's confirmations
// and to release requests seen in either direction.

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "elog_log.h"
#include "elog_row.h"
#include "qv_pex_pub/byte_order.h"
#include "qv_pex_pub/dev_write.h"

namespace elog {

namespace {

constexpr const char* kHandle = "elog-handle";
constexpr int kGrantTests = 41;
constexpr long kGrantPauseMs = 100;
constexpr int kReqResponseMs = 2000;
constexpr int kLogStopMs = 1000;
constexpr size_t kFilterHead = 8;
constexpr size_t kFilterBlock = 8192;

// Bytes a kept message needs before its end treatment may read it: the fields it uses must have arrived.
constexpr int kPfAccessCnfMin = 13;
constexpr int kPhyAccessCnfMin = 24;
constexpr int kHlsAccessCnfMin = 30;
constexpr int kHlsSleepCnfMin = 34;

constexpr uint8_t kCauseGranted = 0;
constexpr uint8_t kCauseNextToken = 2;

bool recordMode(const pc_log_treat& row) {
    return row.elog_mode == ELOG_MODE_RECORD;
}

KeptMessage& kept(pc_log_treat& row, int direction) {
    return direction == 1 ? row.up_save : row.down_save;
}

void keep(pc_log_treat& row, int direction, const identify_state& state, int n) {
    if (!recordMode(row)) {
        return;
    }
    KeptMessage& k = kept(row, direction);
    const size_t headLen = headLength(familyOf(row.type_id));
    memcpy(k.buf, state.head, headLen);
    k.len = static_cast<int>(headLen);
    k.fixed_len = n;
    k.active = true;
}

// A closing channel starts no release wait: the close deletes these timers and waits for their procedures, one
// of which may be the close itself.
void releaseRequestSeen(pc_log_treat& row) {
    if (row.is_closing == 1) {
        return;
    }
    row.is_rcv_release_req = 1;
    armRequestResponseTimer(row);
}

void releaseConfirmationSeen(pc_log_treat& row, uint32_t id) {
    if (row.is_closing == 1) {
        return;
    }
    if (row.is_rcv_release_req == 1) {
        armLogStopTimer(row);
    }
    TimerId response = kNoTimer;
    {
        std::lock_guard lock(row.timerLock);
        response = std::exchange(row.req_response_timer, kNoTimer);
    }
    if (response != kNoTimer) {
        switch (familyOf(row.type_id)) {
            case Family::Hls:
                ELOG_LOG("rcv hls message:%lu. delete release-req response timer", static_cast<unsigned long>(id));
                break;
            case Family::Phy:
                ELOG_LOG("rcv phy message:%lu. type_id:%d. delete release-req response timer",
                         static_cast<unsigned long>(id), row.type_id);
                break;
            case Family::Pf:
                ELOG_LOG("rcv pf message:%lu. delete release-req response timer", static_cast<unsigned long>(id));
                break;
        }
        deleteTimer(&response);
    }
}

int callTimestampHook(int channel, uint32_t timestamp) {
    const elog_timestamp_hook hook = engine().timestampHook.load();
    if (hook == nullptr) {
        return 0;
    }
    const int ret = hook(channel, timestamp);
    if (ret != 0) {
        ELOG_LOG("treat update-timestamp failure error:%d-%s. type_id:%d.", errno, strerror(errno), channel);
    }
    return ret;
}

void treat_special_pf_msg(pc_log_treat& row, const KeptMessage& k) {
    ELOG_LOG("%s()", "treat_special_pf_msg");
    if (k.len < kPfAccessCnfMin) {
        ELOG_LOG("treat_special_pf_msg Invalid parameter .");
        return;
    }
    const uint32_t timestamp = get_le32(k.buf + 9);
    ELOG_LOG("will send access-ack. fd:%d, type_id:%d.", row.current() ? row.current()->deviceFd() : -1, row.type_id);
    if (sendModemRequest(row.type_id, MSG_TYPE_ACCESS_ACK) != 0) {
        ELOG_LOG("send access-ack failure error:%d-%s. type_id:%d.", errno, strerror(errno), row.type_id);
        return;
    }
    char filter[ELOG_FILTER_NAME_SIZE];
    {
        std::lock_guard lock(row.names);
        memcpy(filter, row.filter_file, sizeof(filter));
    }
    if (send_a_filter_file_to_modem(row.type_id, filter) != 0) {
        ELOG_LOG("send filter-file failure error:%d-%s. type_id:%d.", errno, strerror(errno), row.type_id);
        return;
    }
    callTimestampHook(row.type_id, timestamp);
}

void treat_special_phy_msg(pc_log_treat& row, const KeptMessage& k) {
    ELOG_LOG("%s()", "treat_special_phy_msg");
    if (k.len < kPhyAccessCnfMin) {
        ELOG_LOG("treat_special_phy_msg Invalid parameter .");
        return;
    }
    callTimestampHook(row.type_id, get_le32(k.buf + 20));
}

void treat_hls_access_cnf_msg(pc_log_treat& row, const KeptMessage& k) {
    ELOG_LOG("%s()", "treat_special_hls_msg");
    ELOG_LOG("%s()", "treat_hls_access_cnf_msg");
    const int channel = row.type_id;
    if (k.len < kHlsAccessCnfMin) {
        ELOG_LOG("treat_hls_access_cnf_msg Invalid parameter .");
        ELOG_LOG("treat_hls_access_cnf_msg return error. type_id:%d.", channel);
        return;
    }
    Engine& e = engine();
    e.lastHlsResult = k.buf[28];
    const uint8_t cause = k.buf[29];
    if (cause == kCauseGranted) {
        row.access_granted = 1;
        if (callTimestampHook(channel, get_le32(k.buf + 22)) != 0) {
            ELOG_LOG("treat_hls_access_cnf_msg return error. type_id:%d.", channel);
        }
    } else if (cause == kCauseNextToken) {
        ++e.hlsTokenIndex;
        const elog_treat_hook hook = e.treatHook.load();
        if (hook != nullptr && hook(channel, ELOG_EVENT_HLS_NEXT_TOKEN) != 0) {
            ELOG_LOG("treat_hls_access_cnf_msg return error. type_id:%d.", channel);
        }
    } else if (recordMode(row)) {
        ELOG_LOG("access-cnf error. will send release-req to modem. type_id:%d access_error_cause:%d", channel, cause);
        if (sendModemRequest(channel, MSG_TYPE_RELEASE_REQ) != 0) {
            ELOG_LOG("treat_hls_access_cnf_msg return error. type_id:%d.", channel);
        }
    }
}

void treat_hls_sleep_enable_cnf_msg(pc_log_treat& row, const KeptMessage& k) {
    ELOG_LOG("%s()", "treat_special_hls_msg");
    ELOG_LOG("%s()", "treat_hls_sleep_enable_cnf_msg");
    if (k.len < kHlsSleepCnfMin) {
        ELOG_LOG("treat_hls_sleep_enable_cnf_msg Invalid parameter .");
        ELOG_LOG("treat_hls_sleep_enable_cnf_msg return error. type_id:%d.", row.type_id);
        return;
    }
    const uint8_t type = k.buf[29];
    const bool ok = k.buf[28] == 0;
    if (type == 0) {
        ELOG_LOG("disable HLS sleep %s .", ok ? "success" : "failure");
    } else if (type == 1) {
        ELOG_LOG("enable HLS sleep %s .", ok ? "success" : "failure");
    } else {
        ELOG_LOG("unknown sleep type error. sleep_type:%d.", type);
    }
}

int send_hls_ctrl_info_to_modem(pc_log_treat& row) {
    const std::shared_ptr<ChannelRun> run = row.current();
    if (!run || run->deviceFd() < 1) {
        ELOG_ERR(kHandle, -101);
        ELOG_LOG("%d", run ? run->deviceFd() : -1);
        return -101;
    }
    const int flag = engine().hlsPrint;
    ELOG_LOG("try to send hls-ctrl-info-data to modem. flag:%d.", flag);
    const bool on = flag == 1;
    const std::span<const uint8_t> print = hlsPrintMessage(on);
    int ret = run->writeWhole(print.data(), print.size());
    ELOG_LOG("sended hls-%s-print-info. return:%d.", on ? "open" : "close", ret);
    if (ret == 0) {
        const std::span<const uint8_t> report = hlsExceptionReportMessage(on);
        ret = run->writeWhole(report.data(), report.size());
        ELOG_LOG("sended hls-%s-except-report-info. return:%d.", on ? "open" : "close", ret);
    }
    ELOG_LOG("after call send_hls_ctrl_info_to_modem. return:%d.", ret);
    return ret;
}

}  // namespace

void treatSpecialHead(pc_log_treat& row, int direction, const identify_state& s) {
    switch (familyOf(row.type_id)) {
        case Family::Hls:
            if (s.head[5] < 2) {
                return;  // messages of these kinds get no reaction
            }
            switch (s.msg_id) {
                case kHlsAccessCnf:
                    keep(row, direction, s, 30);
                    break;
                case kHlsAccessIndFromModem:
                    keep(row, direction, s, 33);
                    break;
                case kHlsSleepCnf:
                    keep(row, direction, s, 34);
                    break;
                case kHlsReleaseCnf:
                    releaseConfirmationSeen(row, s.msg_id);
                    keep(row, direction, s, 26);
                    break;
                case kHlsReleaseReq:
                    releaseRequestSeen(row);
                    break;
                default:
                    break;
            }
            break;
        case Family::Phy:
            switch (s.msg_id) {
                case kPhyAccessCnf:
                    keep(row, direction, s, 24);
                    break;
                case kPhyReleaseCnf:
                    releaseConfirmationSeen(row, s.msg_id);
                    keep(row, direction, s, 24);
                    break;
                case kPhyReleaseReq:
                    releaseRequestSeen(row);
                    break;
                default:
                    break;
            }
            break;
        case Family::Pf:
            switch (s.msg_id) {
                case kPfAccessCnf:
                    keep(row, direction, s, 22);
                    break;
                case kPfReleaseCnf:
                    releaseConfirmationSeen(row, s.msg_id);
                    break;
                case kPfReleaseReq:
                    // The modem repeats the PC's release back; only the PC's own starts the wait.
                    if (direction == 1) {
                        releaseRequestSeen(row);
                    }
                    break;
                default:
                    break;
            }
            break;
    }
}

void savePayload(pc_log_treat& row, int direction, std::span<const uint8_t> bytes) {
    KeptMessage& k = kept(row, direction);
    if (!k.active || bytes.empty()) {
        return;
    }
    const size_t room = static_cast<size_t>(k.fixed_len > k.len ? k.fixed_len - k.len : 0);
    const size_t take = std::min(room, bytes.size());
    memcpy(k.buf + k.len, bytes.data(), take);
    k.len += static_cast<int>(take);
    if (take < bytes.size()) {
        ELOG_LOG("save-temp-buf is over fixed-len:%d. save-len:%d", k.fixed_len, k.len);
    }
}

void treatSpecialEnd(pc_log_treat& row, int direction, const identify_state& s) {
    KeptMessage& k = kept(row, direction);
    if (!recordMode(row) || !k.active) {
        k.active = false;
        return;
    }
    switch (familyOf(row.type_id)) {
        case Family::Hls:
            if (s.msg_id == kHlsAccessCnf) {
                treat_hls_access_cnf_msg(row, k);
            } else if (s.msg_id == kHlsAccessIndFromModem) {
                sendModemRequest(ELOG_CHANNEL_HLS, MSG_TYPE_ACCESS_IND);
            } else if (s.msg_id == kHlsSleepCnf) {
                treat_hls_sleep_enable_cnf_msg(row, k);
            }
            break;
        case Family::Phy:
            if (s.msg_id == kPhyAccessCnf) {
                treat_special_phy_msg(row, k);
            }
            break;
        case Family::Pf:
            if (s.msg_id == kPfAccessCnf) {
                treat_special_pf_msg(row, k);
            }
            break;
    }
    k.active = false;
}

namespace {

/// (Re)arms one of the row's timers once. A timer procedure closes the channel, and a close deletes these
/// timers and waits for their procedures: so the lock is never held while a timer is deleted, and a closing
/// channel arms nothing.
void armOnce(pc_log_treat& row, TimerId pc_log_treat::*slot, int ms, std::function<void()> procedure) {
    if (row.is_closing == 1) {
        return;
    }
    TimerId old = kNoTimer;
    {
        std::lock_guard lock(row.timerLock);
        old = std::exchange(row.*slot, kNoTimer);
    }
    deleteTimer(&old);
    TimerId id = kNoTimer;
    if (createTimer(&id, std::move(procedure)) != 0) {
        return;
    }
    setTimer(id, ms, TIMER_MODE_ONCE);
    {
        std::lock_guard lock(row.timerLock);
        std::swap(row.*slot, id);
    }
    deleteTimer(&id);  // one armed by another thread meanwhile
}

}  // namespace

void armRequestResponseTimer(pc_log_treat& row) {
    const int channel = row.type_id;
    armOnce(row, &pc_log_treat::req_response_timer, kReqResponseMs, [channel] {
        markEngineThread();
        ELOG_LOG("req-response timeout. time:%d seconds.type_id:%d", kReqResponseMs / 1000, channel);
        close_elog(channel);
    });
}

void armLogStopTimer(pc_log_treat& row) {
    const int channel = row.type_id;
    armOnce(row, &pc_log_treat::log_stop_timer, kLogStopMs, [channel] {
        markEngineThread();
        ELOG_LOG("log-stop timeout. time:%d seconds.type_id:%d", kLogStopMs / 1000, channel);
        close_elog(channel);
    });
}

void deleteRowTimers(pc_log_treat& row) {
    TimerId logStop = kNoTimer;
    TimerId response = kNoTimer;
    {
        std::lock_guard lock(row.timerLock);
        logStop = std::exchange(row.log_stop_timer, kNoTimer);
        response = std::exchange(row.req_response_timer, kNoTimer);
    }
    deleteTimer(&logStop);
    deleteTimer(&response);
}

void ensureStatisticsTimer() {
    Engine& e = engine();
    std::lock_guard lock(e.statisticsLock);
    if (e.statisticsTimer != kNoTimer) {
        return;
    }
    createTimer(&e.statisticsTimer, [] {
        for (pc_log_treat& row : engine().rows) {
            if (row.catch_log) {
                ELOG_LOG("up total:%u; down total:%u, index:%d.", row.up_total.load(), row.down_total.load(),
                         row.type_id);
            }
        }
    });
    setTimer(e.statisticsTimer, 10000, TIMER_MODE_PERIODIC);
}

void deleteStatisticsTimer() {
    Engine& e = engine();
    TimerId id = kNoTimer;
    {
        std::lock_guard lock(e.statisticsLock);
        id = std::exchange(e.statisticsTimer, kNoTimer);
    }
    deleteTimer(&id);
}

}  // namespace elog

using namespace elog;

int sendModemRequest(int channel, int kind) {
    ELOG_LOG("sendModemRequest. type_id:%d. msg_type:%d", channel, kind);
    if (!validChannel(channel)) {
        ELOG_LOG("type_id is not valid. type_id:%d.", channel);
        return 0;
    }
    pc_log_treat& row = engine().rows[channel];
    if (row.rvxd_restarted == 1) {
        ELOG_LOG("rvxd restart, will not send message. type_id:%d.", channel);
        return 0;
    }
    Engine& e = engine();
    uint8_t token[ELOG_HLS_TOKEN_SIZE] = {};
    if (kind == MSG_TYPE_ACCESS_REQ && familyOf(channel) == Family::Hls) {
        int index = e.hlsTokenIndex;
        if (index > ELOG_HLS_TOKEN_COUNT - 1) {
            index = 0;
            e.hlsTokenIndex = 0;
        }
        std::lock_guard lock(e.tokenLock);
        memcpy(token, e.tokens[index], sizeof(token));
    }
    uint8_t msg[kMaxRequestLen];
    const size_t len = buildRequest(channel, kind, token, e.lastHlsResult, msg);
    if (len == 0) {
        ELOG_LOG("construct msg return err. type_id:%d. msg_type:%d", channel, kind);
        return -1;
    }
    const std::shared_ptr<ChannelRun> run = row.current();
    int ret = -1;
    if (!run) {
        ELOG_LOG("writeModemMsg Invalid parameter .");
    } else {
        ret = run->writeWhole(msg, len);
        if (ret < 0) {
            ELOG_LOG("write msg(%d) error: errno(%d-%s)\n", kind, errno, strerror(errno));
        } else {
            ELOG_LOG("write msg OK,type_id:%d.msg_ type:%d write_len=%d.", channel, kind, static_cast<int>(len));
        }
    }
    if (const elog_log_update_hook hook = e.logUpdateHook.load(); hook != nullptr) {
        hook(channel, msg, static_cast<int>(len));
    }
    if (ret < 0) {
        return -1;
    }
    if (recordMode(row)) {
        row.up_total += static_cast<uint32_t>(len);
    }
    return 0;
}

int send_a_filter_file_to_modem(int channel, const char* path) {
    if (!validChannel(channel)) {
        ELOG_LOG("send_a_filter_file_to_modem invalid parameter.");
        return -1;
    }
    pc_log_treat& row = engine().rows[channel];
    if (!recordMode(row)) {
        return 0;
    }
    if (path == nullptr || path[0] == '\0') {
        ELOG_LOG("invalid parameter(filter_file_ptr)");
        return -101;
    }
    const std::shared_ptr<ChannelRun> run = row.current();
    ELOG_LOG("try to send filter tfile \"%s\" to modem. type_id:%d, fd:%d.", path, channel, run ? run->deviceFd() : -1);
    const common::UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file) {
        ELOG_LOG("sys call: %s() failed! errno = %d", "open", errno);
        ELOG_ERR(kHandle, -1);
        ELOG_LOG("total write filter len = %d. ret_val:%d.", 0, -118);
        return -118;
    }
    // The file goes to the device whole, under one hold of its write lock, so that no request or PC data of
    // another thread lands in its middle.
    std::vector<uint8_t> content;
    uint8_t block[kFilterBlock];
    size_t skipped = 0;
    for (;;) {
        const ssize_t n = ::read(file.get(), block, sizeof(block));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        size_t from = 0;
        if (skipped < kFilterHead) {
            from = std::min(kFilterHead - skipped, static_cast<size_t>(n));
            skipped += from;
        }
        content.insert(content.end(), block + from, block + n);
    }
    int ret = 0;
    if (!content.empty()) {
        ret = run ? run->writeWhole(content.data(), content.size()) : -1;
    }
    const int written = ret == 0 ? static_cast<int>(content.size()) : 0;
    ELOG_LOG("total write filter len = %d. ret_val:%d.", written, ret);
    return ret;
}

int elog_start_modem(int channel, const std::atomic<bool>* stop) {
    if (!validChannel(channel)) {
        ELOG_ERR(kHandle, -101);
        ELOG_LOG("%d", channel);
        return -101;
    }
    pc_log_treat& row = engine().rows[channel];
    // A stop ends the start between its steps: what the stopping caller releases must not be configured after.
    const auto stopped = [stop, channel] {
        if (stop == nullptr || !stop->load()) {
            return false;
        }
        ELOG_LOG("start of the modem stopped, nothing more is sent. type_id:%d", channel);
        errno = ECANCELED;
        return true;
    };
    ELOG_LOG("will send access-req to modem: type_id:%d", channel);
    if (const int ret = sendModemRequest(channel, MSG_TYPE_ACCESS_REQ); ret != 0) {
        return ret;
    }
    const Family family = familyOf(channel);
    if (family == Family::Pf) {
        return 0;  // the modem's access confirmation carries the protocol on
    }
    if (family == Family::Hls) {
        int tests = 0;
        while (row.access_granted != 1 && ++tests < kGrantTests && !(stop != nullptr && stop->load())) {
            sleepMs(kGrantPauseMs);
        }
        if (stopped()) {
            return -1;
        }
        if (row.access_granted != 1) {
            ELOG_LOG("no hls access-cnf within %ld ms. type_id:%d", (kGrantTests - 1) * kGrantPauseMs, channel);
        }
    }
    char filter[ELOG_FILTER_NAME_SIZE];
    {
        std::lock_guard lock(row.names);
        memcpy(filter, row.filter_file, sizeof(filter));
    }
    if (stopped()) {
        return -1;
    }
    if (send_a_filter_file_to_modem(channel, filter) != 0) {
        ELOG_LOG("send filter-file failure error:%d-%s. type_id:%d.", errno, strerror(errno), channel);
        return -1;
    }
    if (family == Family::Phy || stopped()) {
        return family == Family::Phy ? 0 : -1;
    }
    if (send_hls_ctrl_info_to_modem(row) != 0) {
        ELOG_LOG("send_hls_ctrl_info_to_modem failure error:%d-%s. type_id:%d.", errno, strerror(errno), channel);
        return -1;
    }
    if (stopped()) {
        return -1;
    }
    return sendModemRequest(channel, MSG_TYPE_SLEEP_ENABLE_REQ);
}

int elog_stop_modem(int channel) {
    if (!validChannel(channel)) {
        ELOG_ERR(kHandle, -101);
        ELOG_LOG("%d", channel);
        return -101;
    }
    ELOG_LOG("will send release-req to modem: type_id:%d", channel);
    return sendModemRequest(channel, MSG_TYPE_RELEASE_REQ);
}
