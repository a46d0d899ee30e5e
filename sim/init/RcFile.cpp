#include "RcFile.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <cutils/PropertyProtocol.h>

namespace init {

namespace {

// The unit's fixed accounts: user and group of the same name share the id.
constexpr std::pair<std::string_view, unsigned> kAccounts[] = {
    {"root", 0},      {"system", 1000},    {"radio", 1001},   {"bluetooth", 1002}, {"graphics", 1003},
    {"input", 1004},  {"audio", 1005},     {"camera", 1006},  {"log", 1007},       {"compass", 1008},
    {"mount", 1009},  {"wifi", 1010},      {"adb", 1011},     {"install", 1012},   {"media", 1013},
    {"dhcp", 1014},   {"sdcard_rw", 1015}, {"vpn", 1016},     {"keystore", 1017},  {"usb", 1018},
    {"gps", 1021},    {"shell", 2000},     {"cache", 2001},   {"diag", 2002},      {"net_bt_admin", 3001},
    {"net_bt", 3002}, {"inet", 3003},      {"net_raw", 3004}, {"net_admin", 3005}, {"nobody", 9999},
};

constexpr std::string_view kEvents[] = {"init", "boot"};

struct CommandRule {
    std::string_view name;
    size_t args;     // words after the command's name
    size_t maxArgs;  // more words that may follow
};
constexpr CommandRule kCommands[] = {
    {"start", 1, 1},       {"stop", 1, 1},       {"restart", 1, 1}, {"setprop", 2, 2},
    {"class_start", 1, 1}, {"class_stop", 1, 1}, {"mkdir", 1, 4},  // mkdir <path> [<mode> [<owner> [<group>]]]
};

/// Splits one logical line into words. Returns false (with `error`) for an unterminated quote.
bool splitWords(std::string_view line, std::vector<std::string>& words, std::string& error) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        if (i >= line.size() || line[i] == '#') {
            break;
        }
        std::string word;
        bool quoted = false;
        for (; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '\\' && i + 1 < line.size()) {
                word += line[++i];
            } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
                break;
            } else {
                word += c;
            }
        }
        if (quoted) {
            error = "unterminated quote";
            return false;
        }
        words.push_back(std::move(word));
    }
    return true;
}

std::optional<std::string> checkMkdir(const std::vector<std::string>& words) {
    if (words[1].empty() || words[1][0] != '/') {
        return "mkdir needs an absolute path, not '" + words[1] + "'";
    }
    if (words.size() > 2) {
        mode_t mode = 0;
        if (!parseMode(words[2], mode)) {
            return "bad mode '" + words[2] + "'";
        }
    }
    for (size_t i = 3; i < words.size(); ++i) {
        unsigned id = 0;
        if (!accountId(words[i], id)) {
            return "unknown account '" + words[i] + "'";
        }
    }
    return std::nullopt;
}

std::optional<std::string> checkCommand(const std::vector<std::string>& words) {
    const auto rule = std::find_if(std::begin(kCommands), std::end(kCommands),
                                   [&](const CommandRule& r) { return r.name == words[0]; });
    if (rule == std::end(kCommands)) {
        return "unknown command '" + words[0] + "'";
    }
    if (words.size() < rule->args + 1 || words.size() > rule->maxArgs + 1) {
        return "'" + words[0] + "' takes " + std::to_string(rule->args) +
               (rule->maxArgs > rule->args ? " to " + std::to_string(rule->maxArgs) : "") + " argument(s)";
    }
    if (words[0] == "mkdir") {
        return checkMkdir(words);
    }
    if (words[0] == "setprop") {
        if (!property::validName(words[1])) {
            return "bad property name '" + words[1] + "'";
        }
        if (!property::validValue(words[2])) {
            return "value of '" + words[1] + "' is longer than 91 characters";
        }
    }
    return std::nullopt;
}

std::optional<std::string> parseTrigger(const std::vector<std::string>& words, Trigger& trigger) {
    if (words.size() < 2) {
        return "'on' needs a trigger";
    }
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (i % 2 == 0) {
            if (word != "&&") {
                return "expected '&&' between triggers, found '" + word + "'";
            }
            continue;
        }
        if (word.starts_with("property:")) {
            const std::string_view condition = std::string_view(word).substr(9);
            const size_t eq = condition.find('=');
            if (eq == std::string_view::npos || !property::validName(condition.substr(0, eq))) {
                return "bad property trigger '" + word + "'";
            }
            trigger.properties.emplace_back(condition.substr(0, eq), condition.substr(eq + 1));
        } else if (std::find(std::begin(kEvents), std::end(kEvents), word) != std::end(kEvents)) {
            if (!trigger.event.empty() || words.size() > 2) {
                return "an event trigger stands alone: '" + word + "'";
            }
            trigger.event = word;
        } else {
            return "unknown trigger '" + word + "'";
        }
    }
    if (words.size() % 2 == 1) {
        return "trigger ends in '&&'";
    }
    return std::nullopt;
}

class Parser {
public:
    Parser(const std::string& fileName, RcConfig& config, const Complain& complain)
        : mFile(fileName), mConfig(config), mComplain(complain) {}

    void line(size_t lineNo, const std::vector<std::string>& words) {
        mOrigin = mFile + ":" + std::to_string(lineNo);
        if (words[0] == "service") {
            startService(words);
        } else if (words[0] == "on") {
            startAction(words);
        } else if (mSection == Section::Service) {
            serviceOption(words);
        } else if (mSection == Section::Action) {
            actionCommand(words);
        } else if (mSection == Section::None) {
            complain("'" + words[0] + "' outside a service or an 'on' section");
        }
        // Section::Ignored: the lines of a rejected section were reported with its head.
    }

    void complain(const std::string& what) { mComplain(mOrigin + ": " + what); }

private:
    enum class Section { None, Service, Action, Ignored };

    void startService(const std::vector<std::string>& words) {
        mSection = Section::Ignored;
        if (words.size() < 3) {
            complain("'service' needs a name and a program; section skipped");
            return;
        }
        const std::string& name = words[1];
        if (!property::validName("init.svc." + name) || name.find('.') != std::string::npos) {
            complain("bad service name '" + name + "' (at most 22 characters, no dots); section skipped");
            return;
        }
        if (words[2].empty() || words[2][0] != '/') {
            complain("program of service '" + name + "' is not an absolute path; section skipped");
            return;
        }
        for (const ServiceConfig& s : mConfig.services) {
            if (s.name == name) {
                complain("service '" + name + "' is already defined at " + s.origin + "; section skipped");
                return;
            }
        }
        ServiceConfig service;
        service.name = name;
        service.argv.assign(words.begin() + 2, words.end());
        service.origin = mOrigin;
        mConfig.services.push_back(std::move(service));
        mSection = Section::Service;
    }

    void startAction(const std::vector<std::string>& words) {
        Action action;
        if (auto error = parseTrigger(words, action.trigger)) {
            complain(*error + "; section skipped");
            mSection = Section::Ignored;
            return;
        }
        mConfig.actions.push_back(std::move(action));
        mSection = Section::Action;
    }

    void serviceOption(const std::vector<std::string>& words) {
        ServiceConfig& service = mConfig.services.back();
        const std::string& option = words[0];
        if (option == "oneshot" || option == "disabled") {
            if (words.size() != 1) {
                complain("'" + option + "' takes no argument");
            } else {
                (option == "oneshot" ? service.oneshot : service.disabled) = true;
            }
        } else if (option == "class") {
            if (words.size() != 2) {
                complain("'class' takes one name");
            } else {
                service.className = words[1];
            }
        } else if (option == "user") {
            unsigned id = 0;
            if (words.size() != 2 || !accountId(words[1], id)) {
                complain("'user' needs one known user name or number");
            } else {
                service.uid = id;
            }
        } else if (option == "group") {
            std::vector<unsigned> ids;
            for (size_t i = 1; i < words.size(); ++i) {
                unsigned id = 0;
                if (!accountId(words[i], id)) {
                    complain("unknown group '" + words[i] + "'");
                    return;
                }
                ids.push_back(id);
            }
            if (ids.empty()) {
                complain("'group' needs at least one group");
                return;
            }
            service.gid = ids[0];
            service.groups.assign(ids.begin() + 1, ids.end());
        } else if (option == "onrestart") {
            const std::vector<std::string> command(words.begin() + 1, words.end());
            if (command.empty()) {
                complain("'onrestart' needs a command");
            } else if (auto error = checkCommand(command)) {
                complain(*error);
            } else {
                service.onrestart.push_back({command, mOrigin});
            }
        } else {
            complain("unknown option '" + option + "' of service '" + service.name + "'");
        }
    }

    void actionCommand(const std::vector<std::string>& words) {
        if (auto error = checkCommand(words)) {
            complain(*error);
            return;
        }
        mConfig.actions.back().commands.push_back({words, mOrigin});
    }

    const std::string& mFile;
    RcConfig& mConfig;
    const Complain& mComplain;
    Section mSection = Section::None;
    std::string mOrigin;
};

}  // namespace

void parseRc(std::string_view text, const std::string& fileName, RcConfig& config, const Complain& complain) {
    Parser parser(fileName, config, complain);
    std::string logical;
    size_t firstLine = 0;
    size_t lineNo = 0;
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (logical.empty()) {
            firstLine = lineNo;
        }
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty() && line.back() == '\\') {
            logical.append(line.substr(0, line.size() - 1)).push_back(' ');
            if (pos <= text.size()) {
                continue;
            }
        } else {
            logical.append(line);
        }
        std::string error;
        if (!splitWords(logical, words, error)) {
            complain(fileName + ":" + std::to_string(firstLine) + ": " + error + "; line skipped");
        } else if (!words.empty()) {
            parser.line(firstLine, words);
        }
        logical.clear();
    }
}

bool accountId(std::string_view name, unsigned& id) {
    for (const auto& [account, value] : kAccounts) {
        if (account == name) {
            id = value;
            return true;
        }
    }
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), id);
    return ec == std::errc() && end == name.data() + name.size() && !name.empty();
}

bool parseMode(std::string_view text, mode_t& mode) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 8);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 07777) {
        return false;
    }
    mode = static_cast<mode_t>(value);
    return true;
}

}  // namespace init
