#pragma once
// The services of the board's init: starting them with their credentials, stopping them (SIGTERM to the
// service's process group, SIGKILL after a grace period), and restarting the ones that end by themselves,
// with a back-off that grows while a service keeps dying young. Used by init's main thread only.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "RcFile.h"

namespace init {

class Services {
public:
    using Clock = std::chrono::steady_clock;

    struct Hooks {
        /// A service changed state: "running", "stopping", "stopped" or "restarting".
        std::function<void(const std::string& name, const char* state)> state;
        /// A service is about to be started again: its onrestart commands run.
        std::function<void(const std::vector<Command>& commands)> onrestart;
        /// A line for the log; `error` marks failures.
        std::function<void(bool error, const std::string& text)> log;
    };

    explicit Services(Hooks hooks) : mHooks(std::move(hooks)) {}

    /// Replaces the table with these services, all stopped.
    void load(std::vector<ServiceConfig> configs);

    bool has(const std::string& name) const { return find(name) != nullptr; }
    /// Each returns false, after logging why, for an unknown service or one whose program cannot start.
    bool start(const std::string& name);
    bool stop(const std::string& name);
    bool restart(const std::string& name);
    /// Starts the services of a class that are not disabled; startAllButCore those of every class but "core".
    void startClass(const std::string& className);
    void startAllButCore();
    void stopClass(const std::string& className);

    /// A child ended; false when it was not a service.
    bool childExited(pid_t pid, int status);
    /// Restarts that are due, and kills of services that outlived their grace period.
    void onTimer();
    std::optional<Clock::time_point> nextDeadline() const;

    /// Asks every running service to end (SIGTERM, or SIGKILL with `force`) and to stay down.
    void signalAll(bool force);
    bool anyRunning() const;

private:
    enum class State { Stopped, Running, Stopping, Restarting };

    struct Service {
        ServiceConfig config;
        State state = State::Stopped;
        pid_t pid = 0;
        bool wanted = false;        // a start was asked for and no stop since
        bool startPending = false;  // start again once the stopping process has ended
        bool runOnrestart = false;  // ... and run the onrestart commands first
        Clock::time_point startedAt;
        Clock::time_point deadline;  // restart due, or the end of the grace period
        Clock::duration backoff{};
    };

    Service* find(const std::string& name);
    const Service* find(const std::string& name) const;
    bool launch(Service& service);
    void terminate(Service& service);
    void setState(Service& service, State state);

    Hooks mHooks;
    std::vector<Service> mServices;
};

}  // namespace init
