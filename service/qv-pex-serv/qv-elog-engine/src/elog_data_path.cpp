// How data moves through an open channel: the receive, downlink treat and uplink treat threads, PC data for
// the modem, and the dump-flag exchange of the PHY channels.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ctime>

#include "elog_log.h"
#include "elog_row.h"
#include "qv_pex_pub/dev_write.h"
#include "qv_pex_pub/process_lookup.h"
#include "qv_pex_pub/pub_util.h"
#include "tolva/modem.h"

namespace elog {

namespace {

constexpr const char* kHandle = "elog-handle";
constexpr const char* kParser = "elog-parser";
constexpr int kPollMs = 100;
constexpr long kIdleMs = 10;
constexpr long kUpRoomWaitMs = 15;

// The modem's mark in a dump-flag word that it is dumping.
constexpr uint32_t kDumpMarker = 0xED;

enum class ThreadKind { Receive, Treat, TreatUp };

constexpr const char* kThreadNames[ELOG_CHANNEL_COUNT][3] = {
    {"receive_pf_log_proc", "treat_pf_buf_proc", "treat_pf_up_buf_proc"},
    {"receive_hls_log_proc", "treat_hls_buf_proc", "treat_hls_up_buf_proc"},
    {"receive_phy0_log_proc", "treat_phy0_buf_proc", "treat_phy0_up_buf_proc"},
    {"receive_phy1_log_proc", "treat_phy1_buf_proc", "treat_phy1_up_buf_proc"},
    {"receive_pfm_log_proc", "treat_pfm_buf_proc", "treat_pfm_up_buf_proc"},
};

struct ThreadArg {
    pc_log_treat* row;
    std::shared_ptr<ChannelRun> run;
    ThreadKind kind;
};

/// The parser's reports go to the engine's reactions.
class RowSink final : public ParseSink {
public:
    RowSink(pc_log_treat& row, int direction) : mRow(row), mDirection(direction) {}
    void onHead(const identify_state& state) override { treatSpecialHead(mRow, mDirection, state); }
    void onPayload(std::span<const uint8_t> bytes) override { savePayload(mRow, mDirection, bytes); }
    void onEnd(const identify_state& state) override { treatSpecialEnd(mRow, mDirection, state); }

private:
    pc_log_treat& mRow;
    int mDirection;
};

int flagWord(pc_log_treat& row, ChannelRun& run, int which, uint32_t* value, bool write) {
    const int channel = row.type_id;
    if (channel != ELOG_CHANNEL_PHY0 && channel != ELOG_CHANNEL_PHY1) {
        ELOG_ERR(kHandle, -101);
        ELOG_LOG("%d", channel);
        return -101;
    }
    if (!run.fdModem) {
        ELOG_LOG("listPcLog[%d].fd_modem(%d) is not valid, index:%d.", channel, run.fdModem.get(), channel);
        return -101;
    }
    if (which != 0 && which != 1) {
        ELOG_LOG("pl_name(%d) is not valid.", which);
        return -101;
    }
    const off_t address = which == 0 ? run.pl_dump_flag_addr : run.pl1_dump_flag_addr;
    const ssize_t n = write ? pwrite(run.fdModem.get(), value, sizeof(*value), address)
                            : pread(run.fdModem.get(), value, sizeof(*value), address);
    if (n != static_cast<ssize_t>(sizeof(*value))) {
        ELOG_LOG("%s fd_modem fail, ret:%d, error:%d-%s.", write ? "write" : "read", static_cast<int>(n), errno,
                 strerror(errno));
        return -118;
    }
    return 0;
}

/// After every read of a PHY channel: the channel's own flag word goes from 0 to 1, unless PHY0's word
/// carries the dump marker (PHY1 only).
int treat_phy_feedback(pc_log_treat& row, ChannelRun& run) {
    const int own = row.type_id == ELOG_CHANNEL_PHY0 ? 0 : 1;
    uint32_t value = 0;
    int ret = flagWord(row, run, own, &value, false);
    if (ret == -101) {
        return ret;
    }
    if (ret != 0) {
        ELOG_LOG("at_modem_get_ext_info_pl_dump_flag return fail, ret:%d.", ret);
        return -118;
    }
    if (value == kDumpMarker) {
        ELOG_LOG("at_modem_get_ext_info_pl_dump_flag get 0xed index:%d, kind:%d.", row.type_id, own);
    }
    if (row.type_id == ELOG_CHANNEL_PHY1) {
        uint32_t first = 0;
        if (flagWord(row, run, 0, &first, false) != 0) {
            ELOG_LOG("at_modem_get_ext_info_pl_dump_flag 111 return fail, ret:%d.", -118);
            return -118;
        }
        if (value == kDumpMarker) {
            ELOG_LOG("at_modem_get_ext_info_pl_dump_flag first get 0xed index:%d.", row.type_id);
        }
        if (first == kDumpMarker) {
            return 0;
        }
    }
    if (value != 0) {
        return 0;
    }
    uint32_t one = 1;
    ret = flagWord(row, run, own, &one, true);
    if (ret != 0) {
        ELOG_LOG("at_modem_set_ext_info_pl_dump_flag return fail, ret:%d.", ret);
        return -118;
    }
    return 0;
}

int receive_log_data(pc_log_treat& row, ChannelRun& run) {
    if (run.readFailed) {
        sleepMs(kIdleMs);
        return 0;
    }
    if (isRingBufFull(&run.down_buf) == 1) {
        ELOG_LOG("buff FULL ");
        sleepMs(kIdleMs);
        return 0;
    }
    const int room = getRingBufFreeLen(&run.down_buf);
    if (isRingBufEmpty(&run.down_buf) != 1 && room <= kBlockSize) {
        ELOG_LOG("receive_log_data not enough nTmp:%d. index:%d.", room, row.type_id);
        sleepMs(kIdleMs);
        return 0;
    }
    const int fd = run.deviceFd();
    pollfd p{fd, POLLIN, 0};
    if (fd < 0 || poll(&p, 1, kPollMs) <= 0) {
        return 0;  // nothing yet, or interrupted: the loop tests its stop conditions
    }
    const ssize_t n = read(fd, run.receiveBuf.data(), run.receiveBuf.size());
    if (n > 0) {
        row.down_total += static_cast<uint32_t>(n);
        const int stored = writeRingBuf(&run.down_buf, run.receiveBuf.data(), static_cast<int>(n));
        if (stored < n) {
            ELOG_LOG("to gDataRingBuf. loss data. write_len:%d, recv_len:%d. index:%d", stored, static_cast<int>(n),
                     row.type_id);
        }
        if (familyOf(row.type_id) == Family::Phy && treat_phy_feedback(row, run) != 0) {
            return -1;
        }
        return 0;
    }
    if (n == 0) {
        ELOG_LOG("readed empty data. index:%d", row.type_id);
        sleepMs(kIdleMs);
        return 0;
    }
    // A stop interrupts the read on purpose, and a non-blocking device may have nothing after all.
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
        return 0;
    }
    char path[ELOG_DEV_NAME_SIZE];
    {
        std::lock_guard lock(row.names);
        memcpy(path, row.dev_name, sizeof(path));
    }
    ELOG_LOG("read failure(errno=%d),  dev(%s), will restart mla.", errno, path);
    run.readFailed = true;
    kill_process_by_name("qv-mla-manager", SIGUSR2);
    kill(getpid(), SIGTERM);
    return 0;
}

int transfer_log_data(pc_log_treat& row, ChannelRun& run) {
    if (isRingBufEmpty(&run.down_buf) == 1) {
        // Woken by the reader's next write; the time limit lets the loop see a close.
        waitRingBufData(&run.down_buf, 1, kPollMs);
        return 0;
    }
    const int n = readRingBuf(&run.down_buf, run.treatBuf.data(), static_cast<int>(run.treatBuf.size()));
    if (n <= 0) {
        ELOG_LOG("readed data's len is zero from buffer.");
        sleepMs(5);
        return 0;
    }
    const int parsed = parse_pc_log(2, row, run.treatBuf.data(), n);
    if (parsed != 0) {
        ELOG_LOG("parse_pc_log failure return:%d", parsed);
    }
    if (const elog_downlink_handler handler = engine().handler.load(); handler != nullptr) {
        if (handler(run.treatBuf.data(), n, row.type_id) != 0) {
            ELOG_LOG("treat downlink data failure error:%d-%s. index:%d.", errno, strerror(errno), row.type_id);
            return -1;
        }
    }
    return 0;
}

int transfer_uplink_data(pc_log_treat& row, ChannelRun& run) {
    if (isRingBufEmpty(&run.up_buf) == 1) {
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_nsec += kPollMs * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        sem_timedwait(&run.upSem, &deadline);
        return 0;
    }
    const int n = readRingBuf(&run.up_buf, run.uplinkBuf.data(), static_cast<int>(run.uplinkBuf.size()));
    if (n <= 0) {
        ELOG_LOG("readed data's len is zero from buffer.");
        sleepMs(5);
        return 0;
    }
    if (run.writeWhole(run.uplinkBuf.data(), static_cast<size_t>(n)) < 0) {
        ELOG_LOG("write to cp failure error:%d-%s. index:%d.", errno, strerror(errno), row.type_id);
        return -1;
    }
    return 0;
}

void* channelThread(void* p) {
    std::unique_ptr<ThreadArg> arg(static_cast<ThreadArg*>(p));
    pc_log_treat& row = *arg->row;
    ChannelRun& run = *arg->run;
    const int channel = row.type_id;
    const auto index = static_cast<size_t>(arg->kind);
    if (arg->kind == ThreadKind::Receive && run.deviceFd() <= 0) {
        ELOG_LOG("fd(%d) is not valid", run.deviceFd());
        return nullptr;
    }
    pub_util_install_thread_signal();
    markEngineThread();
    ELOG_LOG("start %s", kThreadNames[channel][index]);
    int failed = 0;
    while (!pub_util_thread_stop_requested()) {
        if (arg->kind == ThreadKind::Receive) {
            if (!run.threads_running) {
                break;
            }
            failed = receive_log_data(row, run);
            if (failed != 0) {
                ELOG_LOG("receive_log_data return error(%d)", failed);
            }
        } else if (arg->kind == ThreadKind::Treat) {
            // After a close the thread hands on what the ring still holds, then ends.
            if (!run.threads_running && isRingBufEmpty(&run.down_buf) == 1) {
                break;
            }
            failed = transfer_log_data(row, run);
            if (failed != 0) {
                ELOG_LOG("transfer_log_data return error(%d)", failed);
            }
        } else {
            if (!run.threads_running && isRingBufEmpty(&run.up_buf) == 1) {
                break;
            }
            failed = transfer_uplink_data(row, run);
            if (failed != 0) {
                ELOG_LOG("transfer_uplink_data return error(%d)", failed);
            }
        }
        if (failed != 0) {
            break;
        }
    }
    ELOG_LOG("stop %s", kThreadNames[channel][index]);
    bool current = false;
    {
        std::lock_guard lock(row.lifecycle);
        current = row.run.get() == &run;
        pthread_t* own = arg->kind == ThreadKind::Receive ? &row.receive_thread
                         : arg->kind == ThreadKind::Treat ? &row.treat_thread
                                                          : &row.treat_up_thread;
        if (current && *own != 0 && pthread_equal(*own, pthread_self()) != 0) {
            // Nobody will join a thread that ends by itself.
            pthread_detach(pthread_self());
            *own = 0;
        }
    }
    // A thread that ends by itself while its opening is the channel's current one closes the channel; one
    // that was stopped leaves that to whoever stopped it.
    if (current && !pub_util_thread_stop_requested()) {
        run.threads_running = false;
        close_elog(channel);
    }
    return nullptr;
}

}  // namespace

int ChannelRun::writeWhole(const uint8_t* data, size_t length) {
    std::lock_guard lock(writeLock);
    if (fd.get() <= 0 || length == 0) {
        ELOG_LOG("writeModemMsg Invalid parameter .");
        return -1;
    }
    return write_to_device(fd.get(), data, length);
}

bool startChannelThreads(pc_log_treat& row, const std::shared_ptr<ChannelRun>& run) {
    struct Start {
        ThreadKind kind;
        pthread_t* handle;
        const char* name;
        const char* id;
    };
    const Start starts[] = {
        {ThreadKind::Receive, &row.receive_thread, "receive_thread", "thread_id"},
        {ThreadKind::Treat, &row.treat_thread, "transfer_thread", "buf_thread_id"},
        {ThreadKind::TreatUp, &row.treat_up_thread, "treat-up-data_thread", "buf_thread_id"},
    };
    for (const Start& s : starts) {
        auto* arg = new ThreadArg{&row, run, s.kind};
        const int err = pthread_create(s.handle, nullptr, channelThread, arg);
        if (err != 0) {
            delete arg;
            *s.handle = 0;
            ELOG_ERR(kHandle, -118);
            ELOG_LOG("pthread_create() %s fail: %d", s.name, err);
            return false;
        }
        ELOG_LOG("pthread_create. %s:%lu\n", s.id, static_cast<unsigned long>(*s.handle));
    }
    return true;
}

int elog_init_for_phy(pc_log_treat& row, ChannelRun& run) {
    const int channel = row.type_id;
    if (channel != ELOG_CHANNEL_PHY0 && channel != ELOG_CHANNEL_PHY1) {
        ELOG_ERR(kHandle, -101);
        ELOG_LOG("%d", channel);
        return -101;
    }
    if (run.fdModem) {
        ELOG_LOG("listPcLog[%d].fd_modem is not -1, will close it", channel);
        run.fdModem.reset();
    }
    run.fdModem.reset(openDevice(tolva::kModemDevice));
    if (!run.fdModem) {
        return -118;
    }
    tolva::ModemInfo request{tolva::kModemInfoPlDumpFlagAddr, 0, 0};
    if (ioctl(run.fdModem.get(), tolva::kModemReadInfo, &request) != 0) {
        ELOG_LOG("failed to get READ_INFO_PL_DUMP_FLAG_ADDR,ioctl---error:%d-%s.", errno, strerror(errno));
        return -118;
    }
    run.pl_dump_flag_addr = request.value;
    request = {tolva::kModemInfoPl1DumpFlagAddr, 0, 0};
    if (ioctl(run.fdModem.get(), tolva::kModemReadInfo, &request) != 0) {
        ELOG_LOG("failed to get READ_INFO_PL1_DUMP_FLAG_ADDR,ioctl---error:%d-%s.", errno, strerror(errno));
        return -118;
    }
    run.pl1_dump_flag_addr = request.value;
    ELOG_LOG("index:%d g_pl_dump_flag_addr:%d. g_pl1_dump_flag_addr:%d.", channel,
             static_cast<int>(run.pl_dump_flag_addr), static_cast<int>(run.pl1_dump_flag_addr));
    return 0;
}

int parse_pc_log(int direction, pc_log_treat& row, const uint8_t* data, int length) {
    if (data == nullptr || length <= 0) {
        ELOG_ERR(kParser, -101);
        ELOG_LOG("%d, %d, %d", data == nullptr, 0, length <= 0);
        return -1;
    }
    if ((direction != 1 && direction != 2) || !validChannel(row.type_id)) {
        return -1;
    }
    identify_state& state = direction == 1 ? row.up_identify : row.down_identify;
    RowSink sink(row, direction);
    parseBlock(state, familyOf(row.type_id), direction, row.type_id,
               std::span<const uint8_t>(data, static_cast<size_t>(length)), sink);
    return 0;
}

}  // namespace elog

using namespace elog;

int elog_treat_up_data(int channel, const uint8_t* data, int length) {
    if (data == nullptr || length <= 0) {
        ELOG_ERR(kHandle, -101);
        ELOG_LOG("%d, %d", data == nullptr, length <= 0);
        return -101;
    }
    if (!validChannel(channel)) {
        ELOG_ERR(kHandle, -101);
        ELOG_LOG("%d", channel);
        return -104;
    }
    pc_log_treat& row = engine().rows[channel];
    const std::shared_ptr<ChannelRun> run = row.current();
    if (row.catch_log == 0 || !run) {
        return -104;
    }
    if (run->deviceFd() <= 0) {
        ELOG_LOG("pc_log_treat->fd(%d) is not valid. type_id:%d.", run->deviceFd(), channel);
        return 0;
    }
    const int parsed = parse_pc_log(1, row, data, length);
    if (parsed != 0) {
        ELOG_LOG("parse_pc_log failure return:%d", parsed);
    }
    row.up_total += static_cast<uint32_t>(length);
    for (;;) {
        // The channel may close while the PC side waits: the caller then passes the data on itself.
        if (!run->threads_running) {
            return -104;
        }
        const bool empty = isRingBufEmpty(&run->up_buf) == 1;
        const int room = getRingBufFreeLen(&run->up_buf);
        if (empty || room > kBlockSize) {
            break;
        }
        if (isRingBufFull(&run->up_buf) == 1) {
            ELOG_LOG("buff FULL ");
        } else {
            ELOG_LOG("send_data_to_up_buf not enough nTmp:%d. index:%d.", room, channel);
        }
        sleepMs(kUpRoomWaitMs);
    }
    const int stored = writeRingBuf(&run->up_buf, data, length);
    if (stored < length) {
        ELOG_LOG("to up_buf_ring. loss data. write_len:%d, recv_len:%d. index:%d", stored, length, channel);
    }
    if (stored <= 0) {
        return 0;
    }
    sem_post(&run->upSem);
    return 0;
}
