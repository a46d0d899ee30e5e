#include "qv_pex_pub/process_lookup.h"

#include <csignal>
#include <cstring>

#include "common/ProcessByName.h"
#include "pub_log.h"

int find_pid_by_name(const char* name, pid_t* pids, int n) {
    if (name == nullptr || name[0] == '\0' || pids == nullptr || n < 2) {
        PUB_LOG("find_pid_by_name invalid parameter.");
        return -1;
    }
    int count = 0;
    for (const pid_t pid : common::findProcesses(name)) {
        if (count == n - 1) {
            break;
        }
        pids[count++] = pid;
    }
    pids[count] = 0;
    return 0;
}

int kill_process_by_name(const char* name, int signo) {
    if (name == nullptr || name[0] == '\0') {
        PUB_LOG("find_pid_by_name invalid parameter.");
        return -1;
    }
    pid_t pids[128];
    if (find_pid_by_name(name, pids, 128) != 0) {
        PUB_LOG("cal find_pid_by_name, return error.");
        return -1;
    }
    for (int i = 0; pids[i] != 0; ++i) {
        PUB_LOG("process(%s) pid is: %d, i:%d.", name, pids[i], i);
        if (::kill(pids[i], signo) != 0) {
            PUB_LOG("send signal error:%d-%s. pid:%d, signo:%u.", errno, strerror(errno), pids[i],
                    static_cast<unsigned>(signo));
            return -1;
        }
        PUB_LOG("send signal OK. pid:%d, signo:%u.", pids[i], static_cast<unsigned>(signo));
    }
    return 0;
}

int isProgramRunning(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        PUB_LOG("isProgramRunning invalid parameter.");
        return -1;
    }
    pid_t pids[2];
    if (find_pid_by_name(name, pids, 2) != 0) {
        PUB_LOG("cal find_pid_by_name, return error.");
        return -1;
    }
    if (pids[0] > 0) {
        PUB_LOG("process(%s) pid is: %d, i:%d.", name, pids[0], 0);
        return 0;
    }
    return -2;
}
