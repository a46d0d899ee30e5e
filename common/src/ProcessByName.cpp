#include "common/ProcessByName.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/FileIo.h"

namespace common {

namespace {

// The kernel keeps this many characters of a program's name.
constexpr size_t kCommMax = 15;

bool isCalled(pid_t pid, std::string_view name) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string comm;
    if (readFile(dir + "/comm", comm) != 0) {
        return false;
    }
    while (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
    }
    if (name.size() <= kCommMax && comm == name) {
        return true;
    }
    // A longer name was cut by the kernel; the command line has it whole.
    if (name.size() > kCommMax && name.substr(0, kCommMax) != comm) {
        return false;
    }
    std::string cmdline;
    if (readFile(dir + "/cmdline", cmdline) != 0 || cmdline.empty()) {
        return false;
    }
    std::string_view first(cmdline.c_str());
    const size_t slash = first.rfind('/');
    if (slash != std::string_view::npos) {
        first.remove_prefix(slash + 1);
    }
    return first == name;
}

bool pathContains(pid_t pid, std::string_view part) {
    std::string cmdline;
    if (readFile("/proc/" + std::to_string(pid) + "/cmdline", cmdline) != 0) {
        return false;
    }
    std::string_view path(cmdline.c_str());  // the first zero byte ends the first argument
    path = path.substr(0, path.find_first_of(" \t\n"));
    return !path.empty() && path.find(part) != std::string_view::npos;
}

template <typename Match>
std::vector<pid_t> walkProcesses(bool withSelf, Match match) {
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return pids;
    }
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || (pid == self && !withSelf)) {
            continue;
        }
        if (match(static_cast<pid_t>(pid))) {
            pids.push_back(static_cast<pid_t>(pid));
        }
    }
    ::closedir(proc);
    return pids;
}

}  // namespace

std::vector<pid_t> findProcesses(std::string_view name) {
    if (name.empty()) {
        return {};
    }
    return walkProcesses(false, [name](pid_t pid) { return isCalled(pid, name); });
}

std::vector<pid_t> findProcessesByPathPart(std::string_view part) {
    if (part.empty()) {
        return {};
    }
    return walkProcesses(true, [part](pid_t pid) { return pathContains(pid, part); });
}

int signalProcesses(std::string_view name, int signal) {
    int count = 0;
    for (const pid_t pid : findProcesses(name)) {
        if (::kill(pid, signal) == 0) {
            ++count;
        }
    }
    return count;
}

}  // namespace common
