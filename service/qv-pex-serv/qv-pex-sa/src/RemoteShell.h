#pragma once
// The remote shell service on /dev/ttysa1, run by the agent's main thread. The tool writes a request: for
// "shell:<command>" the agent opens a pty of its own for the connection, writes that pty's slave name back,
// waits for the tool's acknowledgement and runs /system/bin/sh on the connection's master with the command
// (interactive without one); the tool talks to the shell through the slave. Running the tool's commands as
// root is this service's purpose; the pty is 0660, owner 1000:1001. "host:kill" ends the agent.
//
// The loop also waits on the agent's wake-up descriptor: the signal handlers only write a signal number into
// it, and the loop hands that back to the agent, which does the work on this thread.

#include <string>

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
    static int create_subproc_thread(pub_pty_st& connection, const std::string& command);

    int mWakeFd;
    std::string mPath;
    pub_pty_st mListener{};
};

}  // namespace sa
