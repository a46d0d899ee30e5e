#include "Services.h"

#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>

#include "common/Program.h"

namespace init {

namespace {

using namespace std::chrono_literals;

// A service asked to stop has this long to end by itself.
constexpr auto kGracePeriod = 3s;
// Restart back-off: the first wait, its limit, and how long a run must last to count as healthy again.
constexpr auto kFirstBackoff = 200ms;
constexpr auto kMaxBackoff = 5s;
constexpr auto kHealthyRun = 10s;
// Services write to the board's console log.
constexpr const char* kConsole = "/dev/log/console";

const char* stateText(int state) {
    constexpr const char* kTexts[] = {"stopped", "running", "stopping", "restarting"};
    return kTexts[state];
}

std::string describeExit(int status) {
    if (WIFEXITED(status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    return std::string("was killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
           ::strsignal(WTERMSIG(status)) + ")";
}

}  // namespace

void Services::load(std::vector<ServiceConfig> configs) {
    mServices.clear();
    for (ServiceConfig& config : configs) {
        Service service;
        service.config = std::move(config);
        mServices.push_back(std::move(service));
    }
}

Services::Service* Services::find(const std::string& name) {
    auto it = std::find_if(mServices.begin(), mServices.end(), [&](const Service& s) { return s.config.name == name; });
    return it == mServices.end() ? nullptr : &*it;
}

const Services::Service* Services::find(const std::string& name) const {
    return const_cast<Services*>(this)->find(name);
}

void Services::setState(Service& service, State state) {
    if (service.state == state) {
        return;
    }
    service.state = state;
    mHooks.state(service.config.name, stateText(static_cast<int>(state)));
}

bool Services::launch(Service& service) {
    common::SpawnOptions options;
    options.stdoutPath = kConsole;
    options.appendStdout = true;
    options.stderrToStdout = true;
    options.stdinNull = true;
    options.newSession = true;
    options.uid = service.config.uid;
    options.gid = service.config.gid;
    options.groups = service.config.groups;
    const pid_t pid = common::startProgram(service.config.argv, options);
    if (pid < 0) {
        mHooks.log(true, "cannot start service '" + service.config.name + "': " + service.config.argv[0] + ": " +
                             ::strerror(-pid));
        service.wanted = false;
        service.state = State::Stopped;
        mHooks.state(service.config.name, "stopped");  // also when it never ran: the attempt shows
        return false;
    }
    service.pid = pid;
    service.startedAt = Clock::now();
    mHooks.log(false, "service '" + service.config.name + "' started, pid " + std::to_string(pid));
    setState(service, State::Running);
    return true;
}

bool Services::start(const std::string& name) {
    Service* service = find(name);
    if (service == nullptr) {
        mHooks.log(true, "no service named '" + name + "'");
        return false;
    }
    service->wanted = true;
    switch (service->state) {
        case State::Running:
            return true;
        case State::Stopping:
            service->startPending = true;
            return true;
        case State::Stopped:
        case State::Restarting:
            return launch(*service);
    }
    return false;
}

void Services::terminate(Service& service) {
    // The whole process group: a service's own children end with it.
    ::kill(-service.pid, SIGTERM);
    ::kill(service.pid, SIGTERM);
    service.deadline = Clock::now() + kGracePeriod;
    setState(service, State::Stopping);
}

bool Services::stop(const std::string& name) {
    Service* service = find(name);
    if (service == nullptr) {
        mHooks.log(true, "no service named '" + name + "'");
        return false;
    }
    service->wanted = false;
    service->startPending = false;
    service->runOnrestart = false;
    if (service->state == State::Running) {
        terminate(*service);
    } else if (service->state == State::Restarting) {
        setState(*service, State::Stopped);
    }
    return true;
}

bool Services::restart(const std::string& name) {
    Service* service = find(name);
    if (service == nullptr) {
        mHooks.log(true, "no service named '" + name + "'");
        return false;
    }
    if (service->state == State::Running || service->state == State::Stopping) {
        service->wanted = true;
        service->startPending = true;
        service->runOnrestart = true;
        if (service->state == State::Running) {
            terminate(*service);
        }
        return true;
    }
    return start(name);
}

void Services::startClass(const std::string& className) {
    for (Service& service : mServices) {
        if (service.config.className == className && !service.config.disabled) {
            start(service.config.name);
        }
    }
}

void Services::startAllButCore() {
    for (Service& service : mServices) {
        if (service.config.className != "core" && !service.config.disabled) {
            start(service.config.name);
        }
    }
}

void Services::stopClass(const std::string& className) {
    for (Service& service : mServices) {
        if (service.config.className == className) {
            stop(service.config.name);
        }
    }
}

bool Services::childExited(pid_t pid, int status) {
    auto it = std::find_if(mServices.begin(), mServices.end(), [&](const Service& s) { return s.pid == pid; });
    if (it == mServices.end()) {
        return false;
    }
    Service& service = *it;
    service.pid = 0;
    mHooks.log(false,
               "service '" + service.config.name + "' (pid " + std::to_string(pid) + ") " + describeExit(status));
    const auto now = Clock::now();
    if (service.startPending) {
        service.startPending = false;
        if (std::exchange(service.runOnrestart, false)) {
            mHooks.onrestart(service.config.onrestart);
        }
        launch(service);
        return true;
    }
    if (!service.wanted || service.config.oneshot) {
        service.wanted = false;
        setState(service, State::Stopped);
        return true;
    }
    if (now - service.startedAt >= kHealthyRun || service.backoff == Clock::duration{}) {
        service.backoff = kFirstBackoff;
    } else {
        service.backoff = std::min<Clock::duration>(service.backoff * 2, kMaxBackoff);
    }
    service.deadline = now + service.backoff;
    setState(service, State::Restarting);
    return true;
}

void Services::onTimer() {
    const auto now = Clock::now();
    for (Service& service : mServices) {
        if (service.deadline > now) {
            continue;
        }
        if (service.state == State::Restarting) {
            mHooks.onrestart(service.config.onrestart);
            // The onrestart commands may have stopped or started it meanwhile.
            if (service.state == State::Restarting) {
                launch(service);
            }
        } else if (service.state == State::Stopping && service.pid > 0) {
            mHooks.log(true, "service '" + service.config.name + "' did not end on SIGTERM; killing it");
            ::kill(-service.pid, SIGKILL);
            ::kill(service.pid, SIGKILL);
            service.deadline = Clock::time_point::max();
        }
    }
}

std::optional<Services::Clock::time_point> Services::nextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const Service& service : mServices) {
        if ((service.state == State::Restarting || service.state == State::Stopping) &&
            service.deadline != Clock::time_point::max() && (!next || service.deadline < *next)) {
            next = service.deadline;
        }
    }
    return next;
}

void Services::signalAll(bool force) {
    for (Service& service : mServices) {
        service.wanted = false;
        service.startPending = false;
        if (service.state == State::Restarting) {
            setState(service, State::Stopped);
        }
        if (service.pid > 0) {
            ::kill(-service.pid, force ? SIGKILL : SIGTERM);
            ::kill(service.pid, force ? SIGKILL : SIGTERM);
            if (service.state == State::Running) {
                service.deadline = Clock::now() + kGracePeriod;
                setState(service, State::Stopping);
            }
        }
    }
}

bool Services::anyRunning() const {
    return std::any_of(mServices.begin(), mServices.end(), [](const Service& s) { return s.pid > 0; });
}

}  // namespace init
