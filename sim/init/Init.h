#pragma once
// The board's init: it keeps the property table and serves it on /dev/socket/property_service, runs the
// unit's services from the *.rc files of /system/etc/init and /etc/init, acts on "ctl.*", property triggers and
// "sys.powerctl", and runs the board's command. The board ends with the command, with its exit status.
//
// Boot: the properties of /system/build.prop, ro.boot.unit (air or ground) and the stored persist.*; then the
// rc files, the "on init" actions and the services of class "core". With boot set, also the "on boot" actions,
// every other class, and the property triggers that already hold (such as on property:ro.boot.unit=air).
//
// "sys.powerctl" = "reboot[,reason]" boots the board again: every service and every other process of the
// board except the command ends, and properties other than the stored persist.* are forgotten.
// "shutdown[,reason]" ends the board with status 0. Neither touches anything outside the board.
//
// Everything runs on one thread around an epoll loop: signals come through a signalfd, timers from a timerfd.

#include <sys/types.h>

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "PropertyStore.h"
#include "RcFile.h"
#include "Services.h"
#include "common/UniqueFd.h"

namespace init {

struct Options {
    std::string unit = "air";
    bool boot = false;
    std::vector<std::string> command;
};

class Init {
public:
    explicit Init(Options options);
    /// Runs the board until its command ends (or a power-off); returns the board's exit status.
    int run();

private:
    bool setUp();
    void boot();
    void loadRcFiles(RcConfig& config);
    void serve(int fd);
    void answerGet(const property::Request& request, property::Reply& reply);
    void answerSet(const property::Request& request, property::Reply& reply);
    void answerList(int fd);
    void acceptClients();
    void reapChildren();
    void handleSignals();
    void armTimer();
    property::Status setProperty(const std::string& name, const std::string& value);
    property::Status control(const std::string& verb, const std::string& service);
    void queueTriggers(const std::string& changed);
    void queueEvent(const std::string& event);
    void queueAllPropertyTriggers();
    void runQueue();
    void execute(const Command& command);
    void executeAll(const std::vector<Command>& commands);
    bool makeFolder(const std::vector<std::string>& args);
    void powerctl(const std::string& value);
    /// Stops the services and ends every other process of the board except `keep` (and init itself).
    void endEverything(pid_t keep);
    bool waitUntilGone(const std::vector<pid_t>& others, int timeoutMs);
    void log(bool error, const std::string& text);

    Options mOptions;
    PropertyStore mProperties;
    Services mServices;
    RcConfig mConfig;
    std::deque<const std::vector<Command>*> mQueue;
    std::optional<std::string> mPendingPower;

    common::UniqueFd mEpoll;
    common::UniqueFd mSignals;
    common::UniqueFd mTimer;
    common::UniqueFd mListener;
    std::set<int> mClients;
    pid_t mCommand = 0;
    std::optional<int> mCommandStatus;
    std::optional<int> mExitStatus;
};

}  // namespace init
