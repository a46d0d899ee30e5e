// The monitor thread of a station control and the supplicant's configuration file.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "WpaContext.h"
#include "common/FileIo.h"
#include "common/Program.h"
#include "cutils/properties.h"
#include "hal/network/NetInterface.h"
#include "runtime/Log.h"

namespace zor {
namespace {

constexpr int kInterfacePollMs = 500;
constexpr int kSocketPollMs = 500;
constexpr int kSupplicantStopPollMs = 500;
constexpr int kSupplicantStopPolls = 20;
constexpr int kDhcpStopPollMs = 200;
constexpr int kDhcpStopPolls = 10;
constexpr mode_t kConfigMode = 0660;

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

std::string serviceState(const std::string& service) {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(("init.svc." + service).c_str(), value, "");
    return value;
}

void control(const char* verb, const std::string& service) {
    if (property_set(verb, service.c_str()) != 0) {
        LOGW("%s %s failed\n", verb, service.c_str());
    }
}

/// Stops a running service and waits until init reports it stopped. False when it never does.
bool stopService(wpa_ctx_t* ctx, const std::string& service, int pollMs, int polls) {
    if (serviceState(service) != "running") {
        return true;
    }
    control("ctl.stop", service);
    for (int i = 0; i < polls; ++i) {
        if (!wpa_pause(ctx, pollMs)) {
            return false;
        }
        if (serviceState(service) == "stopped") {
            return true;
        }
    }
    return false;
}

/// Waits until `path` exists. False when the control stops first.
bool waitForPath(wpa_ctx_t* ctx, const std::string& path) {
    while (!exists(path)) {
        if (!wpa_pause(ctx, kSocketPollMs)) {
            return false;
        }
    }
    return true;
}

/// Waits until the socket file `path` is gone or is another file: a supplicant that was killed leaves its
/// socket behind, and the one that init starts in its place replaces it. False when the control stops first.
bool waitUntilGone(wpa_ctx_t* ctx, const std::string& path) {
    struct stat first {};
    if (stat(path.c_str(), &first) != 0) {
        return true;
    }
    for (;;) {
        if (!wpa_pause(ctx, kSocketPollMs)) {
            return false;
        }
        struct stat now {};
        if (stat(path.c_str(), &now) != 0 || now.st_ino != first.st_ino || now.st_dev != first.st_dev) {
            return true;
        }
    }
}

bool prepareConfig(const wpa_ctx_t* ctx) {
    const char* file = ctx->config_file.c_str();
    const bool missing = !exists(ctx->config_file);
    if (missing) {
        LOGD("%s not exist\n", file);
    }
    if (missing || check_conf_file(file) != 0) {
        if (!missing) {
            LOGD("Empty config file");
        }
        std::string content;
        if (common::readFile(ctx->sys_config_file, content) != 0 ||
            common::replaceFile(ctx->config_file, content, kConfigMode) != 0) {
            LOGW("copy %s failed\n", ctx->sys_config_file.c_str());
        }
    } else {
        update_conf_file(file);
    }
    if (chmod(file, kConfigMode) != 0) {
        LOGW("unable to change priority for %s\n", file);
        return false;
    }
    return true;
}

/// One round: the supplicant is brought up and served until its control socket disappears. False when the
/// monitor must end.
bool serveOnce(wpa_ctx_t* ctx) {
    while (get_net_interface_name(ctx->dev_name.c_str()) != 0) {
        if (!wpa_pause(ctx, kInterfacePollMs)) {
            return false;
        }
    }
    if (!prepareConfig(ctx)) {
        return false;
    }
    const auto dir = get_ctrl_interface(ctx->config_file.c_str());
    if (!dir) {
        LOGW("get inerface failure\n");
        return false;
    }
    {
        const std::lock_guard lock(ctx->mu);
        ctx->ctrl_interface = *dir;
    }
    rm_dir_file(dir->c_str());

    if (!stopService(ctx, ctx->supplicant_service, kSupplicantStopPollMs, kSupplicantStopPolls)) {
        LOGE("Can't stop wpa_supplicant for %s\n", ctx->dev_name.c_str());
        return false;
    }
    LOGD("wpa service %s\n", ctx->supplicant_service.c_str());
    control("ctl.start", ctx->supplicant_service);
    LOGD("run wpa_supplicant success\n");
    if (!wpa_pause(ctx, 2000)) {
        return false;
    }
    if (ctx->is_wlan0) {
        // A first scan, so that results are there by the time anyone asks.
        const std::vector<std::string> argv{"wpa_cli", "-p", *dir, "-i", "wlan0", "scan"};
        LOGD("CMD %s", common::commandLine(argv).c_str());
        common::SpawnOptions quiet;
        quiet.stdoutPath = "/dev/null";
        quiet.stderrToStdout = true;
        quiet.stdinNull = true;
        if (common::startDetached(argv, quiet) != 0) {
            LOGW("wpa_cli could not be started\n");
        }
        if (!wpa_pause(ctx, 1000)) {
            return false;
        }
    }

    const std::string socket = *dir + ctx->dev_name;
    if (!waitForPath(ctx, socket)) {
        return false;
    }
    LOGD("dev name %s\n", socket.c_str());
    if (wpa_connect_supplicant(ctx) != 0) {
        LOGE("can't find %s wpa supplicant\n", ctx->dev_name.c_str());
        return false;
    }
    if (!stopService(ctx, ctx->dhcp_service, kDhcpStopPollMs, kDhcpStopPolls)) {
        LOGE("Can't stop dhcp for %s\n", ctx->dev_name.c_str());
        return false;
    }
    control("ctl.start", ctx->dhcp_service);
    LOGD("%s ready\n", ctx->dev_name.c_str());
    ctx->loop_stop = false;
    ctx->task = std::thread(wpa_event_loop, ctx);

    const bool stillRunning = waitUntilGone(ctx, socket);
    if (stillRunning) {
        LOGD("%s control socket gone\n", ctx->dev_name.c_str());
        if (!ctx->is_wlan0) {
            control("ctl.stop", ctx->dhcp_service);
        }
        control("ctl.stop", ctx->supplicant_service);
    }
    return stillRunning;
}

}  // namespace

void wpa_wlan_monitor(wpa_ctx_t* ctx) {
    for (bool again = true; again;) {
        again = serveOnce(ctx);
        ctx->loop_stop = true;
        if (ctx->task.joinable()) {
            ctx->task.join();
        }
        const std::lock_guard lock(ctx->mu);
        wpa_close_connections(ctx);
        release_wtimer(ctx->timer);  // no event loop runs now that could use it
        ctx->timer = nullptr;
    }
}

int update_conf_file(const char* file) {
    std::string content;
    struct stat st {};
    if (file == nullptr || common::readFile(file, content) != 0 || stat(file, &st) != 0) {
        return -1;
    }
    std::string out;
    std::string block;
    bool inBlock = false;
    bool disabled = false;
    std::string_view rest = content;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        std::string_view bare = line;
        while (!bare.empty() && (bare.front() == ' ' || bare.front() == '\t')) {
            bare.remove_prefix(1);
        }
        while (!bare.empty() && (bare.back() == ' ' || bare.back() == '\t' || bare.back() == '\r')) {
            bare.remove_suffix(1);
        }
        if (!inBlock && line.find("network={") != std::string_view::npos) {
            inBlock = true;
            disabled = false;
            block.clear();
        }
        if (inBlock) {
            block.append(line).push_back('\n');
            disabled = disabled || bare == "disabled=1";
            if (bare == "}") {
                inBlock = false;
                if (!disabled) {
                    out.append("\n").append(block);
                }
            }
        } else if (!bare.empty()) {
            out.append(line).push_back('\n');
        }
    }
    if (inBlock && !disabled) {
        out.append("\n").append(block);  // an unclosed block is kept as it stands rather than lost
    }
    if (common::replaceFile(file, out, st.st_mode & 07777) != 0) {
        LOGW("Can't create new config file");
        return -1;
    }
    if (chown(file, st.st_uid, st.st_gid) != 0) {
        LOGW("Can't keep the owner of %s\n", file);
    }
    return 0;
}

int check_conf_file(const char* file) {
    std::string content;
    if (file == nullptr || common::readFile(file, content) != 0) {
        return -1;
    }
    std::string_view rest = content;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        if (rest.substr(0, end).starts_with("ctrl_interface")) {
            return 0;
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return -1;
}

std::optional<std::string> get_ctrl_interface(const char* file) {
    std::string content;
    if (file == nullptr || common::readFile(file, content) != 0) {
        return std::nullopt;
    }
    constexpr std::string_view kKey = "ctrl_interface=";
    std::string_view rest = content;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.starts_with(kKey)) {
            line.remove_prefix(kKey.size());
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            std::string dir(line);
            dir.push_back('/');
            LOGD("ctrl_interface %s\n", dir.c_str());
            return dir;
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return std::nullopt;
}

int rm_dir_file(const char* dir) {
    DIR* d = dir != nullptr ? opendir(dir) : nullptr;
    if (d == nullptr) {
        LOGE("open dir %s failure\n", dir != nullptr ? dir : "(null)");
        return -1;
    }
    while (const dirent* entry = readdir(d)) {
        if (entry->d_type == DT_SOCK) {
            const std::string path = std::string(dir) + "/" + entry->d_name;
            const int ret = unlink(path.c_str());
            LOGD("remove %s, type %d, ret %d\n", path.c_str(), entry->d_type, ret);
        }
    }
    closedir(d);
    return 0;
}

int get_net_interface_name(const char* name) {
    constexpr int kEntries = 128;
    ifr_name_t names[kEntries] = {};
    int count = 0;
    if (name == nullptr || get_if_dev_name(names, sizeof(names), &count) != 0) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (names[i].used && strncmp(names[i].dev_name, name, sizeof(names[i].dev_name)) == 0) {
            return 0;
        }
    }
    return -1;
}

}  // namespace zor
