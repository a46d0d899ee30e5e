#pragma once
// The init language of the unit's service files (*.rc), as far as the board needs it:
//
//     service <name> <program> [<argument>...]       on init | on boot | on property:<name>=<value|*> [&& ...]
//         class <name>        user <name>                start|stop|restart <service>
//         group <name>...     oneshot     disabled       setprop <name> <value>
//         onrestart <command>                            class_start|class_stop <class>
//                                                        mkdir <path> [<mode> [<owner> [<group>]]]
//
// Words are separated by blanks; "double quotes" and backslashes keep blanks in a word; '#' starts a comment;
// a backslash at the end of a line continues it. A bad line is reported and skipped, and the rest of the file
// still counts.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace init {

struct Command {
    std::vector<std::string> args;
    std::string origin;  // "file:line", for messages
};

struct Trigger {
    std::string event;                                            // "init" or "boot"; empty for property triggers
    std::vector<std::pair<std::string, std::string>> properties;  // all must hold; the value "*" matches any
};

struct Action {
    Trigger trigger;
    std::vector<Command> commands;
};

struct ServiceConfig {
    std::string name;
    std::vector<std::string> argv;
    std::string className = "default";
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups
    bool oneshot = false;
    bool disabled = false;
    std::vector<Command> onrestart;
    std::string origin;
};

struct RcConfig {
    std::vector<ServiceConfig> services;
    std::vector<Action> actions;
};

using Complain = std::function<void(const std::string&)>;

/// Adds the services and actions of one file's text to `config`; every bad line goes to `complain` as
/// "file:line: what is wrong".
void parseRc(std::string_view text, const std::string& fileName, RcConfig& config, const Complain& complain);

/// The user or group id of a unit's account name ("system", "radio", "shell", ...) or of a number.
bool accountId(std::string_view name, unsigned& id);

/// A file mode written in octal ("0771"), at most 07777.
bool parseMode(std::string_view text, mode_t& mode);

}  // namespace init
