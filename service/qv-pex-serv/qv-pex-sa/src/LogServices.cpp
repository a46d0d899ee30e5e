#include "LogServices.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>

#include "FileGenerations.h"
#include "SaLog.h"
#include "SaProcess.h"
#include "common/FileIo.h"
#include "common/Program.h"
#include "common/UniqueFd.h"
#include "cutils/properties.h"
#include "qv_pex_pub/pub_status.h"
#include "qv_pex_pub/pub_util.h"

namespace sa {

using namespace qv_pex_pub;

namespace {

// Collectors other than the packet capture run as Android's shell user in the log group.
constexpr uid_t kShellUser = 2000;
constexpr gid_t kLogGroup = 1007;
constexpr size_t kFolderMax = 99;
constexpr size_t kTypeMax = 3;
constexpr size_t kNumberTextMax = 39;
// Low-space threshold: 5 % of /data, at most this much.
constexpr uint64_t kMaxThresholdKb = 256000;
constexpr long kStartPauseMs = 100;
constexpr long kEmptyReadPauseMs = 200;
constexpr size_t kKmsgChunk = 99;

enum Position : size_t { kRvxd = 0, kCapture = 1, kKmsg = 2, kMain = 3, kEvents = 4, kRadio = 5 };

constexpr const char* kLogcat = "/system/bin/logcat";
constexpr const char* kCapturePaths[] = {"/system/xbin/tcpdump", "/data/local/tmp/tcpdump"};
constexpr const char* kExportedCapture = "/data/local/tmp/tcpdump";
constexpr const char* kCaptureLibrary = "/system/lib/libqvpcap-export.so";

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

/// Asks the outside capture library to install a tcpdump at `path`; its result, or -1.
int createTcpdump(const char* path) {
    void* library = ::dlopen(kCaptureLibrary, RTLD_NOW);
    if (library == nullptr) {
        SA_LOG("sys call: %s() failed! errno = %d", "dlopen", errno);
        return -1;
    }
    using Export = int (*)(const char*);
    auto exportTcpdump = reinterpret_cast<Export>(::dlsym(library, "export_tcpdump"));
    int ret = -1;
    if (exportTcpdump == nullptr) {
        SA_LOG("sys call: %s() failed! errno = %d", "dlsym", errno);
    } else {
        ret = exportTcpdump(path);
    }
    ::dlclose(library);
    return ret;
}

void setLogFileAccess(const std::string& path) {
    if (::chown(path.c_str(), kShellUser, kLogGroup) != 0 || ::chmod(path.c_str(), 0644) != 0) {
        SA_LOG("chown/chmod(%s) errno[%d-%s]", path.c_str(), errno, strerror(errno));
    }
}

/// The kernel's start time of a process (clock ticks after boot), 0 when it does not run.
unsigned long long processStartTime(pid_t pid) {
    std::string stat;
    if (common::readFile("/proc/" + std::to_string(pid) + "/stat", stat) != 0) {
        return 0;
    }
    // The name in parentheses may hold blanks: the fields are counted from its closing parenthesis, which is the
    // end of field 2; the start time is field 22.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    unsigned long long start = 0;
    fields >> start;
    return start;
}

}  // namespace

bool parse_qv_log_config(std::string_view text, LogConfig& config) {
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view field = text.substr(0, comma);
        if (!field.empty()) {
            fields.push_back(field);
        }
        text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
    }
    if (fields.empty() || fields[0].size() > kFolderMax) {
        SA_LOG("Parse qv log config failed");
        return false;
    }
    config.folder = std::string(fields[0]);
    const auto number = [](std::string_view field) { return std::strtol(std::string(field).c_str(), nullptr, 10); };
    for (size_t i = 0; i < config.records.size(); ++i) {
        const size_t at = 1 + 3 * i;
        const int position = static_cast<int>(i + 1);
        const char* missing = at >= fields.size() || fields[at].size() > kTypeMax                 ? "Type"
                              : at + 1 >= fields.size() || fields[at + 1].size() > kNumberTextMax ? "File Num"
                              : at + 2 >= fields.size() || fields[at + 2].size() > kNumberTextMax ? "File Size"
                                                                                                  : nullptr;
        if (missing != nullptr) {
            SA_LOG("Get Log %s Failed. LogTypeID=I%d", missing, position);
            SA_LOG("Parse qv log config failed");
            return false;
        }
        LogServiceRecord& record = config.records[i];
        record.type = std::string(fields[at]);
        record.type_id = position;
        record.file_num_val = number(fields[at + 1]);
        record.file_size_val = number(fields[at + 2]);
        const std::string fileNum(fields[at + 1]);
        const std::string fileSize(fields[at + 2]);
        SA_LOG(
            "parse_qv_log_config g_qv_log_svc[%d]: type[%s] type_id[%ld] file_num[%s] file_num_val[%ld] "
            "file_size[%s] file_size_val[%ld]",
            static_cast<int>(i), record.type.c_str(), record.type_id, fileNum.c_str(), record.file_num_val,
            fileSize.c_str(), record.file_size_val);
    }
    return true;
}

long capture_file_size_arg(long size_kb) {
    return size_kb < 1000 ? 1 : size_kb / 1000 + 1;
}

int LogServices::sa_is_can_start_log_service() {
    struct statfs fs {};
    if (::statfs("/data", &fs) != 0) {
        SA_LOG("statfs(/data) errno[%d-%s]", errno, strerror(errno));
        return PUB_ERR_FORMAT;
    }
    const auto block = static_cast<uint64_t>(fs.f_bsize);
    const uint64_t total = static_cast<uint64_t>(fs.f_blocks) * block / 1024;
    const uint64_t avail = static_cast<uint64_t>(fs.f_bavail) * block / 1024;
    SA_LOG("data space, total[%lluKB], used[%lluKB], available[%lluKB].", static_cast<unsigned long long>(total),
           static_cast<unsigned long long>(total - avail), static_cast<unsigned long long>(avail));
    const uint64_t threshold = std::min(total / 20, kMaxThresholdKb);
    if (avail < threshold) {
        SA_LOG("Low space, threshold:%lluKB, current available space of data is: %lluKB",
               static_cast<unsigned long long>(threshold), static_cast<unsigned long long>(avail));
        return PUB_ERR_FORMAT;
    }
    return 0;
}

int LogServices::start_log_service() {
    SA_ENTER();
    char value[PROPERTY_VALUE_MAX];
    property_get(kConfigProperty, value, kDefaultConfig);
    SA_LOG("get_qv_log_config qv_log_config_value=[%s]", value);
    LogConfig parsed;
    if (!parse_qv_log_config(value, parsed)) {
        SA_LOG("Get log config failed!!!");
        return PUB_ERR_FORMAT;
    }
    std::lock_guard lock(mLock);
    mConfig.folder = parsed.folder;
    for (size_t i = 0; i < mConfig.records.size(); ++i) {
        // A collector that still runs keeps its child or thread; only its setting is new.
        parsed.records[i].svc_pid = mConfig.records[i].svc_pid;
        parsed.records[i].mthread_id = mConfig.records[i].mthread_id;
        mConfig.records[i] = parsed.records[i];
    }
    if (check_qv_log_path(mConfig.folder) != 0) {
        return PUB_ERR_FORMAT;
    }
    int ret = start_qv_log_service(mConfig.records[kCapture]);
    recordCollectors();
    for (const Position position : {kEvents, kRadio, kMain}) {
        ret |= start_logcat_service_ex(mConfig.records[position]);
        recordCollectors();
    }
    ret |= start_qv_log_service(mConfig.records[kKmsg]);
    SA_LOG(ret == 0 ? "start_log_service All Log Service Start Success."
                    : "start_log_service Not All Log Service Start Success.");
    return ret;
}

int check_qv_log_path(const std::string& path) {
    const char* folder = path.c_str();
    struct stat st {};
    if (::stat(folder, &st) == 0) {
        SA_LOG("QV log path \"%s\" exist.", folder);
        return 0;
    }
    SA_LOG("QV log path \"%s\" not exist, now create.", folder);
    if (::mkdir(folder, 0771) != 0 || ::chown(folder, kShellUser, kShellUser) != 0) {
        SA_LOG("mkdir/chown(%s) errno[%d-%s]", folder, errno, strerror(errno));
        return PUB_ERR_FORMAT;
    }
    // The mode as wanted, whatever the file-mode mask took off at mkdir.
    if (::chmod(folder, 0771) != 0) {
        SA_LOG("chmod 771 %s failed, errno(%d)", folder, errno);
    }
    SA_LOG("QV log path \"%s\" setup.", folder);
    return 0;
}

int LogServices::start_qv_log_service(LogServiceRecord& record) {
    if (record.type_id == kCapture + 1) {
        return startCapture(record);
    }
    if (record.type_id != kKmsg + 1) {
        return 0;
    }
    if (record.file_num_val == 0 || record.file_size_val == 0) {
        SA_LOG("start_qv_log_service need no kmsg");
        return 0;
    }
    if (kernelLogRunning()) {
        SA_LOG("start_qv_log_service kernel log already read");
        return 0;
    }
    const int ret = startKernelLog(&record.mthread_id);
    SA_LOG("start_qv_log_service m_read_kernel_log_tid[%lu] ret_val[%d]", static_cast<unsigned long>(record.mthread_id),
           ret);
    return ret;
}

int LogServices::startCapture(LogServiceRecord& record) {
    if (record.file_num_val == 0 || record.file_size_val == 0) {
        SA_LOG("start_qv_log_service need no ipdata");
        return 0;
    }
    if (record.svc_pid != 0) {
        return 0;  // still capturing
    }
    std::string program;
    for (const char* path : kCapturePaths) {
        if (exists(path)) {
            program = path;
            break;
        }
    }
    if (program.empty() && createTcpdump(kExportedCapture) == 0 && exists(kExportedCapture)) {
        program = kExportedCapture;
    }
    if (program.empty()) {
        SA_LOG("start_qv_log_service no tcpdump exit");
        return PUB_ERR_SYSCALL;
    }
    const std::string base = mConfig.folder + "/ipdata.pcap";
    const std::string first = base + "0";
    if (!exists(first)) {
        common::UniqueFd fd(::open(first.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    setLogFileAccess(first);
    const long sizeArg = capture_file_size_arg(record.file_size_val);
    SA_LOG("start_qv_log_service command[tcpdump -p -v -s 0 -i any -w %s -C %ld -W %ld]", base.c_str(), sizeArg,
           record.file_num_val);
    const pid_t pid = sa_create_subproc_thread({program, "-p", "-v", "-s", "0", "-i", "any", "-w", base, "-C",
                                                std::to_string(sizeArg), "-W", std::to_string(record.file_num_val)},
                                               true);
    if (pid <= 0) {
        SA_LOG("start_qv_log_service create IPDATA subprocess failed");
        return PUB_ERR_FORMAT;
    }
    record.svc_pid = pid;
    return 0;
}

int LogServices::start_logcat_service_ex(LogServiceRecord& record) {
    if (!exists(kLogcat)) {
        SA_LOG("start_logcat_service_ex File \"%s\" is not exist.", kLogcat);
        return PUB_ERR_FORMAT;
    }
    if (record.file_num_val == 0 || record.file_size_val == 0) {
        SA_LOG("start_logcat_service_ex need no logcat");
        return 0;
    }
    if (record.svc_pid != 0) {
        return 0;
    }
    std::vector<std::string> argv = {
        kLogcat,     "-r", std::to_string(record.file_size_val), "-v", "threadtime", "-v", "usec", "-v",
        "printable", "-n", std::to_string(record.file_num_val)};
    const std::string& folder = mConfig.folder;
    if (record.type == "I4") {
        argv.insert(argv.end(), {"-f", folder + "/logcat.log"});
    } else if (record.type == "I5") {
        argv.insert(argv.end(), {"-b", "events", "-f", folder + "/logcat-events.log"});
    } else if (record.type == "I6") {
        argv.insert(argv.end(), {"-b", "radio", "-f", folder + "/logcat-radio.log"});
    } else if (record.type == "I1") {
        argv.insert(argv.end(), {"-f", folder + "/rvxd.log", "-s", "RVXD:V"});
    } else {
        SA_LOG("make_logcat_svc_argv_ex Invalid Log Type, TypeID=%s", record.type.c_str());
        SA_LOG("start_logcat_service_ex create subprocess failed.");
        return PUB_ERR_FORMAT;
    }
    SA_LOG("make_logcat_svc_argv_ex cmdline[%s]", common::commandLine(argv).c_str());
    const pid_t pid = sa_create_subproc_thread(argv, false);
    if (pid <= 0) {
        SA_LOG("start_logcat_service_ex create subprocess failed.");
        return PUB_ERR_FORMAT;
    }
    record.svc_pid = pid;
    return 0;
}

pid_t LogServices::sa_create_subproc_thread(const std::vector<std::string>& argv, bool keepRoot) {
    common::SpawnOptions options;
    options.newSession = true;  // collectors outlive the agent and its service's process group
    options.stdinNull = true;
    options.stdoutPath = "/dev/null";
    options.stderrToStdout = true;
    if (keepRoot) {
        options.umask = 077;
        options.workingDir = "/";
    } else {
        options.gid = kLogGroup;
        options.uid = kShellUser;
    }
    const pid_t pid = common::startProgram(argv, options);
    if (pid < 0) {
        SA_LOG("create_subprocess_ex execvp(%s) errno[%d-%s]", argv[0].c_str(), -pid, strerror(-pid));
        return -1;
    }
    const std::string oomAdj = "/proc/" + std::to_string(pid) + "/oom_adj";
    if (const int ret = common::writeSysfs(oomAdj, "0"); ret != 0) {
        SA_LOG("create_subprocess_ex write(%s) error[%d-%s]", oomAdj.c_str(), -ret, strerror(-ret));
    }
    if (thread_create(pid, common::UniqueFd(), [this](pid_t ended) { childEnded(ended); }) != 0) {
        ::kill(pid, SIGKILL);
        common::waitProgram(pid);
        return -1;
    }
    SA_LOG("create_subproc_thread_ex pid[%d]", pid);
    sa_sleep_ms(kStartPauseMs);
    return pid;
}

void LogServices::childEnded(pid_t pid) {
    std::lock_guard lock(mLock);
    for (LogServiceRecord& record : mConfig.records) {
        if (record.svc_pid == pid) {
            record.svc_pid = 0;
        }
    }
}

void LogServices::recordCollectors() const {
    std::string list;
    for (const LogServiceRecord& record : mConfig.records) {
        if (record.svc_pid > 0) {
            list += std::to_string(record.svc_pid) + " " + std::to_string(processStartTime(record.svc_pid)) + "\n";
        }
    }
    if (const int ret = common::replaceFile(kCollectorsPath, list, 0600); ret != 0) {
        SA_LOG("write file \"%s\" fail: %d - %s", kCollectorsPath, -ret, strerror(-ret));
    }
}

void LogServices::stopEarlierCollectors() {
    std::string list;
    if (common::readFile(kCollectorsPath, list) != 0) {
        return;
    }
    std::istringstream lines(list);
    long pid = 0;
    unsigned long long start = 0;
    while (lines >> pid >> start) {
        // The start time tells the collector from a process that got its pid since.
        if (pid > 0 && start != 0 && processStartTime(static_cast<pid_t>(pid)) == start) {
            const int ret = ::kill(static_cast<pid_t>(pid), SIGKILL);
            SA_LOG("stop collector[%ld] of an earlier agent: %d", pid, ret);
        }
    }
    ::unlink(kCollectorsPath);
}

void LogServices::sa_kill_all_child_service_ex() {
    SA_ENTER();
    pthread_t reader = 0;
    {
        std::lock_guard lock(mLock);
        for (LogServiceRecord& record : mConfig.records) {
            SA_LOG("sa_kill_all_child_service_ex log_type[%s], svc_pid[%d], mthread_id[%lu]", record.type.c_str(),
                   record.svc_pid, static_cast<unsigned long>(record.mthread_id));
            if (record.mthread_id != 0) {
                reader = std::exchange(record.mthread_id, 0);
            }
            if (record.type_id != kKmsg + 1 && record.type_id != kRvxd + 1 && record.svc_pid > 0) {
                // Under the lock: the waiter reaps the child only after it has cleared the record.
                const int ret = ::kill(record.svc_pid, SIGKILL);
                SA_LOG("sa_kill_all_child_service_ex kill(%d)=%d", record.svc_pid, ret);
                if (ret != 0) {
                    SA_LOG("sa_kill_all_child_service_ex kill process [%s] failed, svc_pid[%d], errno[%s]",
                           record.type.c_str(), record.svc_pid, strerror(errno));
                }
                record.svc_pid = 0;
            }
        }
        recordCollectors();
    }
    // Joined outside the lock: the reader takes it when it ends.
    if (reader != 0) {
        const auto handle = static_cast<unsigned long>(reader);
        const int ret = pub_util_kill_thread(&reader);
        SA_LOG("sa_kill_all_child_service_ex pthread_kill(%lu)=%d", handle, ret);
    }
}

int LogServices::startCommandKernelLog() {
    std::lock_guard lock(mLock);
    if (kernelLogRunning()) {
        SA_LOG("startCommandKernelLog kernel log already read");
        return 0;
    }
    const LogServiceRecord& record = mConfig.records[kKmsg];
    // A position switched off (or never read) gives the switch's reader no size: with 0 it would write every
    // chunk over the start of its file. It takes the default's.
    if (record.type_id == 0 || record.file_num_val == 0 || record.file_size_val == 0) {
        LogConfig defaults;
        if (parse_qv_log_config(kDefaultConfig, defaults)) {
            mConfig.records[kKmsg] = defaults.records[kKmsg];
        }
    }
    return startKernelLog(&mCommandReader);
}

bool LogServices::stopCommandKernelLog() {
    pthread_t reader = 0;
    {
        std::lock_guard lock(mLock);
        reader = std::exchange(mCommandReader, 0);
    }
    const bool running = reader != 0;
    pub_util_kill_thread(&reader);
    return running;
}

bool LogServices::kernelLogRunning() const {
    return mConfig.records[kKmsg].mthread_id != 0 || mCommandReader != 0;
}

LogConfig LogServices::snapshot() const {
    std::lock_guard lock(mLock);
    return mConfig;
}

struct LogServices::KernelLogArgs {
    LogServices* owner;
    std::string path;
    long files;
    long sizeKb;
};

int LogServices::startKernelLog(pthread_t* slot) {
    const LogServiceRecord& record = mConfig.records[kKmsg];
    auto args = std::make_unique<KernelLogArgs>(
        KernelLogArgs{this, mConfig.folder + "/kmsg.log", record.file_num_val, record.file_size_val});
    // Joinable, so that a stop can wait for it; one that ends by itself detaches itself (kernelLogEnded).
    const int err = pthread_create(slot, nullptr, read_kernel_log_loop, args.get());
    if (err != 0) {
        *slot = 0;
        SA_LOG("cannot create kernel log thread.");
        return PUB_ERR_FORMAT;
    }
    args.release();
    return 0;
}

void LogServices::kernelLogEnded(pthread_t self) {
    std::lock_guard lock(mLock);
    for (pthread_t* slot : {&mConfig.records[kKmsg].mthread_id, &mCommandReader}) {
        if (*slot != 0 && pthread_equal(*slot, self)) {
            *slot = 0;
            pthread_detach(self);  // nobody will join it now
        }
    }
}

void* LogServices::read_kernel_log_loop(void* arg) {
    pub_util_install_thread_signal();
    std::unique_ptr<KernelLogArgs> args(static_cast<KernelLogArgs*>(arg));
    const char* path = args->path.c_str();
    rotateGenerations(args->path, args->files > 1 ? static_cast<int>(args->files - 1) : 0);
    common::UniqueFd kmsg(::open("/proc/kmsg", O_RDONLY | O_CLOEXEC));
    common::UniqueFd file;
    if (!kmsg) {
        SA_LOG("read_kernel_log_loop open(/proc/kmsg) errno[%d-%s]", errno, strerror(errno));
    } else if (common::UniqueFd created(::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644)); !created) {
        SA_LOG("read_kernel_log_loop open(%s) errno[%d-%s]", path, errno, strerror(errno));
    } else {
        created.reset();
        setLogFileAccess(path);
        file.reset(::open(path, O_WRONLY | O_CLOEXEC));
        if (!file) {
            SA_LOG("read_kernel_log_loop reopen(%s) errno[%d-%s]", path, errno, strerror(errno));
        }
    }
    if (file) {
        time_t now = ::time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        char stamp[64];
        const int n = snprintf(stamp, sizeof(stamp), "[%04d-%02d-%02d %02d:%02d:%02d]\n", local.tm_year + 1900,
                               local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        common::writeAll(file.get(), std::string_view(stamp, static_cast<size_t>(n)));
        copyKernelLog(kmsg.get(), file.get(), args->sizeKb * 1024);
    }
    SA_LOG("read_kernel_log_loop exit thread");
    args->owner->kernelLogEnded(pthread_self());
    return nullptr;
}

void LogServices::copyKernelLog(int kmsg, int file, long limit) {
    char buffer[kKmsgChunk];
    long count = 0;
    while (!pub_util_thread_stop_requested()) {
        const ssize_t got = ::read(kmsg, buffer, sizeof(buffer));
        if (got == 0) {
            // Nobody writes kernel messages (a stand-in whose writers all closed): wait instead of spinning.
            sa_sleep_ms(kEmptyReadPauseMs);
            continue;
        }
        if (got < 0) {
            const int err = errno;
            SA_LOG("read_kernel_log_loop read errno[%d-%s]", err, strerror(err));
            if (err == EINTR) {
                continue;  // a stop request, tested above
            }
            if (err == EAGAIN) {
                sa_sleep_ms(kEmptyReadPauseMs);
                continue;
            }
            break;
        }
        const ssize_t put = ::write(file, buffer, static_cast<size_t>(got));
        if (put < 0) {
            SA_LOG("read_kernel_log_loop write errno[%d-%s]", errno, strerror(errno));
            continue;
        }
        if (put != got) {
            SA_LOG("WARNING !");
            SA_LOG("read_kernel_log_loop read_len[%zd] != write_len[%zd]", got, put);
        }
        count += put;
        if (count > limit) {
            // Bounded by writing over the file from its start, not by rotating while running.
            if (::lseek(file, 0, SEEK_SET) < 0) {
                SA_LOG("read_kernel_log_loop lseek errno[%d-%s]", errno, strerror(errno));
            }
            count = 0;
        }
    }
}

}  // namespace sa
