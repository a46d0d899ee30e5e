#pragma once
// qv-pex-sa, the service agent: a root daemon through which a maintenance tool controls the unit's logging and
// services. At start it starts the services of its auto-start list and the log collectors, files away panic
// records of the previous run, and serves two ptys: the SA command channel (CommandServer, its own thread)
// and the remote shell (RemoteShell, on the main thread).
//
// Signals: SIGINT and SIGTERM end the agent with status 0, its collectors left running; SIGUSR2 (agentstop)
// stops the collectors and has init stop the service; SIGSEGV and SIGBUS end it by that signal. A handler
// only writes the signal number into a pipe; the main thread does the work, and stops the command thread
// before its pty is closed. SIGUSR1 is reserved for stopping worker threads.

#include <sys/types.h>

#include <string>

#include "AutoStartList.h"
#include "CommandServer.h"
#include "LogServices.h"
#include "common/UniqueFd.h"

namespace sa {

class ServiceAgent {
public:
    static constexpr const char* kName = "qv-pex-sa";
    static constexpr const char* kConfigPath = "/system/etc/qv-pex-sa.cfg";
    static constexpr const char* kPidFile = "/tmp/qv-pex-sa.pid";

    ServiceAgent() : mCommands(mAutoStart, mLogs) {}

    /// The whole life of the agent; the exit status.
    int run(int argc, char** argv);

private:
    static void signal_treatment(int signal);
    bool installSignals();
    void guardSpace() const;
    void sa_cfg_init();
    int sa_handle_init();
    void filePanicRecords() const;
    void prepareSystemFiles() const;
    /// Work of a signal on the main thread; false when the agent ends.
    bool onSignal(int signal);
    void sa_deinit_resource();

    AutoStartList mAutoStart;
    LogServices mLogs;
    CommandServer mCommands;
    std::string mCommandTty;
    long mLogSize = 0;
    common::UniqueFd mWakeRead;
};

}  // namespace sa
