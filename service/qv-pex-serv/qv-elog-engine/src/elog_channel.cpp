// The channel table: set-up, opening and closing of a channel.

#include <errno.h>
#include <fcntl.h>
#include <termios.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "elog_log.h"
#include "elog_row.h"
#include "qv_pex_pub/pub_util.h"

namespace elog {

namespace {

constexpr const char* kHandle = "elog-handle";
constexpr const char* kDefaultDevices[ELOG_CHANNEL_COUNT] = {"/dev/kxn9", "/dev/kxn10", "/dev/TPC0", "/dev/TPC1",
                                                             "/dev/kxn9"};
constexpr int kOpenTries = 10;
constexpr long kOpenPauseMs = 20;
// How long a close waits for the treat threads to hand on what their rings hold.
constexpr long kDrainLimitMs = 2000;

Engine gEngine;
thread_local bool tEngineThread = false;

void copyName(char* dst, size_t size, const char* src) {
    snprintf(dst, size, "%s", src);
}

/// A fresh state for every opening: a stale match index would read past the sync pattern, and a kept
/// message, a grant or totals of an earlier capture belong to it alone.
void resetCaptureState(pc_log_treat& row) {
    const Family family = familyOf(row.type_id);
    row.up_identify = makeIdentifyState(family);
    row.down_identify = makeIdentifyState(family);
    row.up_save = KeptMessage{};
    row.down_save = KeptMessage{};
    row.access_granted = 0;
    row.is_rcv_release_req = 0;
    row.up_total = 0;
    row.down_total = 0;
}

bool isSelf(pthread_t thread) {
    return thread != 0 && pthread_equal(thread, pthread_self()) != 0;
}

/// Ends one of the channel's threads. The caller's own thread is detached instead: it ends when the close
/// returns to it. `drain` first lets a treat thread hand on what its ring holds.
int stopThread(pthread_t thread, bool drain, ChannelRun& run, RingBuf& ring) {
    if (thread == 0) {
        return 0;
    }
    if (isSelf(thread)) {
        pthread_detach(thread);
        return 0;
    }
    if (drain) {
        if (run.semReady) {
            sem_post(&run.upSem);
        }
        if (pub_util_join_thread_within(thread, kDrainLimitMs)) {
            return 0;
        }
        ELOG_LOG("a treat thread of channel %d did not hand on its data in time", run.channel);
    }
    pthread_t handle = thread;
    const int ret = pub_util_kill_thread(&handle);
    if (drain) {
        ELOG_LOG("not handed on at the close. loss data. len:%d. index:%d", std::max(0, getRingBufDataLen(&ring)),
                 run.channel);
    }
    return ret;
}

}  // namespace

Engine& engine() {
    return gEngine;
}

void markEngineThread() {
    tEngineThread = true;
}

const char* logTag() {
    return program_invocation_short_name;
}

void sleepMs(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        if (pub_util_thread_stop_requested()) {
            return;
        }
    }
}

/// Opens the device: 10 tries, 20 ms apart. Non-blocking, so that a far end that reads nothing makes a write
/// fail after its retries instead of blocking the writer for ever.
int openDevice(const char* path) {
    for (int i = 1; i <= kOpenTries; ++i) {
        const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            return fd;
        }
        if (i == kOpenTries) {
            ELOG_LOG("failed to open device %s,error:%d-%s. circle times:%d\n", path, errno, strerror(errno),
                     kOpenTries);
        } else {
            ELOG_LOG("failed to open device %s,error:%d-%s \n", path, errno, strerror(errno));
        }
        sleepMs(kOpenPauseMs);
    }
    return -1;
}

ChannelRun::ChannelRun(int index) : channel(index) {}

ChannelRun::~ChannelRun() {
    if (ringsReady) {
        destroyRingBuf(&down_buf);
        destroyRingBuf(&up_buf);
    }
    if (semReady) {
        sem_destroy(&upSem);
    }
}

int ChannelRun::deviceFd() {
    std::lock_guard lock(writeLock);
    return fd.get();
}

void ChannelRun::closeDevice() {
    std::lock_guard lock(writeLock);
    if (fd && ::close(fd.release()) != 0) {
        ELOG_LOG(" close device %s, return:%d, error:%d-%s \n", engine().rows[channel].dev_name, -1, errno,
                 strerror(errno));
    }
}

std::shared_ptr<ChannelRun> pc_log_treat::current() {
    std::lock_guard lock(lifecycle);
    return run;
}

}  // namespace elog

using namespace elog;

void elog_init() {
    Engine& e = engine();
    for (int i = 0; i < ELOG_CHANNEL_COUNT; ++i) {
        pc_log_treat& row = e.rows[i];
        std::lock_guard closing(row.closeLock);
        {
            std::lock_guard lock(row.names);
            if (row.dev_name[0] == '\0') {
                copyName(row.dev_name, sizeof(row.dev_name), kDefaultDevices[i]);
            }
        }
        row.catch_log = 0;
        row.is_closing = 0;
        row.rvxd_restarted = 0;
        row.elog_mode = ELOG_MODE_RELAY;
        resetCaptureState(row);
        row.initialised = 1;
    }
}

int elog_reg_downlink_handle_func(elog_downlink_handler handler) {
    if (handler == nullptr) {
        ELOG_LOG("invalid parameter.");
        return -1;
    }
    if (engine().handler.exchange(handler) != nullptr) {
        ELOG_LOG("re-register the handle function of downlink.");
    }
    ELOG_LOG("elog_reg_downlink_handle_func end");
    return 0;
}

int reg_handle_func(elog_timestamp_hook timestamp, elog_treat_hook treat, elog_log_update_hook log_update,
                    elog_notify_hook notify) {
    if (timestamp == nullptr || treat == nullptr || log_update == nullptr || notify == nullptr) {
        ELOG_LOG("reg_handle_func invalid parameter.");
        return -1;
    }
    Engine& e = engine();
    if (e.timestampHook.exchange(timestamp) != nullptr) {
        ELOG_LOG("re-register the handle function for updating-timestamp.");
    }
    if (e.treatHook.exchange(treat) != nullptr) {
        ELOG_LOG("re-register the handle function for message-treat.");
    }
    if (e.logUpdateHook.exchange(log_update) != nullptr) {
        ELOG_LOG("re-register the handle function for log-updata.");
    }
    if (e.notifyHook.exchange(notify) != nullptr) {
        ELOG_LOG("re-register the handle function for send-notify-to-service.");
    }
    ELOG_LOG("reg_handle_func end");
    return 0;
}

int elog_dev_info_reset(const elog_dev_info* names) {
    ELOG_LOG("elog_dev_info_reset start.");
    if (names == nullptr) {
        ELOG_LOG("dev_info is NULL \r\n");
        return -101;
    }
    Engine& e = engine();
    auto set = [&](int channel, const char* name, size_t size) {
        const size_t len = strnlen(name, size);
        if (len == 0) {
            return false;
        }
        pc_log_treat& row = e.rows[channel];
        std::lock_guard lock(row.names);
        const size_t keep = len < sizeof(row.dev_name) - 1 ? len : sizeof(row.dev_name) - 1;
        memcpy(row.dev_name, name, keep);
        row.dev_name[keep] = '\0';
        return true;
    };
    if (set(ELOG_CHANNEL_PFM, names->trace, sizeof(names->trace))) {
        ELOG_LOG("trace pfm dev name is %s .", e.rows[ELOG_CHANNEL_PFM].dev_name);
        set(ELOG_CHANNEL_PF, names->trace, sizeof(names->trace));
        ELOG_LOG("trace dev name is %s .", e.rows[ELOG_CHANNEL_PF].dev_name);
    }
    if (set(ELOG_CHANNEL_HLS, names->tt, sizeof(names->tt))) {
        ELOG_LOG("hls dev name is %s .", e.rows[ELOG_CHANNEL_HLS].dev_name);
    }
    if (set(ELOG_CHANNEL_PHY0, names->pl0, sizeof(names->pl0))) {
        ELOG_LOG("pl0 dev name is %s .", e.rows[ELOG_CHANNEL_PHY0].dev_name);
    }
    if (set(ELOG_CHANNEL_PHY1, names->pl1, sizeof(names->pl1))) {
        ELOG_LOG("pl1 dev name is %s .", e.rows[ELOG_CHANNEL_PHY1].dev_name);
    }
    return 0;
}

int elog_set_filter_name(int channel, const char* path, size_t length) {
    if (path == nullptr || length == 0) {
        ELOG_ERR(kHandle, -101);
        ELOG_LOG("%d, %d", path == nullptr, length == 0);
        return -101;
    }
    if (!validChannel(channel)) {
        ELOG_ERR(kHandle, -101);
        ELOG_LOG("%d", channel);
        return -101;
    }
    pc_log_treat& row = engine().rows[channel];
    std::lock_guard lock(row.names);
    const size_t keep = std::min({length, strnlen(path, length), sizeof(row.filter_file) - 1});
    memcpy(row.filter_file, path, keep);
    row.filter_file[keep] = '\0';
    return 0;
}

void elog_set_mode(int mode) {
    for (pc_log_treat& row : engine().rows) {
        row.elog_mode = mode;
    }
}

void elog_set_rvxd_restarted(int flag) {
    for (pc_log_treat& row : engine().rows) {
        row.rvxd_restarted = flag;
    }
}

void elog_set_hls_print_flag(int flag) {
    const int old = engine().hlsPrint.exchange(flag);
    ELOG_LOG("will set hls-print-ctrl-flag, elog_hl_print:%d, g_elog_hl_print:%d.", flag, old);
}

void elog_set_hls_access_tokens(const uint8_t tokens[ELOG_HLS_TOKEN_COUNT][ELOG_HLS_TOKEN_SIZE]) {
    Engine& e = engine();
    std::lock_guard lock(e.tokenLock);
    memcpy(e.tokens, tokens, sizeof(e.tokens));
}

int open_elog(int channel) {
    if (!validChannel(channel)) {
        ELOG_ERR(kHandle, -101);
        ELOG_LOG("%d", channel);
        return -101;
    }
    pc_log_treat& row = engine().rows[channel];
    int failure = 0;
    {
        std::lock_guard closing(row.closeLock);
        std::unique_lock lock(row.lifecycle);
        char path[ELOG_DEV_NAME_SIZE];
        {
            std::lock_guard names(row.names);
            memcpy(path, row.dev_name, sizeof(path));
        }
        ELOG_LOG("try to open device \"%s\". index:%d.", path, channel);
        if (row.catch_log) {
            ELOG_LOG("device \"%s\" is catching ", path);
            return 0;
        }
        row.is_closing = 0;
        auto run = std::make_shared<ChannelRun>(channel);
        run->fd.reset(openDevice(path));
        if (!run->fd) {
            failure = -118;
        } else {
            tcflush(run->fd.get(), TCIOFLUSH);
            ELOG_LOG("opened device \"%s\". fd:%d.", path, run->fd.get());
        }
        if (failure == 0 && familyOf(channel) == Family::Phy) {
            failure = elog_init_for_phy(row, *run);
            if (failure != 0) {
                ELOG_LOG("failed to init phy-relate. index:%d.", channel);
            }
        }
        if (failure == 0) {
            ensureStatisticsTimer();
            run->semReady = sem_init(&run->upSem, 0, 0) == 0;
            if (initializeRingBuf(&run->down_buf, kRingSize) != 0 || initializeRingBuf(&run->up_buf, kRingSize) != 0) {
                ELOG_LOG("Memory malloc failed!!");
                failure = -118;
            } else {
                run->ringsReady = true;
                run->receiveBuf.resize(kBlockSize);
                run->treatBuf.resize(kBlockSize);
                run->uplinkBuf.resize(kBlockSize);
            }
        }
        if (failure == 0) {
            resetCaptureState(row);
            run->threads_running = true;
            row.run = run;
            if (!startChannelThreads(row, run)) {
                failure = -118;
            }
        }
        if (failure == 0) {
            row.catch_log = 1;
            ELOG_LOG("open_elog success. fd:%d\n", run->fd.get());
            return 0;
        }
        if (!row.run) {
            row.run = run;  // the close below undoes what was made
        }
    }
    close_elog(channel);
    ELOG_LOG("open_elog failure\n");
    return failure;
}

int close_elog(int channel) {
    if (!validChannel(channel)) {
        return 0;
    }
    pc_log_treat& row = engine().rows[channel];
    if (row.initialised != 1) {
        ELOG_LOG("elog is not initialized still, so exit directly.");
        return 0;
    }
    if (row.is_closing.exchange(1) == 1) {
        // Another thread closes the channel: wait until it is done, unless this thread is one that the close
        // may be waiting for.
        if (!tEngineThread) {
            std::lock_guard closing(row.closeLock);
        }
        return 0;
    }
    std::lock_guard closing(row.closeLock);
    ELOG_LOG("close_elog. index:%d, catch_log:%d, is_rcv_release_req:%d.", channel, row.catch_log.load(),
             row.is_rcv_release_req.load());
    if (row.catch_log == 1 && row.is_rcv_release_req == 0) {
        ELOG_LOG("will send release-req to modem: type_id:%d", channel);
        sendModemRequest(channel, MSG_TYPE_RELEASE_REQ);
    }
    deleteStatisticsTimer();
    deleteRowTimers(row);

    std::shared_ptr<ChannelRun> run;
    pthread_t receive = 0;
    pthread_t treat = 0;
    pthread_t up = 0;
    {
        std::lock_guard lock(row.lifecycle);
        run = std::move(row.run);
        receive = std::exchange(row.receive_thread, 0);
        treat = std::exchange(row.treat_thread, 0);
        up = std::exchange(row.treat_up_thread, 0);
        row.is_rcv_release_req = 0;
    }
    int ret = 0;
    if (run) {
        run->threads_running = false;
        // The reader first: then nothing new enters the rings while the treat threads hand on what they hold,
        // and the device closes with nobody reading it.
        ret = stopThread(receive, false, *run, run->down_buf);
        ret = stopThread(treat, !isSelf(treat), *run, run->down_buf);
        ret = stopThread(up, !isSelf(up), *run, run->up_buf);
        run->closeDevice();
        run->fdModem.reset();
    }
    row.catch_log = 0;  // closed only now that its threads are gone
    ELOG_LOG("close up total:%u; down total:%u, identity_err_count:%u, index:%d.", row.up_total.load(),
             row.down_total.load(), row.down_identify.IdentifyErrCount, channel);
    return ret;
}

void elog_deinit() {
    int i = 0;
    for (; i < ELOG_CHANNEL_COUNT; ++i) {
        pc_log_treat& row = engine().rows[i];
        ELOG_LOG("i:%d, catch_log:%d.. ", i, row.catch_log.load());
        if (row.catch_log) {
            close_elog(i);
        }
    }
    ELOG_LOG("end elog_deinit.i:%d. ", i);
}

int elog_signal_treatment() {
    ELOG_LOG("%s()", "elog_signal_treatment");
    elog_deinit();
    return 0;
}

void elog_release_all_channels() {
    for (int i = 0; i < ELOG_CHANNEL_COUNT; ++i) {
        if (engine().rows[i].catch_log) {
            ELOG_LOG("will send release-req to modem: type_id:%d", i);
            sendModemRequest(i, MSG_TYPE_RELEASE_REQ);
        }
    }
}

int is_elog_closed(int channel) {
    if (!validChannel(channel)) {
        ELOG_ERR(kHandle, -101);
        ELOG_LOG("%d", channel);
        return 0;
    }
    return engine().rows[channel].catch_log == 0 ? 1 : 0;
}

int close_elog_device(int channel) {
    if (!validChannel(channel)) {
        ELOG_ERR(kHandle, -101);
        ELOG_LOG("%d", channel);
        return -101;
    }
    pc_log_treat& row = engine().rows[channel];
    ELOG_LOG("firstly send release-req to modem: type_id:%d", channel);
    sendModemRequest(channel, MSG_TYPE_RELEASE_REQ);
    ELOG_LOG("then will close device: type_id:%d", channel);
    std::shared_ptr<ChannelRun> run;
    pthread_t receive = 0;
    {
        std::lock_guard lock(row.lifecycle);
        run = row.run;
        receive = std::exchange(row.receive_thread, 0);
    }
    if (!run) {
        return 0;
    }
    // The reader stops before the device closes: a read of a closed device would count as a read error and
    // restart every log agent.
    const int ret = stopThread(receive, false, *run, run->down_buf);
    run->closeDevice();
    return ret;
}
