#pragma once
// The log collectors: a packet capture (tcpdump), the kernel messages (a thread of the agent that copies
// /proc/kmsg) and three Android log streams (logcat), each as a small set of rotating files in the log folder.
// They are configured by the property persist.sys.install.qv.log, a comma-separated text: the folder, then
// for positions 1 to 6 a type text, a number of files and a size in KiB (0 switches a collector off).
//
// Threads: start() runs on the main thread at start and on the command thread after SA+DELETE_LOG;
// killAll() on the command thread or the main thread (agentstop's signal); the kernel-message switch on the
// command thread; each child's waiter clears its record when the child ends. One lock guards the records, so a
// stop never signals a child or thread that has already gone.

#include <pthread.h>
#include <sys/types.h>

#include <array>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sa {

struct LogServiceRecord {
    pid_t svc_pid = 0;         ///< the collector's child, 0 when none
    pthread_t mthread_id = 0;  ///< the kernel-message thread, 0 when none
    std::string type;          ///< "I1" to "I6" as configured
    long type_id = 0;          ///< the position, 1 to 6
    long file_num_val = 0;
    long file_size_val = 0;  ///< KiB
};

/// The parsed configuration: the folder and the six positions. False for a field that is missing or too long.
struct LogConfig {
    std::string folder = "/data/local/log";
    std::array<LogServiceRecord, 6> records;
};
bool parse_qv_log_config(std::string_view text, LogConfig& config);

/// Makes a log folder when it is missing: mode 0771, owner and group the shell user. 0, or -100.
int check_qv_log_path(const std::string& folder);

/// The tcpdump file-size argument (millions of bytes) for a size in KiB.
long capture_file_size_arg(long size_kb);

class LogServices {
public:
    static constexpr const char* kConfigProperty = "persist.sys.install.qv.log";
    static constexpr const char* kDefaultConfig =
        "/data/local/log,I1,3,5120,I2,5,8192,I3,5,20480,I4,5,5120,I5,5,5120,I6,5,5120";

    /// 0 when /data has room for logs (the smaller of 5 % and 256000 KiB free), else -100.
    static int sa_is_can_start_log_service();

    /// Reads the configuration and starts the collectors: 0 when all started, else non-zero.
    int start_log_service();

    /// Stops every collector that start_log_service started (children by SIGKILL, the kernel-message thread
    /// by its stop signal); a reader that SA+KERNEL_LOG started runs on.
    void sa_kill_all_child_service_ex();

    /// SA+KERNEL_LOG=1: a kernel-message reader, unless one runs already (two would split the messages and
    /// rotate each other's file); 0 when a reader runs afterwards. SA+KERNEL_LOG=0 stops only a reader that this
    /// started; true when there was one.
    int startCommandKernelLog();
    bool stopCommandKernelLog();

    /// Where the collectors' children are listed, each by pid and kernel start time, for the next agent.
    static constexpr const char* kCollectorsPath = "/tmp/qv-pex-sa.collectors";

    /// At start: stops (SIGKILL) the collectors that an earlier agent left running, so that one set runs. Only
    /// a process that is still the one listed (same pid, same start time) is hit.
    static void stopEarlierCollectors();

    /// Copies of the records, for logs and tests.
    LogConfig snapshot() const;

private:
    struct KernelLogArgs;
    static void* read_kernel_log_loop(void* arg);
    static void copyKernelLog(int kmsg, int file, long limit);

    int start_qv_log_service(LogServiceRecord& record);
    int startCapture(LogServiceRecord& record);
    int startKernelLog(pthread_t* slot);
    int start_logcat_service_ex(LogServiceRecord& record);
    pid_t sa_create_subproc_thread(const std::vector<std::string>& argv, bool keepRoot);
    void childEnded(pid_t pid);
    void recordCollectors() const;
    void kernelLogEnded(pthread_t self);
    bool kernelLogRunning() const;

    mutable std::mutex mLock;
    LogConfig mConfig;
    pthread_t mCommandReader = 0;  ///< m_read_kernel_log_tid: the reader SA+KERNEL_LOG started
};

}  // namespace sa
