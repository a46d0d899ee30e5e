#pragma once
// The SA command channel: a thread that serves AT-style requests on the command pty (published under the
// configured name). A request is "SA", a command name, then "=" and arguments, "?" or "=?", ended by a carriage
// return; every request gets exactly one reply in one write ("\r\nOK\r\n", "\r\nERROR: -1\r\n" or a value
// followed by OK). "AT\r" anywhere in a request answers OK.
//
// The thread is started joinable by the agent's start and stopped by the main thread (pub_util_kill_thread)
// before the agent ends; only it reads the pty, the switches and the auto-start list after the start.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "qv_pex_pub/pub_pty.h"

namespace sa {

class AutoStartList;
class LogServices;

class CommandServer {
public:
    CommandServer(AutoStartList& autoStart, LogServices& logs) : mAutoStart(autoStart), mLogs(logs) {}

    /// Where the command pty's slave is published (qv.tty.cmd). A name longer than 27 characters is refused
    /// (logged): the command thread then ends at once, as for a path that cannot be published.
    void setMappingName(const std::string& name);

    /// Starts the command thread. 0, or the error of pthread_create.
    int start();

    /// Stops the command thread and waits for it; it closes its pty as it ends.
    void stop();

    /// Handles one request text (`handle_sa_cmd_req`) and returns its reply.
    std::string handle(std::string_view request);

    /// The setting file of the three switches: "%c %c %c", each the raw byte 0 or 1.
    static constexpr const char* kSettingPath = "/data/qv-pex-sa.set";

private:
    using Handler = std::string (CommandServer::*)(std::string_view argument);
    struct Entry {
        std::string_view name;
        Handler set;
        Handler read;
        Handler test;
    };
    static const Entry kCommands[];

    static void* sa_handle_read_cmd_loop(void* self);
    void serve();
    /// Closes the pty and publishes a fresh one under the same name (`why` for the log); the open's result.
    int reopen(const char* why);
    /// Writes a reply within a bounded time; false when the tool did not take it (the reply is dropped).
    bool send(const std::string& reply) const;

    std::string handle_sa_start_service_set(std::string_view argument);
    std::string handle_sa_stop_service_set(std::string_view argument);
    std::string handle_sa_query_service_set(std::string_view argument);
    std::string handle_sa_auto_start_service_set(std::string_view argument);
    std::string handle_sa_save_log_set(std::string_view argument);
    std::string handle_sa_system_set(std::string_view argument);
    std::string handle_sa_kernel_log_set(std::string_view argument);
    std::string handle_sa_kernel_log_read(std::string_view argument);
    std::string handle_sa_dmesg_log_set(std::string_view argument);
    std::string handle_sa_dmesg_log_read(std::string_view argument);
    std::string handle_sa_packets_log_set(std::string_view argument);
    std::string handle_sa_delete_log_set(std::string_view argument);

    /// A switch's set handler: "=0" or "=1"; `action` runs on a change, which `saved` writes to the setting.
    std::string setSwitch(std::string_view argument, uint8_t& value, bool saved,
                          const std::function<void(bool on)>& action);
    int write_setting() const;

    AutoStartList& mAutoStart;
    LogServices& mLogs;
    pub_pty_st mPty{};
    pthread_t mThread = 0;
    std::atomic<bool> mEnded{false};
    // The switches, 0 after every start of the agent.
    uint8_t mKernelLog = 0;
    uint8_t mDmesgLog = 0;
    uint8_t mPacketsCapture = 0;
};

}  // namespace sa
