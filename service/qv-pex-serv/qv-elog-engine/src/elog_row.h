#pragma once
// The engine's channel table and what one opening of a channel owns. Internal to the engine.

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/UniqueFd.h"
#include "elog/elog_engine.h"
#include "qv_pex_pub/pub_timer.h"
#include "qv_pex_pub/ring_buf.h"
#include "stream_parser.h"

namespace elog {

inline constexpr int kRingSize = 1048576;
inline constexpr int kBlockSize = 20480;
inline constexpr size_t kSaveBufSize = 100;

/// The special message being kept for its end treatment (record mode), one per direction.
struct KeptMessage {
    uint8_t buf[kSaveBufSize] = {};
    int len = 0;        ///< bytes that arrived
    int fixed_len = 0;  ///< bytes of the message to keep
    bool active = false;
};

/// What one opening of a channel owns: its devices, rings and work buffers. The row and each of the channel's
/// threads hold it, so it is freed when the last of them lets go, never under a thread that still runs.
struct ChannelRun {
    explicit ChannelRun(int channel);
    ~ChannelRun();
    ChannelRun(const ChannelRun&) = delete;
    ChannelRun& operator=(const ChannelRun&) = delete;

    /// Writes a whole message under the device's write lock, so that requests, filter files and PC data from
    /// different threads never interleave. 0, or -1 (device closed, or the write failed).
    int writeWhole(const uint8_t* data, size_t length);
    /// The device descriptor, -1 when closed.
    int deviceFd();
    /// Closes the device (after its reader stopped).
    void closeDevice();

    const int channel;
    std::mutex writeLock;  ///< one writer at a time; also guards fd against a close during a write
    common::UniqueFd fd;
    common::UniqueFd fdModem;  ///< /dev/modem, PHY channels only
    RingBuf down_buf;
    RingBuf up_buf;
    bool ringsReady = false;
    std::vector<uint8_t> receiveBuf, treatBuf, uplinkBuf;
    sem_t upSem{};
    bool semReady = false;
    /// The three threads loop while true; close_elog clears it (the treat threads first hand on what their
    /// rings hold).
    std::atomic<bool> threads_running{false};
    /// A read error was reported: the reader only waits for the shutdown it asked for.
    std::atomic<bool> readFailed{false};
    uint32_t pl_dump_flag_addr = 0;
    uint32_t pl1_dump_flag_addr = 0;
};

/// One row of the channel table.
struct pc_log_treat {
    int type_id = 0;
    /// Held for a whole close, and by open and init: a channel is never opened or reset under a close that is
    /// still stopping its threads.
    std::mutex closeLock;
    /// Guards `run` and the thread handles: open, close and a thread's own exit.
    std::mutex lifecycle;
    std::shared_ptr<ChannelRun> run;
    pthread_t receive_thread = 0;
    pthread_t treat_thread = 0;
    pthread_t treat_up_thread = 0;

    std::atomic<int> catch_log{0};
    std::atomic<int> is_closing{0};
    std::atomic<int> is_rcv_release_req{0};
    std::atomic<int> rvxd_restarted{0};
    std::atomic<int> access_granted{0};
    std::atomic<int> initialised{0};
    std::atomic<int> elog_mode{ELOG_MODE_RELAY};
    std::atomic<uint32_t> down_total{0};
    std::atomic<uint32_t> up_total{0};

    /// Set-up values, written before the channel opens.
    std::mutex names;
    char dev_name[ELOG_DEV_NAME_SIZE] = {};
    char filter_file[ELOG_FILTER_NAME_SIZE] = {};

    /// Used only by the downlink treat thread (down) and the caller of elog_treat_up_data (up).
    identify_state up_identify;
    identify_state down_identify;
    KeptMessage up_save;
    KeptMessage down_save;

    std::mutex timerLock;
    TimerId log_stop_timer = kNoTimer;
    TimerId req_response_timer = kNoTimer;

    /// The current opening, or none.
    std::shared_ptr<ChannelRun> current();
};

struct Engine {
    Engine() {
        for (int i = 0; i < ELOG_CHANNEL_COUNT; ++i) {
            rows[i].type_id = i;
        }
    }
    pc_log_treat rows[ELOG_CHANNEL_COUNT];
    std::atomic<elog_downlink_handler> handler{nullptr};
    std::atomic<elog_timestamp_hook> timestampHook{nullptr};
    std::atomic<elog_treat_hook> treatHook{nullptr};
    std::atomic<elog_log_update_hook> logUpdateHook{nullptr};
    std::atomic<elog_notify_hook> notifyHook{nullptr};
    std::mutex statisticsLock;
    TimerId statisticsTimer = kNoTimer;
    std::mutex tokenLock;
    uint8_t tokens[ELOG_HLS_TOKEN_COUNT][ELOG_HLS_TOKEN_SIZE] = {};
    std::atomic<int> hlsTokenIndex{0};
    std::atomic<uint8_t> lastHlsResult{0};
    std::atomic<int> hlsPrint{0};
};

Engine& engine();

inline bool validChannel(int channel) {
    return channel >= 0 && channel < ELOG_CHANNEL_COUNT;
}

// Between the engine's files.

/// Reactions to the modem's messages, called by the parser of either direction.
void treatSpecialHead(pc_log_treat& row, int direction, const identify_state& state);
void savePayload(pc_log_treat& row, int direction, std::span<const uint8_t> bytes);
void treatSpecialEnd(pc_log_treat& row, int direction, const identify_state& state);

/// parse_pc_log: runs the direction's parser over a block. 0, or -1 for a bad argument.
int parse_pc_log(int direction, pc_log_treat& row, const uint8_t* data, int length);

/// Starts the channel's three threads; false when one could not be started.
bool startChannelThreads(pc_log_treat& row, const std::shared_ptr<ChannelRun>& run);
/// Opens /dev/modem and reads the two dump-flag addresses. 0, -101, -118.
int elog_init_for_phy(pc_log_treat& row, ChannelRun& run);

/// The timers that end a capture when the modem does not answer a release in time; the statistics timer.
void armRequestResponseTimer(pc_log_treat& row);
void armLogStopTimer(pc_log_treat& row);
void deleteRowTimers(pc_log_treat& row);
void ensureStatisticsTimer();
void deleteStatisticsTimer();

void sleepMs(long ms);
/// Marks the calling thread as one of the engine's own (a channel thread, a timer procedure): a close that it
/// finds in progress is not waited for, since that close may be waiting for this very thread.
void markEngineThread();
/// Opens a device read-write: 10 tries, 20 ms apart. The descriptor, or -1.
int openDevice(const char* path);

}  // namespace elog
