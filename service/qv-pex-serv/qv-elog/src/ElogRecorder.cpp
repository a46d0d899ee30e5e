#include "ElogRecorder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <cutils/properties.h>

#include "ElogConfig.h"
#include "ElogFiles.h"
#include "FsUtil.h"
#include "PfSeparator.h"
#include "RecorderLog.h"
#include "common/Program.h"
#include "common/ThreadName.h"
#include "common/UniqueFd.h"
#include "elog/elog_engine.h"
#include "qv_pex_pub/process_notify.h"
#include "qv_pex_pub/pub_timer.h"
#include "qv_pex_pub/pub_util.h"

namespace qv_elog {

namespace {

constexpr const char* kProgram = "qv-elog";
constexpr const char* kVersion = "qv-elog v1.0.4 2016-2-1";
constexpr const char* kLockFile = "/tmp/qv-elog.pid";
constexpr const char* kSocketPath = "/tmp/UNIX.elog.domain";
constexpr const char* kExitAction = "android.intent.action.QV_ELOG_EXIT_STATUS";
constexpr int kLockTries = 10;
constexpr int kOpenAttempts = 10;
constexpr int kCheckPathTries = 21;
constexpr uint32_t kFreeSpaceCheckBytes = 1024000;
constexpr int kExitTimeoutMs = 5000;
constexpr unsigned kRestartDelayS = 3;
constexpr int kStatusFailedStart = 21;

// Exit statuses of the broadcast.
constexpr int kStatusNoFreeSpace = 90;
constexpr int kStatusOpenFailed = 41;
constexpr int kStatusEmptyPath = 40;
constexpr int kStatusDevices = 101;
constexpr int kStatusAccess = 102;
constexpr int kStatusPcLog = 103;
constexpr int kStatusFolder = 104;
constexpr int kStatusRvxdRestart = 105;
constexpr int kStatusFileError = 200;
constexpr int kStatusThread = -118;
constexpr int kStatusTokenRetry = 50;

struct Recorder {
    elog_config_st cfg;
    std::unique_ptr<ElogFiles> files;
    std::unique_ptr<PfSeparator> separator;
    std::atomic<bool> stopping{false};
    std::atomic<bool> restart{false};
    std::atomic<bool> running{false};
    std::atomic<bool> broadcastSent{false};
    std::atomic<uint32_t> freeSpaceBytes{0};
    pthread_t notifyThread = 0;
    pthread_t socketThread = 0;
    pthread_t startThread = 0;
    sigset_t stopSignals{};
};

Recorder& rec() {
    static Recorder r;
    return r;
}

bool enabled(int stream) {
    return rec().files && rec().files->enabled(stream);
}

void terminateSelf() {
    kill(getpid(), SIGTERM);
}

/// The exit-status broadcast: the first cause of a process is the only one sent.
void broadcastExitStatus(int status) {
    if (rec().broadcastSent.exchange(true)) {
        return;
    }
    const std::vector<std::string> argv = {"am",     "broadcast",           "-a", kExitAction, "--ei",
                                           "Status", std::to_string(status)};
    REC_LOG("system cmd:%s", common::commandLine(argv).c_str());
    if (const int ret = common::startDetached(argv); ret != 0) {
        REC_LOG("am broadcast failed: %d - %s", -ret, strerror(-ret));
    }
}

/// A stop condition while recording: its status goes out, and the process asks itself to shut down.
void stopWithStatus(int status) {
    broadcastExitStatus(status);
    terminateSelf();
}

void notifyMediaScanner() {
    const std::string& parent = rec().cfg.parent_log_path;
    if (parent.empty()) {
        REC_LOG("log_path_a is NULL.");
        return;
    }
    REC_LOG("parent log_path:%s.", parent.c_str());
    if (!exists(parent)) {
        return;
    }
    const std::vector<std::string> argv = {
        "am", "broadcast", "-a", "android.intent.action.MEDIA_SCANNER_SCAN_FILE", "-d", "file://" + parent};
    const int ret = common::startDetached(argv);
    REC_LOG("broad MEDIA_SCANNER_SCAN_FILE: %s, return:%d.", common::commandLine(argv).c_str(), ret);
}

int check_free_space(const std::string& path) {
    if (path.empty()) {
        REC_LOG("invalid parameter.");
        return -101;
    }
    FsInfo info;
    if (const int ret = get_filesystem_info(path, &info); ret != 0) {
        return ret;
    }
    const uint64_t minKb = static_cast<uint64_t>(rec().cfg.min_free_space) * 1024;
    if (info.avail_kb > minKb) {
        return 0;
    }
    REC_LOG("no free space. available = %dMB, min_free_space = %dMB", static_cast<int>(info.avail_kb / 1024),
            static_cast<int>(rec().cfg.min_free_space));
    return -120;
}

// Engine hooks.

int updateTimestampHook(int channel, uint32_t timestamp) {
    return rec().files ? rec().files->update_header_file_timestamp(channel, timestamp) : -100;
}

int start_modem_ex(int channel, int event) {
    if (channel < 0 || channel >= kStreamCount) {
        REC_LOG("invalid parameter: type_id%d", channel);
        return -101;
    }
    if (event != ELOG_EVENT_HLS_NEXT_TOKEN || !enabled(ELOG_CHANNEL_HLS)) {
        return 0;
    }
    if (elog_start_modem(ELOG_CHANNEL_HLS, &rec().stopping) != 0) {
        return rec().stopping ? 0 : kStatusTokenRetry;
    }
    REC_LOG("start_modem_ex success. \n");
    return 0;
}

int saveUpDataHook(int channel, const uint8_t* data, int length) {
    if (channel < 0 || channel >= kStreamCount || !rec().files || length <= 0) {
        return -101;
    }
    return rec().files->save_up_data(channel, data, static_cast<size_t>(length));
}

/// The status notification for a service (log types 0 HLS, 1 PHY0, 2 PHY1).
int notifyServiceHook(int logType, uint32_t msgId, uint32_t timestamp) {
    constexpr int kStreams[] = {ELOG_CHANNEL_HLS, ELOG_CHANNEL_PHY0, ELOG_CHANNEL_PHY1};
    if (logType < 0 || logType > 2 || !rec().files) {
        return 0;
    }
    const int stream = kStreams[logType];
    const std::vector<std::string> argv = {"am",
                                           "broadcast",
                                           "-a",
                                           "android.intent.action.QV_ELOG_NOTIFY_STATUS",
                                           "--ei",
                                           "log_type",
                                           std::to_string(logType),
                                           "--ei",
                                           "msg_id",
                                           std::to_string(msgId),
                                           "--es",
                                           "begin_utc_time",
                                           rec().files->beginUtcTime(stream),
                                           "--ei",
                                           "timestamp",
                                           std::to_string(timestamp),
                                           "--es",
                                           "log_path",
                                           rec().files->folder(stream)};
    REC_LOG("am broadcast to service: %s", common::commandLine(argv).c_str());
    const int ret = common::startDetached(argv);
    REC_LOG("after call system(to service); return value=%d.", ret);
    return ret;
}

/// The downlink handler: every block of modem data, in its channel's treat thread.
int write_pf_output_ring_buf(const uint8_t* data, int length, int stream) {
    Recorder& r = rec();
    if (data == nullptr || length <= 0) {
        REC_LOG("invalid parameter.");
        return -1;
    }
    if (!r.files || !r.files->isOpen(stream)) {
        REC_LOG("fp_log_file is NULL.type_id:%d.", stream);
        return -1;
    }
    if (r.freeSpaceBytes.fetch_add(static_cast<uint32_t>(length)) + static_cast<uint32_t>(length) >=
        kFreeSpaceCheckBytes) {
        const int ret = check_free_space(r.cfg.log_path);
        if (ret == -120) {
            REC_LOG(" no free space, will stop logging");
            stopWithStatus(kStatusNoFreeSpace);
            return ret;
        }
        if (ret != 0) {
            REC_LOG("check_free_space return error, will stop logging");
            stopWithStatus(kStatusFileError);
            return ret;
        }
        r.freeSpaceBytes = 0;
    }
    if (r.separator && (stream == ELOG_CHANNEL_PFM || stream == ELOG_CHANNEL_PF)) {
        r.separator->offer(data, length);
        return 0;
    }
    return r.files->save_stream_data(data, static_cast<size_t>(length), stream);
}

int qv_elog_init() {
    Recorder& r = rec();
    r.files = std::make_unique<ElogFiles>(r.cfg, stopWithStatus);
    if (r.cfg.open[ELOG_CHANNEL_PF] == 1) {
        REC_LOG("pf-filter is not supported now.");
    }
    const auto filter = [&](int channel) {
        const std::string& f = r.cfg.filter[channel];
        if (!f.empty()) {
            elog_set_filter_name(channel, f.c_str(), f.size());
        }
    };
    if (r.cfg.open[ELOG_CHANNEL_HLS] == 1) {
        filter(ELOG_CHANNEL_HLS);
        elog_set_hls_print_flag(r.cfg.hl_print);
        r.files->setEnabled(ELOG_CHANNEL_HLS, true);
    }
    for (const int phy : {ELOG_CHANNEL_PHY0, ELOG_CHANNEL_PHY1}) {
        if (r.cfg.open[phy] == 1) {
            filter(phy);
            r.files->setEnabled(phy, true);
        }
    }
    if (r.cfg.open[ELOG_CHANNEL_PFM] == 1) {
        filter(ELOG_CHANNEL_PFM);
        r.files->setEnabled(ELOG_CHANNEL_PFM, true);
    }
    elog_set_hls_access_tokens(r.cfg.hls_token);
    if (elog_reg_downlink_handle_func(write_pf_output_ring_buf) != 0 ||
        reg_handle_func(updateTimestampHook, start_modem_ex, saveUpDataHook, notifyServiceHook) != 0) {
        return -1;
    }
    elog_init();
    elog_set_mode(ELOG_MODE_RECORD);
    r.restart = false;
    REC_LOG("qv_elog_init end");
    return 0;
}

// Monitors.

void pc_log_prior_exit() {
    REC_LOG("pc-log is prior  will exit elog");
    for (int s = 0; s < kStreamCount; ++s) {
        if (enabled(s)) {
            close_elog_device(s);
        }
    }
    broadcastExitStatus(kStatusPcLog);
    REC_LOG("pid:%d.", getpid());
    terminateSelf();
}

void* handle_monitor_notify_loop(void*) {
    common::nameThisThread("handle_monitor_notify_loop");
    REC_LOG("handle_monitor_notify_loop");
    pub_util_install_thread_signal();
    const int ret = monitor_process_notify_event(NoticeVariant::Recorder, &rec().stopping);
    REC_LOG("monitor_process_notify_event return:[%d]", ret);
    if (rec().stopping) {
        return nullptr;
    }
    if (ret == PLOG_START) {
        pc_log_prior_exit();
    } else if (ret == RVXD_RESTART) {
        REC_LOG("rvxd restart  will restart qv-elog");
        broadcastExitStatus(kStatusRvxdRestart);
        elog_set_rvxd_restarted(1);
        rec().restart = true;
        terminateSelf();
    }
    return nullptr;
}

/// Waits for "pc_log_start" on the local socket. 0 when it came, 1 when stopped, -1 on a socket failure.
int monitor_pc_log_start_event() {
    common::UniqueFd server(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!server) {
        REC_LOG("can't create communication socket! error: %d - %s", errno, strerror(errno));
        return -1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", kSocketPath);
    unlink(kSocketPath);
    if (bind(server.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        REC_LOG("can't bind local sockaddr! error: %d - %s", errno, strerror(errno));
        return -1;
    }
    if (listen(server.get(), 1) != 0) {
        REC_LOG("can't listen client connect request! error: %d - %s", errno, strerror(errno));
        unlink(kSocketPath);
        return -1;
    }
    int result = 1;
    while (!rec().stopping) {
        pollfd p{server.get(), POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) {
            continue;  // a time-out or a stop's interruption: the stop flag is tested again
        }
        common::UniqueFd client(accept4(server.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            REC_LOG("can't listen client connect request! error: %d - %s", errno, strerror(errno));
            result = -1;
            break;
        }
        printf("received a connection\n");
        fflush(stdout);
        REC_LOG("received a connection.");
        char text[1025] = {};
        pollfd c{client.get(), POLLIN, 0};
        ssize_t n = 0;
        if (poll(&c, 1, 1000) == 1) {
            n = read(client.get(), text, sizeof(text) - 1);
        }
        REC_LOG("Message from client (%d) :%s.", static_cast<int>(n), n > 0 ? text : "");
        if (n > 0 && strstr(text, "pc_log_start") != nullptr) {
            result = 0;
            break;
        }
    }
    unlink(kSocketPath);
    return result;
}

void* handle_monitor_pc_log_start_loop(void*) {
    pub_util_install_thread_signal();
    const int ret = monitor_pc_log_start_event();
    if (ret == 0 && !rec().stopping) {
        pc_log_prior_exit();
    }
    REC_LOG("monitor_pc_log_start_event return:[%d]", ret);
    terminateSelf();
    return nullptr;
}

// Start and stop.

void backup_log_folder() {
    const std::string& path = rec().cfg.log_path;
    REC_LOG("will backup folder:%s.", path.c_str());
    if (exists(path) && rec().cfg.log_folder_size != 0) {
        shiftCopies(path, "-", rec().cfg.log_folder_size);
    }
}

int openLogFolder() {
    const std::string& path = rec().cfg.log_path;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        REC_LOG("fail to open dir(%s). %d - %s.", path.c_str(), errno, strerror(errno));
        return kStatusFolder;
    }
    errno = 0;
    const dirent* entry = nullptr;
    while ((entry = readdir(dir)) != nullptr) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            break;
        }
    }
    const int readErr = errno;
    if (entry != nullptr) {
        REC_LOG("the %s name is :%s.", entry->d_type == DT_DIR ? "dir" : "file", entry->d_name);
    }
    const bool hasContent = entry != nullptr;
    closedir(dir);
    if (hasContent) {
        backup_log_folder();
    } else if (readErr != 0) {
        REC_LOG("fail to read dir(%s). %d - %s.", path.c_str(), readErr, strerror(readErr));
        return kStatusFolder;
    } else {
        REC_LOG("the dir(%s) has not content.", path.c_str());
    }
    return 0;
}

bool openChannels() {
    for (int attempt = 1; attempt <= kOpenAttempts && !rec().stopping; ++attempt) {
        bool all = true;
        for (int s = 0; s < kStreamCount && all; ++s) {
            all = !enabled(s) || open_elog(s) == 0;
        }
        if (all) {
            return true;
        }
        for (int s = 0; s < kStreamCount; ++s) {
            if (enabled(s)) {
                close_elog(s);
            }
        }
        sleep(1);
    }
    return false;
}

/// 0, or the exit status to announce.
int qv_elog_start() {
    Recorder& r = rec();
    r.stopping = false;
    if (qv_elog_init() != 0) {
        return kStatusFileError;
    }
    r.freeSpaceBytes = 0;
    if (const int status = openLogFolder(); status != 0) {
        return status;
    }
    if (mkdirRecursiveEx(r.cfg.log_path) != 0) {
        REC_LOG("open output file failure");
        return kStatusFolder;
    }
    const int space = check_free_space(r.cfg.log_path);
    REC_LOG("qv_elog_start=>check_free_space end %ld\r\n", static_cast<long>(space));
    if (space != 0) {
        return space == -120 ? kStatusNoFreeSpace : kStatusFileError;
    }
    REC_LOG("open_output_file begin.");
    int ret = 0;
    for (int s = 0; s < kStreamCount && ret == 0; ++s) {
        if (enabled(s)) {
            ret = r.files->open(s);
        }
    }
    REC_LOG("open_output_file end ret_val:%d\r\n", ret);
    if (ret != 0) {
        REC_LOG("open output file failure");
        return kStatusOpenFailed;
    }
    elog_dev_info names{};
    for (size_t i = 0; i < 4; ++i) {
        char* field = i == 0 ? names.trace : i == 1 ? names.tt : i == 2 ? names.pl0 : names.pl1;
        snprintf(field, ELOG_DEV_NAME_SIZE, "%s", r.cfg.channel_name[i].c_str());
    }
    elog_dev_info_reset(&names);
    if (r.cfg.open[ELOG_CHANNEL_PFM] == 1 && r.cfg.output_pf_bin == 1) {
        r.separator = std::make_unique<PfSeparator>(r.cfg, *r.files, stopWithStatus, terminateSelf);
        if (r.separator->start() != 0) {
            return kStatusThread;
        }
    }
    if (!openChannels()) {
        REC_LOG("can not open deviceduring 10 seconds");
        return kStatusDevices;
    }
    REC_LOG("open_qv_elog success. \n");
    REC_LOG("will start_modem");
    for (int s = 0; s < kStreamCount && !r.stopping; ++s) {
        if (!enabled(s)) {
            continue;
        }
        if (elog_start_modem(s, &r.stopping) != 0) {
            if (r.stopping) {
                return 0;  // the shutdown that stopped the start releases the channels
            }
            REC_LOG("start_modem return failure");
            return kStatusAccess;
        }
        REC_LOG("start_modem_ex success. \n");
    }
    if (r.stopping) {
        return 0;
    }
    REC_LOG("start_modem success. \n");
    if (pthread_create(&r.notifyThread, nullptr, handle_monitor_notify_loop, nullptr) != 0) {
        r.notifyThread = 0;
        REC_LOG("pthread_create() handle_monitor_notify_loop fail: %d", errno);
        return kStatusThread;
    }
    if (pthread_create(&r.socketThread, nullptr, handle_monitor_pc_log_start_loop, nullptr) != 0) {
        r.socketThread = 0;
        REC_LOG("pthread_create() handle_monitor_pc_log_start_loop fail: %d", errno);
        return kStatusThread;
    }
    REC_LOG("qv_elog_start success\n");
    r.running = true;
    if (r.separator) {
        r.separator->setRunning(true);
    }
    return 0;
}

void qv_elog_deinit() {
    Recorder& r = rec();
    REC_LOG("begin qv_elog_deinit.");
    for (int s = 0; s < kStreamCount; ++s) {
        if (enabled(s) && elog_stop_modem(s) == 0) {
            REC_LOG("stop_modem_ex success. \n");
        }
    }
    REC_LOG("stop_modem success. \n");
    elog_deinit();
    REC_LOG(" qv_elog_deinit 111.");
    process_notify_wake();
    for (pthread_t* t : {&r.notifyThread, &r.socketThread}) {
        pub_util_kill_thread(t);
    }
    REC_LOG(" qv_elog_deinit 222.");
    // The separator hands on what it holds before the files close.
    if (r.separator) {
        r.separator->stop();
        REC_LOG(" qv_elog_deinit 444.");
        r.separator.reset();
    }
    if (r.files) {
        r.files->closeAll();
    }
    REC_LOG(" qv_elog_deinit 333.");
    REC_LOG("qv_elog_deinit end");
}

void qv_elog_stop() {
    REC_LOG("begin qv_elog_stop.");
    rec().stopping = true;
    qv_elog_deinit();
    notifyMediaScanner();
    REC_LOG("end qv_elog_stop.");
}

void restart_self() {
    if (!rec().restart) {
        return;
    }
    // The whole delay, even when a signal cuts a sleep short: the restart comes no sooner than it promises.
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += kRestartDelayS;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    const int ret = property_set("ctl.restart", kProgram);
    REC_LOG("restart qv-elog: %s (%d)", "ctl.restart", ret);
}

[[noreturn]] void quit(int status) {
    fflush(stdout);
    _exit(status);
}

void* startThreadMain(void*) {
    const int status = qv_elog_start();
    if (status != 0 && !rec().stopping) {
        broadcastExitStatus(status);
        REC_LOG("qv_elog_start fail. ret_val=%ld\n", static_cast<long>(status));
        qv_elog_stop();
        quit(kStatusFailedStart);
    }
    return nullptr;
}

/// The shutdown, in main once a stop signal came.
[[noreturn]] void shutdown(int signo) {
    Recorder& r = rec();
    REC_LOG("receive signal: %d", signo);
    REC_LOG("exit(): FILE: %s, LINE: %d \n", "signal_treatment", 492);
    broadcastExitStatus(0);
    // The shutdown ends the process within 5 s even when something in it hangs.
    TimerId exitTimer = kNoTimer;
    createTimer(&exitTimer, [] {
        REC_LOG("exit timeout. time:%d seconds.", kExitTimeoutMs / 1000);
        notifyMediaScanner();
        restart_self();
        quit(0);
    });
    setTimer(exitTimer, kExitTimeoutMs, TIMER_MODE_ONCE);
    r.stopping = true;
    if (r.startThread != 0) {
        pthread_join(r.startThread, nullptr);
        r.startThread = 0;
    }
    qv_elog_stop();
    property_set("qv.elog.result", "0");
    deleteTimer(&exitTimer);
    restart_self();
    quit(0);
}

/// Waits for a stop signal; with a limit, 0 when it passed.
int waitForSignal(int limitS) {
    for (;;) {
        int signo;
        if (limitS < 0) {
            signo = sigwaitinfo(&rec().stopSignals, nullptr);
        } else {
            timespec limit{limitS, 0};
            signo = sigtimedwait(&rec().stopSignals, nullptr, &limit);
            if (signo < 0 && errno == EAGAIN) {
                return 0;
            }
        }
        if (signo > 0) {
            return signo;
        }
    }
}

void prompt_usage(const char* program) {
    printf(
        "version %s\nUsage: %s [OPTION]\n  -l <path of the log file>     log path \n"
        "  -c <path of the config file>  config file path \n"
        "  -h                            Display this help and exit.\n"
        "  -p                            indicate server to be auto-run .\n\n",
        kVersion, program);
    REC_LOG("exit(): FILE: %s, LINE: %d \n", "prompt_usage", 554);
    quit(0);
}

/// The single-instance lock, held for the life of the process. False when another process holds it.
bool pid_file_lock() {
    for (int i = 0; i < kLockTries; ++i) {
        REC_LOG("will check %s to be already run or not, i:%d.", kProgram, i);
        const int fd = open(kLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            REC_LOG("can't open %s: %s", kLockFile, strerror(errno));
            return true;
        }
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fcntl(fd, F_SETLK, &lock) == 0) {
            return true;  // the descriptor stays open, and so locked, until the process ends
        }
        if (errno != EACCES && errno != EAGAIN) {
            REC_LOG("can't lock %s: %s", kLockFile, strerror(errno));
            close(fd);
            return true;
        }
        REC_LOG("pid_file error %s: %s", kLockFile, strerror(errno));
        close(fd);
        sleep(1);
    }
    return false;
}

std::string appPath() {
    char exe[512] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0) {
        return "";
    }
    std::string path(exe, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

/// The log path's checks: its file system found (the folder made when missing). 0, or -100.
int check_log_path(int* status) {
    const std::string& path = rec().cfg.log_path;
    if (path.empty()) {
        REC_LOG("log_path is null: %s.\n", path.c_str());
        broadcastExitStatus(kStatusEmptyPath);
    }
    if (path.size() > kMaxLogPath) {
        REC_LOG("log path is too long (%d > %d): %s", static_cast<int>(path.size()), static_cast<int>(kMaxLogPath),
                path.c_str());
        *status = kStatusOpenFailed;
        return -100;
    }
    REC_LOG("check path volume: %s.\n", path.c_str());
    for (int i = 1; i <= kCheckPathTries; ++i) {
        FsInfo info;
        const int ret = get_filesystem_info(path, &info);
        if (ret == -101) {
            REC_LOG("get_filesystem_info's parameter is not validity.");
            return -101;
        }
        if (ret == 0) {
            REC_LOG("m_total:%lu  m_used:%lu  m_available:%lu\n", static_cast<unsigned long>(info.total_kb),
                    static_cast<unsigned long>(info.used_kb), static_cast<unsigned long>(info.avail_kb));
            return 0;
        }
        if (ret == -118 && errno == ENOENT) {
            mkdirRecursiveEx(path);
        }
        if (i < kCheckPathTries) {
            sleep(2);
        }
    }
    REC_LOG("not found file-system mounted: %s.\n", path.c_str());
    *status = kStatusOpenFailed;
    return -100;
}

}  // namespace

int recorderMain(int argc, char** argv) {
    Recorder& r = rec();
    REC_LOG("%s %s %s %s", kProgram, kVersion, __DATE__, __TIME__);
    if (!pid_file_lock()) {
        REC_LOG("%s already run. Please kill it, and then rerun it.", kProgram);
        printf("%s already run. Please kill it, and then rerun it.\n", kProgram);
        quit(0);
    }
    std::string logPath;
    std::string configPath;
    bool autoRunGate = false;
    int opt;
    while ((opt = getopt(argc, argv, "l:c:h:p")) != -1) {
        switch (opt) {
            case 'l':
                logPath = optarg;
                REC_LOG("set log path(%s).\r\n", logPath.c_str());
                break;
            case 'c':
                configPath = optarg;
                REC_LOG("set config path(%s).\r\n", configPath.c_str());
                break;
            case 'p':
                autoRunGate = true;
                break;
            default:
                prompt_usage(argv[0]);
        }
    }
    // The stop signals only wake main (sigwait), and every thread started from here on keeps them blocked.
    sigemptyset(&r.stopSignals);
    sigaddset(&r.stopSignals, SIGINT);
    sigaddset(&r.stopSignals, SIGTERM);
    sigaddset(&r.stopSignals, SIGQUIT);
    pthread_sigmask(SIG_BLOCK, &r.stopSignals, nullptr);

    if (autoRunGate) {
        REC_LOG("Has '-p' Parameter");
        char value[PROPERTY_VALUE_MAX];
        property_get("persist.sys.elog.auto.run", value, "0");
        REC_LOG("property-%s value: %s", "persist.sys.elog.auto.run", value);
        if (strcmp(value, "0") == 0) {
            REC_LOG("Has '-p' Parameter; and property(%s) value is '0', so directly exit.\r\n",
                    "persist.sys.elog.auto.run");
            broadcastExitStatus(0);
            quit(0);
        }
        property_get("persist.sys.poweron.trace_log", value, "0");
        REC_LOG("property-%s value: %s", "persist.sys.poweron.trace_log", value);
        if (strcmp(value, "1") == 0) {
            REC_LOG(
                "auto run, and poweron-trace-log is running, so will wait %d seconds to let qv-poweron-log to "
                "catch trace log.",
                120);
            if (waitForSignal(120) > 0) {
                REC_LOG("%s is waiting qv-poweron-log still. will exit directly.", kProgram);
                quit(0);
            }
        } else {
            REC_LOG("auto run, so will wait %d seconds to synchronize timer.", 10);
            if (const int signo = waitForSignal(10); signo > 0) {
                shutdown(signo);
            }
        }
    }
    r.cfg.app_path = appPath();
    REC_LOG("app_path:%s\r\n", r.cfg.app_path.c_str());

    int status = 0;
    REC_LOG("elog_cfg_read and set log path begin. \n");
    if (elog_cfg_read(r.cfg, configPath, logPath, &status) != 0) {
        broadcastExitStatus(status);
        REC_LOG("elog_cfg_read fail.\r\n");
        quit(0);
    }
    REC_LOG("check LOG path.\r\n");
    if (check_log_path(&status) != 0) {
        broadcastExitStatus(status);
        REC_LOG("check LOG path fail.\n");
        quit(0);
    }
    elog_cfg_print(r.cfg);
    REC_LOG("elog_cfg_check begin. \r\n");
    if (elog_cfg_check(r.cfg, &status) != 0) {
        broadcastExitStatus(status);
        REC_LOG("elog_cfg_check fail.\r\n");
        quit(0);
    }
    if (pthread_create(&r.startThread, nullptr, startThreadMain, nullptr) != 0) {
        r.startThread = 0;
        broadcastExitStatus(kStatusThread);
        quit(kStatusFailedStart);
    }
    shutdown(waitForSignal(-1));
}

}  // namespace qv_elog
