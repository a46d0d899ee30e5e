#include "CommandServer.h"

#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>

#include "AutoStartList.h"
#include "FileGenerations.h"
#include "LogServices.h"
#include "SaLog.h"
#include "SaProcess.h"
#include "common/FileIo.h"
#include "common/Program.h"
#include "cutils/properties.h"
#include "qv_pex_pub/pub_status.h"
#include "qv_pex_pub/pub_util.h"

namespace sa {

using namespace qv_pex_pub;

namespace {

constexpr const char* kOk = "\r\nOK\r\n";
constexpr size_t kRequestMax = 199;
constexpr size_t kServiceNameMax = 35;
constexpr int kStartChecks = 8;
constexpr int kStopChecks = 10;
constexpr int kElogTries = 5;
constexpr long kElogRetryMs = 50;
constexpr long kEagainPauseMs = 50;
constexpr long kCheckIntervalMs = 1000;
// How long a reply may wait for room on the pty, and the step in which that wait looks at a stop request.
constexpr long kReplyWriteLimitMs = 5000;
constexpr long kPollStepMs = 200;
constexpr const char* kShell = "/system/bin/sh";
// The folder that SA+DELETE_LOG and the dmesg snapshots use, whatever log folder is configured.
constexpr const char* kLogFolder = "/data/local/log";
constexpr const char* kDmesgPath = "/data/local/log/dmesg.log";
constexpr int kDmesgGenerations = 3;
constexpr const char* kSaveRoot = "/storage/real_sd/logs";
constexpr const char* kElogProperty = "ril.qv.elog.state";
constexpr std::string_view kLogAgent = "qv-pex-mla";
constexpr std::string_view kAutoTest = "qv-auto-test";

long monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

std::string error() {
    return "\r\nERROR: " + std::to_string(PUB_ERR_FAIL) + "\r\n";
}

std::string valueReply(std::string_view name, int value) {
    return "\r\n" + std::string(name) + ": " + std::to_string(value) + "\r\n" + kOk;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool equalsIgnoreCase(std::string_view text, std::string_view name) {
    if (text.size() < name.size()) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

/// The text between a leading double quote and the next one; `rest` is what follows the closing quote.
std::optional<std::string_view> quoted(std::string_view argument, size_t maxLength, std::string_view* rest = nullptr) {
    if (argument.empty() || argument[0] != '"') {
        return std::nullopt;
    }
    const size_t close = argument.find('"', 1);
    if (close == std::string_view::npos || close == 1 || close - 1 > maxLength) {
        return std::nullopt;
    }
    if (rest != nullptr) {
        *rest = argument.substr(close + 1);
    }
    return argument.substr(1, close - 1);
}

/// A decimal number after optional blanks, as sscanf("%d") reads it; what follows is ignored.
std::optional<long> number(std::string_view text) {
    while (!text.empty() && (isBlank(text.front()) || text.front() == '\r' || text.front() == '\n')) {
        text.remove_prefix(1);
    }
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) {
        return std::nullopt;
    }
    return value;
}

std::optional<long> switchValue(std::string_view argument) {
    const std::optional<long> value = number(argument);
    if (!value || (*value != 0 && *value != 1)) {
        SA_LOG("error to sscanf(\"%.*s\")", static_cast<int>(argument.size()), argument.data());
        return std::nullopt;
    }
    return value;
}

bool isRunning(const std::string& name) {
    int running = 0;
    pid_t pid = 0;
    util_is_process_running(name, &running, &pid);
    return running != 0;
}

void controlService(const char* verb, const std::string& name) {
    if (property_set(verb, name.c_str()) != 0) {
        SA_LOG("error to exec: %s %s", verb, name.c_str());
    }
}

void controlLogAgents(const char* verb) {
    for (int i = 1; i <= 5; ++i) {
        controlService(verb, std::string(kLogAgent) + std::to_string(i));
    }
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

/// The files that a pattern with '*' names; the agent expands it itself, as no shell runs these commands.
std::vector<std::string> expand(const std::string& pattern) {
    std::vector<std::string> files;
    glob_t found{};
    if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            files.emplace_back(found.gl_pathv[i]);
        }
    }
    globfree(&found);
    return files;
}

}  // namespace

const CommandServer::Entry CommandServer::kCommands[] = {
    {"+START_SERVICE", &CommandServer::handle_sa_start_service_set, nullptr, nullptr},
    {"+STOP_SERVICE", &CommandServer::handle_sa_stop_service_set, nullptr, nullptr},
    {"+QUERY_SERVICE", &CommandServer::handle_sa_query_service_set, nullptr, nullptr},
    {"+AUTO_START_SERVICE", &CommandServer::handle_sa_auto_start_service_set, nullptr, nullptr},
    {"+SAVE_LOG", &CommandServer::handle_sa_save_log_set, nullptr, nullptr},
    {"+SYSTEM", &CommandServer::handle_sa_system_set, nullptr, nullptr},
    {"+KERNEL_LOG", &CommandServer::handle_sa_kernel_log_set, &CommandServer::handle_sa_kernel_log_read, nullptr},
    {"+DMESG_LOG", &CommandServer::handle_sa_dmesg_log_set, &CommandServer::handle_sa_dmesg_log_read, nullptr},
    {"+DATA_PACKETS_LOG", &CommandServer::handle_sa_packets_log_set, nullptr, nullptr},
    {"+DELETE_LOG", &CommandServer::handle_sa_delete_log_set, nullptr, nullptr},
};

void CommandServer::setMappingName(const std::string& name) {
    mPty = {};
    mPty.m_ptm_fd = -1;
    mPty.is_nonblock_mode = 0;
    constexpr size_t kNameMax = sizeof(mPty.m_pts_mapping_name_a) - 1;
    if (name.size() > kNameMax) {
        // A cut name would publish the pty where no tool looks: no command pty, as for a path that cannot be made.
        SA_LOG("qv.tty.cmd \"%s\" is longer than %zu characters: no command pty", name.c_str(), kNameMax);
        SA_TRACE("qv.tty.cmd too long");
    } else {
        memcpy(mPty.m_pts_mapping_name_a, name.data(), name.size());
    }
    SA_LOG("sa_handle_init m_pts_mapping_name_a[%s]", mPty.m_pts_mapping_name_a);
}

int CommandServer::start() {
    mEnded = false;
    const int err = pthread_create(&mThread, nullptr, sa_handle_read_cmd_loop, this);
    if (err != 0) {
        mThread = 0;
        mEnded = true;
    }
    SA_LOG("sa_handle_init m_read_cmd_thread_id[%lu] ret_val[%d]", static_cast<unsigned long>(mThread), err);
    return err;
}

void CommandServer::stop() {
    pub_util_kill_thread(&mThread);
    if (!mEnded) {
        // Still inside a long handler: its pty stays open, as closing it under the thread would be a race.
        SA_LOG("command thread did not end; its pty is left open");
    }
}

void* CommandServer::sa_handle_read_cmd_loop(void* self) {
    pub_util_install_thread_signal();
    auto* server = static_cast<CommandServer*>(self);
    server->serve();
    server->mEnded = true;
    return nullptr;
}

void CommandServer::serve() {
    int ret = pub_pty_open(&mPty);
    SA_LOG(
        "sa_handle_read_cmd_loop pub_pty_open m_ptm_fd[%d] pts_name_a[%s] pts_mapping_name_a[%s] "
        "is_nonblock_mode[%d] ret_val[%d]",
        mPty.m_ptm_fd, mPty.m_pts_name_a, mPty.m_pts_mapping_name_a, mPty.is_nonblock_mode, ret);
    char request[kRequestMax + 1];
    while (ret == 0 && !pub_util_thread_stop_requested()) {
        const ssize_t got = ::read(mPty.m_ptm_fd, request, kRequestMax);
        SA_LOG("sa_handle_read_cmd_loop read_len[%zd]", got);
        if (got < 0) {
            const int err = errno;
            SA_LOG("sa_handle_read_cmd_loop errno[%d][%s]", err, strerror(err));
            if (err == EINTR) {
                continue;  // a stop request, tested above
            }
            if (err == EAGAIN) {
                SA_LOG("sa_handle_read_cmd_loop EAGAIN sleep 50ms then continue");
                sa_sleep_ms(kEagainPauseMs);
                continue;
            }
            if (err != EIO) {
                SA_LOG("sa_handle_read_cmd_loop other error");
                break;
            }
            // The tool closed the slave: a fresh pty under the same name for its next open.
            ret = reopen("EIO");
            continue;
        }
        if (got == 0) {
            SA_LOG("WARNING !");
            SA_LOG("read empty data");
            SA_LOG("sa_handle_read_cmd_loop read empty");
            sa_sleep_ms(kEagainPauseMs);
            continue;
        }
        request[got] = '\0';
        SA_LOG("receive <== %s", request);
        // Each read is one request: a request that lacks its carriage return is answered and dropped, so the
        // buffer never fills up with the rest of a long one.
        const bool sent = send(handle(std::string_view(request, strnlen(request, static_cast<size_t>(got)))));
        if (!sent && !pub_util_thread_stop_requested()) {
            // A tool that does not read its replies: what it sent after this one goes with the old pty.
            ret = reopen("unread");
        }
    }
    SA_LOG("sa_handle_read_cmd_loop pub_pty_close ret_val[%d]", pub_pty_close(&mPty));
}

int CommandServer::reopen(const char* why) {
    SA_LOG("sa_handle_read_cmd_loop %s pub_pty_close ret_val[%d]", why, pub_pty_close(&mPty));
    const int ret = pub_pty_open(&mPty);
    SA_LOG("sa_handle_read_cmd_loop pub_pty_open m_ptm_fd[%d] pts_name_a[%s] ret_val[%d]", mPty.m_ptm_fd,
           mPty.m_pts_name_a, ret);
    if (ret != 0) {
        SA_TRACE("reopen");
    }
    return ret;
}

bool CommandServer::send(const std::string& reply) const {
    SA_LOG("send ==> %s", reply.c_str());
    // Written without blocking, within a bound: a blocking write to a tool that stopped reading would hold the
    // command thread for ever.
    const int fd = mPty.m_ptm_fd;
    pub_util_set_fd_mode(fd, 1);
    const long start = monotonicMs();
    size_t put = 0;
    while (put < reply.size()) {
        const ssize_t n = ::write(fd, reply.data() + put, reply.size() - put);
        if (n > 0) {
            put += static_cast<size_t>(n);
            continue;
        }
        const long left = kReplyWriteLimitMs - (monotonicMs() - start);
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || left <= 0 || pub_util_thread_stop_requested()) {
            break;
        }
        pollfd writable{fd, POLLOUT, 0};
        ::poll(&writable, 1, static_cast<int>(std::min(left, kPollStepMs)));
    }
    pub_util_set_fd_mode(fd, mPty.is_nonblock_mode);
    if (put != reply.size()) {
        SA_LOG("write not completed: to write(%zu) != written(%zu)", reply.size(), put);
        SA_LOG("reply dropped: the tool has not read for %ld ms", kReplyWriteLimitMs);
        SA_TRACE("reply dropped");
        return false;
    }
    return true;
}

std::string CommandServer::handle(std::string_view request) {
    if (request.find("AT\r") != std::string_view::npos || request.find("at\r") != std::string_view::npos) {
        SA_LOG("AT ret_val[%d]", 0);
        return kOk;
    }
    size_t at = request.find("SA");
    if (at == std::string_view::npos) {
        return error();
    }
    at += 2;
    while (at < request.size() && isBlank(request[at])) {
        ++at;
    }
    const std::string_view command = request.substr(at);
    bool inQuotes = false;
    size_t scan = 0;
    for (; scan < command.size(); ++scan) {
        if (command[scan] == '"') {
            inQuotes = !inQuotes;
        } else if (command[scan] == '\r' && !inQuotes) {
            break;
        }
    }
    if (scan == command.size()) {
        return error();
    }
    const Entry* entry = nullptr;
    for (const Entry& row : kCommands) {
        if (equalsIgnoreCase(command, row.name)) {
            entry = &row;
            break;
        }
    }
    if (entry == nullptr) {
        return error();
    }
    std::string_view argument = command.substr(entry->name.size());
    while (!argument.empty() && isBlank(argument.front())) {
        argument.remove_prefix(1);
    }
    Handler handler = entry->set;
    if (!argument.empty() && argument.front() == '?') {
        handler = entry->read;
    } else if (argument.size() >= 2 && argument[0] == '=' && argument[1] == '?') {
        handler = entry->test;
    } else if (!argument.empty() && argument.front() == '=') {
        argument.remove_prefix(1);
        while (!argument.empty() && isBlank(argument.front())) {
            argument.remove_prefix(1);
        }
    }
    if (handler == nullptr) {
        return error();
    }
    return (this->*handler)(argument);
}

std::string CommandServer::handle_sa_start_service_set(std::string_view argument) {
    const std::optional<std::string_view> quotedName = quoted(argument, kServiceNameMax);
    if (!quotedName) {
        return error();
    }
    const std::string name(*quotedName);
    if (isRunning(name)) {
        return kOk;
    }
    if (name.find(kAutoTest) != std::string::npos || name.find(kLogAgent) != std::string::npos) {
        controlLogAgents("ctl.start");
    }
    bool asked = false;
    if (name == "qv-elog") {
        for (int i = 0; i < kElogTries && !asked; ++i) {
            asked = property_set(kElogProperty, "1") == 0;
            SA_LOG(asked ? "property_set:ril.qv.elog.state successfully" : "property_set:ril.qv.elog.state faild");
            if (!asked) {
                sa_sleep_ms(kElogRetryMs);
            }
        }
    } else {
        // The name goes to init alone, never to a shell.
        asked = property_set("ctl.start", name.c_str()) == 0;
    }
    if (!asked) {
        SA_LOG("error to exec: %s", name.c_str());
        SA_LOG("handle_sa_start_service_set \"%s\" sa_err: %d", name.c_str(), PUB_ERR_FAIL);
        return error();
    }
    for (int i = 1; i <= kStartChecks && sa_sleep_ms(kCheckIntervalMs); ++i) {
        pid_t pid = 0;
        int running = 0;
        util_is_process_running(name, &running, &pid);
        if (running) {
            SA_LOG("handle_sa_start_service_set %d \"%s\" is running: %d", i, name.c_str(), pid);
            SA_LOG("handle_sa_start_service_set \"%s\" sa_err: %d", name.c_str(), 0);
            return kOk;
        }
    }
    SA_LOG("handle_sa_start_service_set \"%s\" is not running finally", name.c_str());
    SA_LOG("handle_sa_start_service_set \"%s\" sa_err: %d", name.c_str(), PUB_ERR_FAIL);
    return error();
}

std::string CommandServer::handle_sa_stop_service_set(std::string_view argument) {
    const std::optional<std::string_view> quotedName = quoted(argument, kServiceNameMax);
    if (!quotedName) {
        return error();
    }
    const std::string name(*quotedName);
    int running = 0;
    pid_t pid = 0;
    util_is_process_running(name, &running, &pid);
    if (!running) {
        return kOk;
    }
    if (name.find(kAutoTest) != std::string::npos) {
        controlLogAgents("ctl.stop");
    }
    if (const int ret = ::kill(pid, SIGTERM); ret != 0) {
        SA_LOG("error to exec: kill(%d, SIGTERM), ret_val=%d, errno=%d", pid, ret, errno);
        return error();
    }
    for (int i = 1; i <= kStopChecks && sa_sleep_ms(kCheckIntervalMs); ++i) {
        if (!isRunning(name)) {
            SA_LOG("handle_sa_stop_service_set %d \"%s\" is not running", i, name.c_str());
            SA_LOG("handle_sa_stop_service_set \"%s\" sa_err: %d", name.c_str(), 0);
            return kOk;
        }
    }
    SA_LOG("handle_sa_stop_service_set \"%s\" is still running finally", name.c_str());
    SA_LOG("handle_sa_stop_service_set \"%s\" sa_err: %d", name.c_str(), PUB_ERR_FAIL);
    return error();
}

std::string CommandServer::handle_sa_query_service_set(std::string_view argument) {
    const std::optional<std::string_view> name = quoted(argument, kServiceNameMax);
    if (!name) {
        return error();
    }
    const int running = isRunning(std::string(*name)) ? 1 : 0;
    SA_TRACE("is_run[%d]", running);
    return valueReply("QUERY_SERVICE", running);
}

std::string CommandServer::handle_sa_auto_start_service_set(std::string_view argument) {
    std::string_view rest;
    const std::optional<std::string_view> name = quoted(argument, kServiceNameMax, &rest);
    while (!rest.empty() && isBlank(rest.front())) {
        rest.remove_prefix(1);
    }
    if (!name || rest.empty() || rest.front() != ',') {
        return error();
    }
    const std::optional<long> wanted = number(rest.substr(1));
    if (!wanted || *wanted < 0 || *wanted > 2) {
        return error();
    }
    if (*wanted == 2) {
        return valueReply("AUTO_START_SERVICE", mAutoStart.contains(*name) ? 1 : 0);
    }
    const AutoStartList::Change change = mAutoStart.set(*name, *wanted == 1);
    if (change == AutoStartList::Change::Unchanged) {
        return kOk;
    }
    const bool done = change == AutoStartList::Change::Done;
    SA_LOG("%s service \"%.*s\" auto start %s", *wanted == 1 ? "Enable" : "Disable", static_cast<int>(name->size()),
           name->data(), done ? "OK" : "fail");
    return done ? kOk : error();
}

std::string CommandServer::handle_sa_save_log_set(std::string_view) {
    const time_t now = ::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char folderText[128];
    snprintf(folderText, sizeof(folderText), "%s/%04d_%02d_%02d_%02d_%02d_%02d", kSaveRoot, local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const std::string folder = folderText;
    if (!exists(kSaveRoot)) {
        sa_mkdir(kSaveRoot);
    }
    sa_mkdir(folder);
    if (!exists(folder)) {
        SA_LOG("can not open path \"%s\"", folder.c_str());
        return error();
    }
    const auto once = [](std::vector<std::string> argv, std::string output = {}) {
        do_sys_command({std::move(argv), std::move(output)}, 1);
    };
    const auto copyIfPresent = [](const std::string& source, const std::string& target) {
        if (exists(source)) {
            do_sys_command({{"busybox", "cp", source, target, "-R"}, {}});
        }
    };
    once({"cat", "/proc/driver/codec"}, folder + "/qv5140regs.log");
    once({"busybox", "cp", "/data/rec_dump.txt", folder, "-R"});
    once({"busybox", "cp", "/data/play_out_dump.txt", folder, "-R"});
    once({"busybox", "cp", "/data/local/log", folder + "/", "-R"});
    for (const char* modemLogs : {"/data/local/log-modem", "/data/local/log-modem-1", "/data/local/log-modem-2"}) {
        copyIfPresent(modemLogs, folder + "/");
    }
    copyIfPresent("/data/log", folder + "/data-log");
    copyIfPresent("/data/anr", folder);
    copyIfPresent("/data/data/com.android.mms", folder);
    const std::string telephony = "/data/data/com.android.providers.telephony";
    if (exists(telephony)) {
        sa_mkdir(folder + "/com.android.providers.telephony");
        copyIfPresent(telephony, folder + "/com.android.providers.telephony");
    }
    once({"getprop"}, folder + "/getprop.log");
    once({"busybox", "ifconfig"}, folder + "/ifconfig.log");
    once({"ls", "/tmp"}, folder + "/ls_tmp.log");
    once({"lsmod"}, folder + "/lsmod.log");
    once({"ps"}, folder + "/ps.log");
    once({"busybox", "route"}, folder + "/route.log");
    once({"bugreport"}, folder + "/bugreport.log");
    once({"busybox", "cp", "/data/tombstones", folder, "-R"});
    return kOk;
}

std::string CommandServer::handle_sa_system_set(std::string_view argument) {
    const std::optional<std::string_view> command = quoted(argument, kRequestMax);
    if (!command || argument.size() >= kRequestMax + 1) {
        return error();
    }
    // Running the tool's command is this command's purpose; it reaches the shell as one argument.
    const int ret = do_sys_command({{kShell, "-c", std::string(*command)}, {}});
    SA_LOG("command \"%.*s\": %d", static_cast<int>(command->size()), command->data(), ret);
    return ret == 0 ? kOk : error();
}

std::string CommandServer::setSwitch(std::string_view argument, uint8_t& value, bool saved,
                                     const std::function<void(bool on)>& action) {
    const std::optional<long> wanted = switchValue(argument);
    if (!wanted) {
        return error();
    }
    if (*wanted == value) {
        return kOk;
    }
    value = static_cast<uint8_t>(*wanted);
    action(value != 0);
    return saved && write_setting() == PUB_ERR_FORMAT ? error() : kOk;
}

std::string CommandServer::handle_sa_kernel_log_set(std::string_view argument) {
    return setSwitch(argument, mKernelLog, true, [this](bool on) {
        if (on) {
            mLogs.startCommandKernelLog();
        } else {
            mLogs.stopCommandKernelLog();
        }
    });
}

std::string CommandServer::handle_sa_kernel_log_read(std::string_view) {
    return valueReply("KERNEL_LOG", mKernelLog);
}

std::string CommandServer::handle_sa_dmesg_log_set(std::string_view argument) {
    return setSwitch(argument, mDmesgLog, true, [](bool on) {
        if (!on) {
            return;
        }
        rotateGenerations(kDmesgPath, kDmesgGenerations);
        common::SpawnOptions options;
        options.stdinNull = true;
        options.stdoutPath = kDmesgPath;
        // One snapshot of the kernel's ring buffer, taken in the background.
        if (const int ret = common::startDetached({"dmesg"}, options); ret != 0) {
            SA_LOG("error(%d) to exec: dmesg > %s", ret, kDmesgPath);
        }
    });
}

std::string CommandServer::handle_sa_dmesg_log_read(std::string_view) {
    return valueReply("DMESG_LOG", mDmesgLog);
}

std::string CommandServer::handle_sa_packets_log_set(std::string_view argument) {
    // Not kept in the setting file.
    return setSwitch(argument, mPacketsCapture, false, [](bool on) {
        if (on) {
            // The packet capture that runs is the IPDATA collector; this switch has nothing of its own to run.
            SA_LOG("reset_real_capture file_count[%d] file_size[%d]", 0, 0);
            SA_LOG("reset_real_capture need no ipdata");
        }
    });
}

std::string CommandServer::handle_sa_delete_log_set(std::string_view) {
    // Every kernel reader goes, whoever started it: one left running would write on into a deleted kmsg.log.
    const bool switchReader = mLogs.stopCommandKernelLog();
    mLogs.sa_kill_all_child_service_ex();
    const std::string folder = kLogFolder;
    for (const std::string& pattern :
         {folder + "/kmsg.log*", folder + "/ipdata.pcap*", folder + "/logcat.log*", folder + "/logcat-events.log*",
          folder + "/logcat-radio.log*", std::string("/data/local/log-modem*.tgz"), folder + "/qv-poweron-log.log*"}) {
        std::vector<std::string> argv = {"busybox", "rm", "-r"};
        const std::vector<std::string> files = expand(pattern);
        if (files.empty()) {
            SA_LOG("nothing to remove: %s", pattern.c_str());
            continue;
        }
        argv.insert(argv.end(), files.begin(), files.end());
        do_sys_command({argv, {}}, 1);
    }
    // The switch's reader first, in its own role (SA+KERNEL_LOG=0 stops it); the collectors' start then sees it
    // run and starts no second one. The switch tells whether it runs again.
    if (switchReader && mLogs.startCommandKernelLog() != 0) {
        mKernelLog = 0;
    }
    if (LogServices::sa_is_can_start_log_service() != 0) {
        SA_LOG("sa_log_delete_log sa_is_can_start_log_service error");
        return error();
    }
    return mLogs.start_log_service() == 0 ? kOk : error();
}

int CommandServer::write_setting() const {
    const char setting[] = {static_cast<char>(mKernelLog), ' ', static_cast<char>(mDmesgLog), ' ',
                            static_cast<char>(mPacketsCapture)};
    SA_LOG("kernel log: %s", mKernelLog ? "Yes" : "No");
    SA_LOG("dmesg log: %s", mDmesgLog ? "Yes" : "No");
    SA_LOG("packets capture: %s", mPacketsCapture ? "Yes" : "No");
    // Replaced whole: a failed write (a full /data) leaves the previous setting, and is answered as a failure.
    const int ret = common::replaceFile(kSettingPath, std::string_view(setting, sizeof(setting)), 0644);
    if (ret != 0) {
        SA_LOG("write file \"%s\" fail: %d - %s", kSettingPath, -ret, strerror(-ret));
        return PUB_ERR_FORMAT;
    }
    return 0;
}

}  // namespace sa
