#pragma once
// The remote shell service on /dev/ttysa1, run by the agent's main thread. The tool writes a request: for
// "shell:<command>" the agent opens a pty of its own for the connection, writes that pty's slave name back,
// waits for the tool's acknowledgement and runs /system/bin/sh on the connection's master with the command
// (interactive without one); the tool talks to the shell through the slave. Running the tool's commands as
// root is this service's purpose; the pty is 0660, owner 1000:1001. "host:kill" ends the agent.
//
// An interactive shell ("shell:" alone) runs without job control: its terminal is the connection's master,
// which cannot be a controlling terminal, and a shell that waits to become its foreground would spin for ever.
// It ends with its connection (its reads fail once the tool closes the slave) or at "host:kill", which ends every
// interactive shell before the agent; a shell that runs a command keeps running.
//
// The loop also waits on the agent's wake-up descriptor: the signal handlers only write a signal number into
// it, and the loop hands that back to the agent, which does the work on this thread.

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qv_pex_pub/pub_pty.h"

namespace sa {

class RemoteShell {
public:
    static constexpr const char* kPath = "/dev/ttysa1";

    /// How the loop ended.
    enum class End {
        Kill,     ///< "host:kill"
        Signal,   ///< a signal number came on the wake-up descriptor (in `signal`)
        Failure,  ///< the listener could not be (re)opened or read
    };

    /// `wakeFd` is read for one byte per signal; `path` is where the listener is published.
    explicit RemoteShell(int wakeFd, std::string path = kPath) : mWakeFd(wakeFd), mPath(std::move(path)) {}

    /// Serves requests until one of the ends above. After End::Signal it may be called again to go on.
    End sa_listener_loop(int* signal);

    /// Closes the listener and removes its link.
    void close();

private:
    enum class Wait { Ready, Woken, Failed };
    Wait waitReadable(int fd, int* signal) const;
    bool open_listener();
    void open_ptm_connection(const std::string& request, int* signal, bool* woken);
    int create_subproc_thread(pub_pty_st& connection, const std::string& command);
    void endInteractiveShells();

    /// The interactive shells that run; their waiters, which may outlive this object, take them off the list.
    struct Interactive {
        std::mutex lock;
        std::vector<pid_t> pids;
    };

    int mWakeFd;
    std::string mPath;
    pub_pty_st mListener{};
    std::shared_ptr<Interactive> mInteractive = std::make_shared<Interactive>();
};

}  // namespace sa
