/*
 * Plays a board's init in one thread: an epoll loop takes signals from a signalfd, service
 * deadlines from a timerfd and property requests from a Unix socket. Property changes, whether
 * from clients, actions or service states, put the matching command lists on mQueue, which is
 * drained after the events of a round. A power request and the end of the command are only noted
 * by the handlers and acted on at the end of the round. setUp() has to come before boot(), and a
 * reboot runs boot() again on the same descriptors.
 */
#include "Init.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <android/log.h>

#include "common/FileIo.h"
#include "common/Program.h"

namespace init {

namespace {

constexpr const char* kPersistDir = "/data/property";
constexpr const char* kBuildProp = "/system/build.prop";
constexpr const char* kRcDirs[] = {"/system/etc/init", "/etc/init"};
constexpr const char* kLogFiles[] = {"/dev/log/main", "/dev/log/radio", "/dev/log/events", "/dev/log/system",
                                     "/dev/log/console"};
// What is left of the board after a reboot or power-off gets this long to end after SIGTERM.
constexpr int kEndTimeoutMs = 3000;
// These are blocked and arrive through the signalfd only, so a signal added here without a branch
// in handleSignals() is swallowed.
constexpr int kSignals[] = {SIGCHLD, SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Takes a snapshot of /proc: a process started afterwards is not in it. A `keep` of 0 spares
// nobody, since no listed pid is 0.
std::vector<pid_t> otherProcesses(pid_t keep) {
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return pids;
    }
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        // Only names that are numbers to the end are processes: "412" stops at the terminator,
        // "self" stops at its first letter and is passed over.
        const long pid = std::strtol(entry->d_name, &end, 10);
        // pid 1 is the board's own reaper, which ends when we do.
        if (*end == '\0' && pid > 1 && pid != self && pid != keep) {
            pids.push_back(static_cast<pid_t>(pid));
        }
    }
    ::closedir(proc);
    return pids;
}

bool gone(pid_t pid) {
    std::string stat;
    if (common::readFile("/proc/" + std::to_string(pid) + "/stat", stat) != 0) {
        return true;
    }
    // A zombie has ended; only its parent's wait is missing.
    const size_t paren = stat.rfind(')');
    // The state letter stands two places after the last ')'. Searching from the right matters
    // because a program name may hold parentheses itself: in "412 (a) b) Z 1" the last one is at 9
    // and the state at 11.
    return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z';
}

}  // namespace

// The hooks keep `this`, so the object has to stay where it was built. Service states go through
// setProperty() and not straight into mProperties, so that actions waiting on init.svc.<name> are
// queued. Commands from a service run at once, past the queue.
Init::Init(Options options)
    : mOptions(std::move(options)),
      mProperties(kPersistDir),
      mServices(Services::Hooks{
          [this](const std::string& name, const char* state) { setProperty("init.svc." + name, state); },
          [this](const std::vector<Command>& commands) { executeAll(commands); },
          [this](bool error, const std::string& text) { log(error, text); },
      }) {}

void Init::log(bool error, const std::string& text) {
    __android_log_write(error ? ANDROID_LOG_ERROR : ANDROID_LOG_INFO, "init", text.c_str());
    if (error) {
        fprintf(stderr, "init: %s\n", text.c_str());
    }
}

bool Init::setUp() {
    ::umask(022);
    ::mkdir("/dev/socket", 0755);
    // Anyone may add a file here (a sanitizer report of a service that runs as another user), as in /tmp.
    ::mkdir("/dev/log", 01777);
    ::chmod("/dev/log", 01777);
    for (const char* path : kLogFiles) {
        // The umask cuts 0666 to 0644 at creation, hence the fchmod on the open descriptor.
        // Without O_TRUNC, earlier log content stays.
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::fchmod(fd, 0666);  // every service appends, whatever user it runs as
            ::close(fd);
        }
    }

    // Blocking has to come first: an unblocked SIGTERM would end init by its default action before
    // endEverything() could run. The mask passes to children through fork and exec.
    sigset_t mask;
    sigemptyset(&mask);
    for (int sig : kSignals) {
        sigaddset(&mask, sig);
    }
    ::sigprocmask(SIG_BLOCK, &mask, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // Non-blocking, because handleSignals() and waitUntilGone() read until nothing is left and
    // would otherwise hang on the last read.
    mSignals.reset(::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK));
    mTimer.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    mEpoll.reset(::epoll_create1(EPOLL_CLOEXEC));
    // SOCK_SEQPACKET keeps message borders, so one recv() in serve() is one whole request and its
    // length can be checked.
    mListener.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!mSignals || !mTimer || !mEpoll || !mListener) {
        log(true, std::string("cannot set up: ") + ::strerror(errno));
        return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ::strncpy(addr.sun_path, property::kSocketPath, sizeof(addr.sun_path) - 1);
    ::unlink(property::kSocketPath);
    // The unlink clears a socket file left by an earlier run, over which bind would fail with
    // EADDRINUSE. The chmod is needed because connecting takes write permission on the file, which
    // the umask leaves to the owner alone.
    if (::bind(mListener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::chmod(property::kSocketPath, 0666) != 0 || ::listen(mListener.get(), 64) != 0) {
        log(true, std::string("cannot serve properties on ") + property::kSocketPath + ": " + ::strerror(errno));
        return false;
    }
    // Level-triggered: whatever a handler leaves unread wakes the loop again at once.
    for (int fd : {mSignals.get(), mTimer.get(), mListener.get()}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        ::epoll_ctl(mEpoll.get(), EPOLL_CTL_ADD, fd, &event);
    }
    return true;
}

void Init::loadRcFiles(RcConfig& config) {
    const Complain complain = [this](const std::string& text) { log(true, text); };
    for (const char* dir : kRcDirs) {
        dirent** entries = nullptr;
        // Sorting makes the order of parsing independent of the directory's layout. For a missing
        // folder scandir gives -1, so the loop is skipped and the final free gets a null pointer,
        // which is allowed.
        const int count = ::scandir(dir, &entries, nullptr, alphasort);
        for (int i = 0; i < count; ++i) {
            const std::string name = entries[i]->d_name;
            ::free(entries[i]);
            // The length test drops a file named just ".rc"; "a.rc" is the shortest name that
            // passes.
            if (name.size() <= 3 || !name.ends_with(".rc")) {
                continue;
            }
            const std::string path = std::string(dir) + "/" + name;
            std::string text;
            if (const int ret = common::readFile(path, text); ret != 0) {
                log(true, "cannot read " + path + ": " + ::strerror(-ret));
                continue;
            }
            parseRc(text, path, config, complain);
        }
        ::free(entries);
    }
}

// Serves the first start and each reboot, so it begins by dropping the state of the run before.
void Init::boot() {
    const Complain complain = [this](const std::string& text) { log(true, text); };
    // The queue holds pointers into mConfig.actions and has to be empty before mConfig is replaced
    // below.
    mQueue.clear();
    mProperties.clear();
    // Values loaded from files bypass setProperty() and queue no triggers;
    // queueAllPropertyTriggers() makes up for that at the end of a full boot.
    mProperties.loadDefaults(kBuildProp, complain);
    if (mProperties.set("ro.boot.unit", mOptions.unit) != property::Status::Ok) {
        log(true, "ro.boot.unit is set by " + std::string(kBuildProp) + "; the board's unit is " + mOptions.unit);
    }
    mProperties.loadPersistent(complain);

    mConfig = RcConfig{};
    loadRcFiles(mConfig);
    mServices.load(mConfig.services);
    log(false, "booting the " + mOptions.unit + " unit: " + std::to_string(mConfig.services.size()) + " services" +
                   (mOptions.boot ? "" : " (only class core starts)"));

    // The actions of "init" run before class core starts, so that folders they make are there for
    // the services.
    queueEvent("init");
    runQueue();
    mServices.startClass("core");
    if (mOptions.boot) {
        queueEvent("boot");
        runQueue();
        mServices.startAllButCore();
        queueAllPropertyTriggers();
    }
    // Runs the triggers queued meanwhile, among them those for the init.svc states of services
    // just started.
    runQueue();
}

// The result is the command's own status, 128 plus the signal that ended init, 0 after a
// power-off, 127 when the command cannot be started, or 1 when the setup or epoll fails.
int Init::run() {
    if (!setUp()) {
        return 1;
    }
    boot();
    if (!mOptions.command.empty()) {
        const pid_t pid = common::startProgram(mOptions.command);
        if (pid < 0) {
            log(true, "cannot run " + mOptions.command[0] + ": " + ::strerror(-pid));
            endEverything(0);
            return 127;
        }
        mCommand = pid;
    }

    while (!mExitStatus) {
        // Armed anew each round, since any handler may have moved the next deadline.
        armTimer();
        epoll_event events[16];
        const int n = ::epoll_wait(mEpoll.get(), events, 16, -1);
        // After EINTR n is -1: the event loop below is skipped and the rest of the round still
        // runs.
        if (n < 0 && errno != EINTR) {
            log(true, std::string("epoll: ") + ::strerror(errno));
            break;
        }
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == mSignals.get()) {
                handleSignals();
            } else if (fd == mTimer.get()) {
                uint64_t expirations = 0;
                // The count itself is of no use, but until it is read the timerfd stays readable
                // and the loop would spin.
                [[maybe_unused]] ssize_t r = ::read(fd, &expirations, sizeof(expirations));
                mServices.onTimer();
            } else if (fd == mListener.get()) {
                acceptClients();
            } else {
                serve(fd);
            }
        }
        runQueue();
        if (mPendingPower) {
            // The request is cleared before powerctl() runs, because boot() inside it calls
            // runQueue(), which does nothing while a request is pending. A new request made during
            // that boot is kept for a later round.
            powerctl(*std::exchange(mPendingPower, std::nullopt));
        }
        // Ending the board on a signal or a power-off also reaps the command and fills
        // mCommandStatus; the second test keeps the status already chosen for those cases.
        if (mCommandStatus && !mExitStatus) {
            endEverything(0);
            mExitStatus = mCommandStatus;
        }
    }
    return mExitStatus.value_or(1);
}

// With no deadline, `due` stays zero, which disarms the timer.
void Init::armTimer() {
    itimerspec due{};
    if (const auto next = mServices.nextDeadline()) {
        // A deadline already past must not become zero or less, as zero would disarm the timer: 50
        // ms too late is raised to one clock tick and fires almost at once. A wait of 1.5 s
        // becomes tv_sec 1 and tv_nsec 500000000.
        const auto wait = std::max(*next - Services::Clock::now(), Services::Clock::duration(1));
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        due.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
        due.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    ::timerfd_settime(mTimer.get(), 0, &due, nullptr);
}

void Init::handleSignals() {
    signalfd_siginfo info{};
    while (::read(mSignals.get(), &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
        const int sig = static_cast<int>(info.ssi_signo);
        if (sig == SIGTERM || sig == SIGHUP) {
            log(false, std::string("ending the board on ") + ::strsignal(sig));
            endEverything(0);
            // As a shell reports it: SIGTERM (15) gives 143, SIGHUP (1) gives 129.
            mExitStatus = 128 + sig;
        }
        // SIGINT and SIGQUIT belong to the command's terminal, not to init.
    }
    // Done whatever signals were read: pending SIGCHLDs merge, so one may stand for several ended
    // children, and reapChildren() waits until none is left.
    reapChildren();
}

void Init::reapChildren() {
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
        if (pid == mCommand) {
            mCommand = 0;
            // Exit status 3 stays 3; death by SIGKILL (9) becomes 137.
            mCommandStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else {
            mServices.childExited(pid, status);
        }
    }
}

void Init::acceptClients() {
    int fd;
    while ((fd = ::accept4(mListener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        // A client that epoll does not watch would never be served, so it is closed here and stays
        // out of mClients.
        if (::epoll_ctl(mEpoll.get(), EPOLL_CTL_ADD, fd, &event) != 0) {
            ::close(fd);
            continue;
        }
        // mClients owns these bare descriptors until serve() takes one over or endEverything()
        // closes them.
        mClients.insert(fd);
    }
}

void Init::serve(int fd) {
    property::Request request{};
    // MSG_TRUNC makes recv return the message's full length even when it exceeds the buffer, so a
    // request that is too long fails the size test below and does not pass as its first part.
    const ssize_t n = ::recv(fd, &request, sizeof(request), MSG_TRUNC);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    ::epoll_ctl(mEpoll.get(), EPOLL_CTL_DEL, fd, nullptr);
    // Taken out before `client` closes it; a number left in the set could later belong to another
    // file, which endEverything() would then close.
    mClients.erase(fd);
    common::UniqueFd client(fd);  // one request to a connection
    if (n <= 0) {
        return;
    }
    property::Reply reply{};
    if (n != static_cast<ssize_t>(sizeof(request))) {
        reply.status = property::Status::BadRequest;
    } else if (request.op == property::Op::Get) {
        answerGet(request, reply);
    } else if (request.op == property::Op::Set) {
        answerSet(request, reply);
    } else if (request.op == property::Op::List) {
        // A list is sent as messages of its own, so no Reply follows it.
        answerList(fd);
        return;
    } else {
        reply.status = property::Status::BadRequest;
    }
    ::send(fd, &reply, sizeof(reply), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// An unknown name leaves `set` at 0, which lets the client tell an unset property from an empty
// one.
void Init::answerGet(const property::Request& request, property::Reply& reply) {
    const std::string_view name(request.name, ::strnlen(request.name, sizeof(request.name)));
    if (const std::string* current = mProperties.get(name)) {
        reply.set = 1;
        ::memcpy(reply.value, current->data(), current->size());
    }
}

void Init::answerSet(const property::Request& request, property::Reply& reply) {
    // Fields without a terminator are longer than the limits allow.
    const std::string name(request.name, ::strnlen(request.name, sizeof(request.name)));
    const std::string value(request.value, ::strnlen(request.value, sizeof(request.value)));
    // strnlen gives the full array size only when no terminator was found.
    if (name.size() == sizeof(request.name)) {
        reply.status = property::Status::BadName;
    } else if (value.size() == sizeof(request.value)) {
        reply.status = property::Status::ValueTooLong;
    } else {
        // Triggers are only queued in here, so the client's answer does not wait for their
        // actions. A ctl request, in contrast, is carried out before the answer.
        reply.status = setProperty(name, value);
    }
    if (reply.status != property::Status::Ok) {
        log(true, "refused to set '" + name + "' to '" + value + "': " + property::statusText(reply.status));
    }
}

// Sends each property as one message, name, zero byte, value, and closes the list with a message
// of a single zero byte. The time limit holds for each send, not for the whole list, and the loop
// handles nothing else meanwhile.
void Init::answerList(int fd) {
    // Many small answers: let them wait for a slow reader a little, not for ever.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    for (const auto& [name, value] : mProperties.all()) {
        // Adding '\0' as a char keeps the zero byte; the literal "\0" would count as an empty
        // string.
        const std::string entry = name + '\0' + value;
        if (::send(fd, entry.data(), entry.size(), MSG_NOSIGNAL) < 0) {
            // Without the closing message the client can tell that the list was cut short.
            return;
        }
    }
    const char end = '\0';
    ::send(fd, &end, 1, MSG_NOSIGNAL);
}

// The common way in for changes by clients, by setprop and by services. Names under "ctl." are
// orders: "ctl.start" with value "x" starts service x, and nothing is stored.
property::Status Init::setProperty(const std::string& name, const std::string& value) {
    if (name.starts_with("ctl.")) {
        // Checked here because these values never reach mProperties.set().
        if (!property::validValue(value)) {
            return property::Status::ValueTooLong;
        }
        return control(name.substr(4), value);
    }
    // Refused before anything is stored, so a bad value leaves the property as it was and fires no
    // trigger. Only the beginning is compared, which lets a reason follow.
    if (name == "sys.powerctl" && !value.starts_with("reboot") && !value.starts_with("shutdown")) {
        log(true, "sys.powerctl takes reboot[,reason] or shutdown[,reason], not '" + value + "'");
        return property::Status::Failed;
    }
    const property::Status status = mProperties.set(name, value);
    if (status != property::Status::Ok) {
        return status;
    }
    if (name == "sys.powerctl") {
        mPendingPower = value;  // after the answer, so that the setter hears that it was taken
    }
    // The conditions are judged now, at the change; a later change does not take a queued action
    // back.
    queueTriggers(name);
    return status;
}

// BadName means that the verb is unknown, Failed that the services turned the order down.
property::Status Init::control(const std::string& verb, const std::string& service) {
    bool done;
    if (verb == "start") {
        done = mServices.start(service);
    } else if (verb == "stop") {
        done = mServices.stop(service);
    } else if (verb == "restart") {
        done = mServices.restart(service);
    } else {
        log(true, "unknown control 'ctl." + verb + "'");
        return property::Status::BadName;
    }
    return done ? property::Status::Ok : property::Status::Failed;
}

void Init::queueEvent(const std::string& event) {
    for (const Action& action : mConfig.actions) {
        if (action.trigger.event == event) {
            mQueue.push_back(&action.commands);
        }
    }
}

// Queues an action when it names the changed property and all its conditions hold. With conditions
// a=1 and b=*, setting b to anything queues it if a is 1, while setting c does not. An unset
// property fails even "*". The old value is not compared, so an accepted set to the same value
// queues again.
void Init::queueTriggers(const std::string& changed) {
    for (const Action& action : mConfig.actions) {
        const auto& conditions = action.trigger.properties;
        // For an action without conditions any_of is false and all_of true, so this test is what
        // keeps pure event actions out.
        const bool concerned = std::any_of(conditions.begin(), conditions.end(),
                                           [&](const auto& condition) { return condition.first == changed; });
        const bool holds = std::all_of(conditions.begin(), conditions.end(), [&](const auto& condition) {
            const std::string* value = mProperties.get(condition.first);
            return value != nullptr && (condition.second == "*" || *value == condition.second);
        });
        if (concerned && holds) {
            mQueue.push_back(&action.commands);
        }
    }
}

void Init::queueAllPropertyTriggers() {
    for (const Action& action : mConfig.actions) {
        const auto& conditions = action.trigger.properties;
        // all_of holds for an empty list, so without the first test each pure event action would
        // be queued here too.
        if (!conditions.empty() && std::all_of(conditions.begin(), conditions.end(), [&](const auto& condition) {
                const std::string* value = mProperties.get(condition.first);
                return value != nullptr && (condition.second == "*" || *value == condition.second);
            })) {
            mQueue.push_back(&action.commands);
        }
    }
}

// Stops between actions once a power request is pending; the action that made it still runs to its
// end. On a reboot, boot() drops what is left in the queue.
void Init::runQueue() {
    // Actions may queue further actions (a setprop that fires a trigger); they run in order, one after another.
    while (!mQueue.empty() && !mPendingPower) {
        const std::vector<Command>* commands = mQueue.front();
        // Removed before it runs, as its commands may append to the queue. The pointer stays good
        // because the list lives in mConfig.
        mQueue.pop_front();
        executeAll(*commands);
    }
}

void Init::executeAll(const std::vector<Command>& commands) {
    for (const Command& command : commands) {
        execute(command);
    }
}

// Arguments are taken by position without a count, so a Command has to carry what its verb needs.
// A verb with no branch here does nothing and reports nothing.
void Init::execute(const Command& command) {
    const std::vector<std::string>& args = command.args;
    const std::string& verb = args[0];
    bool done = true;
    if (verb == "start") {
        done = mServices.start(args[1]);
    } else if (verb == "stop") {
        done = mServices.stop(args[1]);
    } else if (verb == "restart") {
        done = mServices.restart(args[1]);
    } else if (verb == "class_start") {
        mServices.startClass(args[1]);
    } else if (verb == "class_stop") {
        mServices.stopClass(args[1]);
    } else if (verb == "mkdir") {
        done = makeFolder(args);
    } else if (verb == "setprop") {
        const property::Status status = setProperty(args[1], args[2]);
        // The reason is logged here and `done` stays true, so a refused setprop gives no second,
        // vaguer line.
        if (status != property::Status::Ok) {
            log(true, command.origin + ": setprop " + args[1] + ": " + property::statusText(status));
        }
    }
    if (!done) {
        log(true, command.origin + ": '" + common::commandLine(args) + "' failed");
    }
}

bool Init::makeFolder(const std::vector<std::string>& args) {
    // As a unit's init: a folder that exists keeps its content and takes the mode and owners given; what is
    // not a folder (a link, say) is left alone and reported.
    mode_t mode = 0755;
    if (args.size() > 2) {
        parseMode(args[2], mode);  // checked when the file was read
    }
    const std::string& path = args[1];
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        log(true, "mkdir " + path + ": " + ::strerror(errno));
        return false;
    }
    struct stat st {};
    // lstat does not follow links, so a link to a folder is refused before chmod, which would
    // follow it, can change the target.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        log(true, "mkdir " + path + ": not a folder");
        return false;
    }
    // An id of -1 tells lchown to leave that owner alone: with a user but no group given, the
    // group stays.
    unsigned uid = static_cast<unsigned>(-1);
    unsigned gid = static_cast<unsigned>(-1);
    if (args.size() > 3) {
        accountId(args[3], uid);
    }
    if (args.size() > 4) {
        accountId(args[4], gid);
    }
    // mkdir's mode is cut by the umask (0775 would become 0755) and ignored for a folder that
    // exists, so it is set here in both cases.
    if (::chmod(path.c_str(), mode) != 0 || ::lchown(path.c_str(), uid, gid) != 0) {
        log(true, "mkdir " + path + ": " + ::strerror(errno));
        return false;
    }
    return true;
}

// setProperty() lets only values beginning with reboot or shutdown through, so whatever is not a
// shutdown is a reboot.
void Init::powerctl(const std::string& value) {
    if (value.starts_with("shutdown")) {
        log(false, "power off (" + value + "): ending the board");
        endEverything(0);
        mExitStatus = 0;
        return;
    }
    log(false, "reboot (" + value + "): ending everything but the board's command, then booting again");
    // mExitStatus stays empty, so run() goes on with its loop after the new boot, and the command
    // lives through it.
    endEverything(mCommand);
    boot();
}

// Sends SIGTERM, then SIGKILL if something is left after the time limit, and goes on even if the
// second wait fails. As each wait has its own 3000 ms, this can take about 6 seconds.
void Init::endEverything(pid_t keep) {
    mServices.signalAll(false);
    std::vector<pid_t> others = otherProcesses(keep);
    for (pid_t pid : others) {
        ::kill(pid, SIGTERM);
    }
    if (!waitUntilGone(others, kEndTimeoutMs)) {
        mServices.signalAll(true);
        for (pid_t pid : others) {
            ::kill(pid, SIGKILL);
        }
        waitUntilGone(others, kEndTimeoutMs);
    }
    // Closing a descriptor also takes it out of the epoll set. Requests still unread on these
    // connections get no answer.
    for (int fd : mClients) {
        ::close(fd);
    }
    mClients.clear();
}

// Returns true once the listed processes and all services have ended, false when the time is up.
// The state is checked at least once, even with a limit of 0.
bool Init::waitUntilGone(const std::vector<pid_t>& others, int timeoutMs) {
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        // Has to run each round: anyRunning() can learn of a service's end only through
        // childExited(), which is called from here.
        reapChildren();
        const bool othersGone = std::all_of(others.begin(), others.end(), [](pid_t pid) { return gone(pid); });
        if (othersGone && !mServices.anyRunning()) {
            return true;
        }
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative and still adds up: from 10.9 s to 12.1 s is 2000 -
        // 800 = 1200 ms.
        const long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= timeoutMs) {
            return false;
        }
        // Our own children wake us as they end; others are looked at again after a short while.
        pollfd pfd{mSignals.get(), POLLIN, 0};
        ::poll(&pfd, 1, 20);
        signalfd_siginfo info{};
        // Left unread, the signalfd would stay readable and poll would return at once and not wait
        // its 20 ms. The SIGCHLD details are not needed, as reapChildren() asks waitpid itself.
        while (::read(mSignals.get(), &info, sizeof(info)) > 0) {
        }
    }
}

}  // namespace init
