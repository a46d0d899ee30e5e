#include "ModemLogAgent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <getopt.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <cutils/properties.h>

#include "AgentConfig.h"
#include "DataInterface.h"
#include "MlaLog.h"
#include "PcLogControl.h"
#include "common/ThreadName.h"
#include "common/UeventListener.h"
#include "elog/elog_engine.h"
#include "qv_pex_pub/dev_write.h"
#include "qv_pex_pub/process_lookup.h"
#include "qv_pex_pub/process_notify.h"
#include "qv_pex_pub/pub_status.h"
#include "qv_pex_pub/pub_timer.h"
#include "qv_pex_pub/pub_util.h"
#include "qv_pex_pub/usb_monitor.h"

namespace qv_pex_mla {
namespace {

using namespace qv_pex_pub;

constexpr const char* kTag = "qv-pex-mla";
constexpr uint8_t kPcDevUsb = 1;
constexpr uint8_t kIpTcp = 1;
constexpr size_t kBlock = 8192;
constexpr const char* kManager = "qv-mla-manager";
constexpr const char* kPlainLogPort = "/dev/ttylogdata";
constexpr const char* kPotsModem = "/dev/kxn1";
constexpr const char* kSerialPortNum = "/sys/class/android_usb/f_serial/serial_port_num";
constexpr int kModemOpenTries = 10;
constexpr int kUeventBuffer = 1024;  // a USB state event is short
constexpr int kSocketSendTries = 100;
constexpr useconds_t kPauseUs = 200 * 1000;
// A stop ends the agent within this time even when a channel thread hangs in a write to a PC that no longer
// reads: the release has gone to the modem first thing, and the manager may start the next instance.
constexpr int kExitTimeoutMs = 800;
constexpr auto kCloseWait = std::chrono::milliseconds(200);

struct Agent {
    AgentConfig cfg;
    std::atomic<int> pcFd{-1};
    std::atomic<int> modemFd{-1};
    std::atomic<bool> pcWritten{false};
    // Set by a relay loop that ended. The loops never close the devices: the other loop and the engine's
    // threads may still use them, so main closes them once the loops are joined.
    std::atomic<bool> relayEnded{false};
    std::atomic<bool> stop{false};
    bool testMode = false;
    std::string modemDev;
    bool socketMode = false;
    std::atomic<int> recvSock{-1};
    std::atomic<int> conn{-1};
    sockaddr_in udpPeer{};  // guarded by writeLock
    std::mutex writeLock;   // one writer to the PC at a time: the engine's threads and the loops all write
    common::UeventListener usbListener;
    bool usbListenerOpen = false;  // opened by main before the monitor starts, so that a stop always reaches it
    std::unique_ptr<DataInterface> dataIf;
    sigset_t signals{};
    pthread_t usbThread = 0;
    pthread_t notifyThread = 0;
    pthread_t modemToPcThread = 0;
    pthread_t pcToModemThread = 0;
    pthread_t socketThread = 0;
    long modemReads = 0, pcWrites = 0, pcReads = 0, modemWrites = 0;
};

Agent& agent() {
    static Agent a;
    return a;
}

void closeFd(std::atomic<int>& fd) {
    const int old = fd.exchange(-1);
    if (old > 0) {
        close(old);
    }
}

/// Closes both devices; the PC side under the write lock, so that no writer uses it as it goes.
void closeDevices() {
    Agent& a = agent();
    // A writer stuck on a PC that does not read keeps the lock: the descriptor is closed all the same.
    std::unique_lock guard(a.writeLock, std::defer_lock);
    const auto limit = std::chrono::steady_clock::now() + kCloseWait;
    while (!guard.try_lock() && std::chrono::steady_clock::now() < limit) {
        usleep(10 * 1000);
    }
    if (!guard.owns_lock()) {
        MLA_LOG("a write to the PC did not end in time");
    }
    closeFd(a.pcFd);
    if (guard.owns_lock()) {
        guard.unlock();
    }
    closeFd(a.modemFd);
}

/// A worker that must end the agent: main takes the signal and runs the shutdown.
void askRestartAndStop() {
    kill_process_by_name(kManager, SIGUSR2);
    kill(getpid(), SIGTERM);
}

bool stopping() {
    return agent().stop.load() || pub_util_thread_stop_requested();
}

/// Pauses a worker; SIGUSR1 (a stop) cuts it short.
void pause200() {
    usleep(kPauseUs);
}

// ---- writing to the PC ----

int writeUsb(const uint8_t* data, size_t length) {
    const int fd = agent().pcFd.load();
    if (fd <= 0 || write_to_device(fd, data, length, &agent().stop) != 0) {
        MLA_LOG("write failure error:%d-%s", errno, strerror(errno));
        return -1;
    }
    return 0;
}

int sendToSocket(const uint8_t* data, size_t length) {
    Agent& a = agent();
    const bool tcp = a.cfg.ipType == kIpTcp;
    const int fd = tcp ? a.conn.load() : a.recvSock.load();
    if (fd < 0) {
        MLA_ERROR(PUB_ERR_INVALID_PARAM);
        MLA_LOG("send_to_socket error:%d-%s", errno, strerror(errno));
        return -1;
    }
    size_t sent = 0;
    for (int tries = 0; sent < length; ++tries) {
        if (tries == kSocketSendTries) {
            MLA_LOG("write to socket device failure (timeout) len_tmp:%d, fd:%d.", static_cast<int>(length - sent), fd);
            MLA_LOG("send_to_socket error:%d-%s", errno, strerror(errno));
            return -1;
        }
        const ssize_t n = tcp ? send(fd, data + sent, length - sent, MSG_NOSIGNAL)
                              : sendto(fd, data + sent, length - sent, MSG_NOSIGNAL,
                                       reinterpret_cast<const sockaddr*>(&a.udpPeer), sizeof(a.udpPeer));
        if (n < 0) {
            MLA_LOG("write to socket device failure error:%d-%s. fd:%d.", errno, strerror(errno), fd);
            if (errno != EINTR && errno != EAGAIN) {
                MLA_LOG("send_to_socket error:%d-%s", errno, strerror(errno));
                return -1;
            }
        } else {
            sent += static_cast<size_t>(n);
        }
        if (sent < length) {
            usleep(10 * 1000);
        }
    }
    return 0;
}

// ---- USB mode ----

void* modemToPcLoop(void*) {
    Agent& a = agent();
    pub_util_install_thread_signal();
    MLA_LOG("start to forward data from Modem to PC");
    std::vector<uint8_t> buffer(kBlock + 1);
    while (!stopping()) {
        const int modem = a.modemFd.load();
        if (modem <= 0) {
            break;
        }
        const ssize_t n = read(modem, buffer.data(), kBlock);
        if (++a.modemReads % 100 == 0) {
            MLA_LOG("read %ld times from modem\n", a.modemReads);
        }
        if (n < 0) {
            if (stopping()) {
                break;  // the stop interrupted the read: not a modem failure
            }
            if (errno == EINTR) {
                continue;
            }
            MLA_LOG("read failure(errno=%d),  dev(%s), will restart mla.", errno, a.modemDev.c_str());
            askRestartAndStop();
            pause200();  // the stop follows; until then a failing port must not spin
            continue;
        }
        if (n == 0 || !a.pcWritten.load()) {
            MLA_LOG("WARNING !");
            MLA_LOG("modem => pc, read empty data");
            pause200();
            continue;
        }
        buffer[static_cast<size_t>(n)] = 0;
        if (a.testMode) {
            a.dataIf->onModemBlock(
                std::string_view(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n)));
        }
        int failed;
        if (a.pcFd.load() <= 0) {
            MLA_ERROR(PUB_ERR_FORMAT);
            failed = 1;
        } else {
            std::lock_guard guard(a.writeLock);
            failed = write_to_device(a.pcFd.load(), buffer.data(), static_cast<size_t>(n), &a.stop);
            if (failed != 0) {
                MLA_LOG("sys call: %s() failed! errno = %d", "write", errno);
            }
        }
        if (failed != 0) {
            a.relayEnded = true;
            break;
        }
        if (++a.pcWrites % 50 == 0) {
            MLA_LOG("write %ld times to PC\n", a.pcWrites);
        }
    }
    MLA_LOG("stop to forward data from Modem to PC");
    return nullptr;
}

bool containsText(std::string_view data, std::string_view word) {
    return data.find(word) != std::string_view::npos;
}

void* pcToModemLoop(void*) {
    Agent& a = agent();
    pub_util_install_thread_signal();
    MLA_LOG("start to forward data from PC to Modem");
    std::vector<uint8_t> buffer(kBlock);
    bool quiet = false;
    while (!stopping()) {
        const int pc = a.pcFd.load();
        if (pc <= 0) {
            break;
        }
        const ssize_t n = read(pc, buffer.data(), kBlock);
        if (n < 0) {
            if (stopping()) {
                quiet = true;
                break;
            }
            if (errno == EINTR) {
                continue;
            }
            MLA_LOG("sys call: %s() failed! errno = %d", "read", errno);
            break;
        }
        if (++a.pcReads % 50 == 0) {
            MLA_LOG("read %ld times from PC\n", a.pcReads);
        }
        if (n == 0) {
            MLA_LOG("WARNING !");
            MLA_LOG("pc => modem, read empty data");
            pause200();
            continue;
        }
        if (pc_log_handle(buffer.data(), static_cast<int>(n)) != PUB_ERR_NOT_HANDLED) {
            continue;
        }
        const std::string_view text(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
        if (a.testMode && containsText(text, "AT+CFUN=0")) {
            MLA_LOG("1line= %.*s,is_modemtestmode=%d", static_cast<int>(text.size()), text.data(), 1);
            a.dataIf->down();
        }
        // Marked before the write: a modem that answers at once must find its answer awaited, not dropped.
        a.pcWritten = true;
        const int modem = a.modemFd.load();
        if (modem <= 0 || write_to_device(modem, buffer.data(), static_cast<size_t>(n), &a.stop) != 0) {
            MLA_LOG("sys call: %s() failed! errno = %d", "write", errno);
            break;
        }
        if (++a.modemWrites % 100 == 0) {
            MLA_LOG("write %ld times to modem\n", a.modemWrites);
        }
    }
    if (!quiet) {
        a.relayEnded = true;
    }
    MLA_LOG("stop to forward data from PC to Modem");
    return nullptr;
}

void* usbMonitorLoop(void*) {
    pub_util_install_thread_signal();
    // A listener that could not be had counts as a failed monitor, which ends the agent as a disconnect does.
    const int ret = agent().usbListenerOpen ? monitor_usb_event(&agent().usbListener) : -1;
    MLA_LOG("monitor_usb_event return:[%d]", ret);
    if (ret == 1 || agent().stop.load()) {
        return nullptr;  // stopped by the shutdown
    }
    // The cable is gone: the modem is told to stop sending, then the agent ends (status 0) without a restart.
    elog_release_all_channels();
    kill(getpid(), SIGTERM);
    return nullptr;
}

void* notifyMonitorLoop(void*) {
    common::nameThisThread("handle_monitor_notify_loop");
    pub_util_install_thread_signal();
    const int ret = monitor_process_notify_event(NoticeVariant::Agent, &agent().stop);
    MLA_LOG("monitor_process_notify_event return:[%d]", ret);
    MLA_LOG("treat_notify_event, type:%d.", ret);
    if (ret == RVXD_RESTART && !agent().stop.load()) {
        MLA_LOG("rvxd restart  will restart mla");
        askRestartAndStop();
    }
    return nullptr;
}

// ---- the shutdown and main's waits ----

[[noreturn]] void quit() {
    fflush(stdout);
    _exit(0);
}

void stopThreads(std::initializer_list<pthread_t*> threads) {
    for (pthread_t* t : threads) {
        pub_util_kill_thread(t);
        usleep(10);
    }
}

void mla_stop() {
    Agent& a = agent();
    a.stop = true;
    for (int i = 0; i < ELOG_CHANNEL_COUNT; ++i) {
        mla_close_pc_log(i);
    }
    a.usbListener.stop();
    process_notify_wake();
    stopThreads({&a.usbThread, &a.notifyThread, &a.modemToPcThread, &a.pcToModemThread});
    closeDevices();
    MLA_LOG("mla_start exit.");
}

void mla_socket_stop() {
    Agent& a = agent();
    a.stop = true;
    for (int i = 0; i < ELOG_CHANNEL_COUNT; ++i) {
        mla_close_pc_log(i);
    }
    process_notify_wake();
    // The socket thread may sit in accept or recv: shutting the sockets down wakes it too.
    if (const int s = a.recvSock.load(); s >= 0) {
        shutdown(s, SHUT_RDWR);
    }
    if (const int c = a.conn.load(); c >= 0) {
        shutdown(c, SHUT_RDWR);
    }
    stopThreads({&a.notifyThread, &a.socketThread});
    closeFd(a.recvSock);
    closeFd(a.conn);
    MLA_LOG("mla_socket_stop exit.");
}

[[noreturn]] void shutdownOn(int signo) {
    MLA_LOG("receive signal: %d - %s", signo, pub_util_get_signal_name(signo));
    TimerId exitTimer = kNoTimer;
    createTimer(&exitTimer, [] {
        MLA_LOG("exit timeout. time:%d ms.", kExitTimeoutMs);
        quit();
    });
    setTimer(exitTimer, kExitTimeoutMs, TIMER_MODE_ONCE);
    if (agent().socketMode) {
        mla_socket_stop();
    } else {
        mla_stop();
    }
    MLA_LOG("exit(): FILE: %s, LINE: %d \n", __FILE_NAME__, __LINE__);
    quit();
}

/// Main's only wait: up to `ms` for a signal. SIGUSR2 closes the trace channels and the agent goes on; a stop
/// signal runs the shutdown and ends the process.
void waitSignal(long ms) {
    timespec limit{ms / 1000, (ms % 1000) * 1000000L};
    const int signo = sigtimedwait(&agent().signals, nullptr, &limit);
    if (signo == SIGUSR2) {
        MLA_LOG("receive signal: %d - %s", signo, pub_util_get_signal_name(signo));
        elog_signal_treatment();
    } else if (signo > 0) {
        shutdownOn(signo);
    }
}

// ---- start-up ----

void applyPotsCheck(std::string& modem) {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get("ro.sys.pots.modem", value, "");
    if (value[0] != '1') {
        return;
    }
    char num[2] = {};
    if (FILE* f = fopen(kSerialPortNum, "re")) {
        num[0] = static_cast<char>(fgetc(f));
        fclose(f);
    }
    if (num[0] == EOF) {
        num[0] = 0;
    }
    MLA_LOG("serial_port_num: %s", num);
    const int n = (num[0] >= '0' && num[0] <= '9') ? num[0] - '0' : 0;
    char formed[32];
    if (n > 0) {
        snprintf(formed, sizeof(formed), "/dev/ttylogdata%d", n - 1);
    } else {
        snprintf(formed, sizeof(formed), "%s", kPlainLogPort);
    }
    if (modem == formed) {
        MLA_LOG("ro.sys.pots.modem is on, change \"%s\" to \"%s\"", modem.c_str(), kPotsModem);
        modem = kPotsModem;
    }
}

bool setPcAttributes(int fd) {
    if (const common::SerialStep failed = pub_util_set_pc_line(fd, B921600); failed != common::SerialStep::kNone) {
        MLA_LOG("sys call: %s() failed! errno = %d", common::serialStepCall(failed), errno);
        MLA_LOG("Fail to enable dual-port communication");
        return false;
    }
    return true;
}

bool startThread(pthread_t* handle, void* (*body)(void*), const char* failure) {
    if (pthread_create(handle, nullptr, body, nullptr) != 0) {
        *handle = 0;
        MLA_LOG("%s: %d", failure, errno);
        return false;
    }
    return true;
}

int mla_start(const std::string& pcDev, std::string modemDev, const std::string& atDev) {
    Agent& a = agent();
    a.stop = false;
    if (pcDev.empty() || modemDev.empty() || atDev.empty()) {
        MLA_ERROR(PUB_ERR_INVALID_PARAM);
        return PUB_ERR_INVALID_PARAM;
    }
    applyPotsCheck(modemDev);
    if (modemDev == kPlainLogPort) {
        char value[PROPERTY_VALUE_MAX] = {};
        property_get("persist.sys.modem.autotest", value, "");
        if (value[0] == '1') {
            a.testMode = true;
            MLA_LOG("persist.sys.modem.autotest is on is_modemtestmode=%d", 1);
        }
    }
    if (a.testMode) {
        a.dataIf = std::make_unique<DataInterface>();
    }
    a.modemDev = modemDev;
    MLA_LOG("begin to check if can: %s <-> %s", pcDev.c_str(), modemDev.c_str());
    a.pcWritten = false;
    for (;;) {
        const int fd = open(pcDev.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd > 0) {
            a.pcFd = fd;
            break;
        }
        MLA_LOG("sys call: %s() failed! errno = %d", "open", errno);
        waitSignal(1000);
    }
    bool ok = setPcAttributes(a.pcFd.load());
    if (ok) {
        MLA_LOG("device(%s) to PC is valid", pcDev.c_str());
        MLA_LOG("Successful to enable dual-port communication");
        ok = false;
        for (int i = 0; i < kModemOpenTries; ++i) {
            const int fd = open(modemDev.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (fd > 0) {
                a.modemFd = fd;
                ok = true;
                break;
            }
            MLA_LOG("sys call: %s() failed! errno = %d", "open", errno);
            waitSignal(1000);
        }
    }
    if (ok) {
        MLA_LOG("device(%s) to Modem is valid", modemDev.c_str());
        pc_log_init();
        if (const int err = a.usbListener.open(kUeventBuffer); err != 0) {
            MLA_LOG("call socket error: %d - %s", -err, strerror(-err));
        } else {
            a.usbListenerOpen = true;
        }
        ok = startThread(&a.usbThread, usbMonitorLoop, "pthread_create() g_monitor_usb_thread_id fail") &&
             startThread(&a.notifyThread, notifyMonitorLoop, "pthread_create() handle_monitor_notify_loop fail") &&
             startThread(&a.modemToPcThread, modemToPcLoop, "pthread_create() fail") &&
             startThread(&a.pcToModemThread, pcToModemLoop, "pthread_create() fail");
    }
    if (ok) {
        MLA_LOG("start to forward data between PC and Modem");
        while (!a.relayEnded.load()) {
            waitSignal(1000);
        }
        MLA_LOG("stop to forward data between PC and Modem");
    }
    stopThreads({&a.modemToPcThread, &a.pcToModemThread});
    waitSignal(1000);
    closeDevices();
    mla_stop();
    return 0;
}

// ---- socket mode ----

/// One block (or the end of the stream) from the PC. 0 to go on reading; -100 when the peer closed.
int receiveStep(const uint8_t* data, ssize_t n, int fd) {
    Agent& a = agent();
    if (n > 0) {
        const std::string& dev = a.cfg.devModemBridge;
        const int ret = pc_log_handle_for_socket(data, static_cast<int>(n), a.cfg.pcLogType, dev.c_str(),
                                                 static_cast<int>(dev.size()));
        if (ret != 0) {
            MLA_LOG("pc_log_handle_for_socket return error. index:%d, len:%d ret_val:%d, new_fd:%d.", a.cfg.pcLogType,
                    static_cast<int>(n), ret, fd);
        }
        return ret;
    }
    if (a.cfg.ipType != kIpTcp) {
        MLA_LOG("WARNING !");
        MLA_LOG("receive socket data empty,continue recieve!");
        pause200();
        return 0;
    }
    tcp_info info{};
    socklen_t len = sizeof(info);
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_state == TCP_ESTABLISHED) {
        MLA_LOG("WARNING !");
        MLA_LOG("receive socket data error,continue recieve!");
        pause200();
        return 0;
    }
    MLA_LOG("WARNING !");
    MLA_LOG("socket closed!");
    return PUB_ERR_FORMAT;
}

void closeConnection() {
    Agent& a = agent();
    {
        std::lock_guard guard(a.writeLock);
        closeFd(a.conn);
    }
    if (mla_close_pc_log(a.cfg.pcLogType) != 0) {
        MLA_LOG("mla_close_pc_log return error. index:%d.", a.cfg.pcLogType);
    }
}

void serveTcp(std::vector<uint8_t>& buffer) {
    Agent& a = agent();
    while (!stopping()) {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        const int c = accept4(a.recvSock.load(), reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
        if (c < 0) {
            if (stopping()) {
                break;
            }
            MLA_LOG("can't listen client connect request. error:%d-%s \n", errno, strerror(errno));
            pause200();
            continue;
        }
        char ip[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, ip, sizeof(ip));
        MLA_LOG("connection from %s,port %d,socket %d\n", ip, ntohs(from.sin_port), c);
        a.conn = c;
        while (!stopping()) {
            const ssize_t n = recv(c, buffer.data(), kBlock, 0);
            if (n < 0) {
                if (errno == EINTR && !stopping()) {
                    continue;
                }
                MLA_LOG("recvfrom error:%d-%s \n", errno, strerror(errno));
                break;
            }
            if (receiveStep(buffer.data(), n, c) != 0) {
                break;
            }
        }
        // Whatever ended this connection (the peer closed or reset it, or a block failed), the next PC must
        // find the agent listening and the channel closed.
        closeConnection();
    }
}

void serveUdp(std::vector<uint8_t>& buffer) {
    Agent& a = agent();
    while (!stopping()) {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        const ssize_t n =
            recvfrom(a.recvSock.load(), buffer.data(), kBlock, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            if (stopping()) {
                break;
            }
            if (errno != EINTR) {
                MLA_LOG("recvfrom error:%d-%s \n", errno, strerror(errno));
                pause200();
            }
            continue;
        }
        {
            std::lock_guard guard(a.writeLock);
            a.udpPeer = from;  // replies go to the last sender
        }
        receiveStep(buffer.data(), n, a.recvSock.load());
    }
}

void* socketLoop(void*) {
    pub_util_install_thread_signal();
    MLA_LOG("start to forward data from PC to Modem through socket.");
    std::vector<uint8_t> buffer(kBlock);
    if (agent().cfg.ipType == kIpTcp) {
        serveTcp(buffer);
    } else {
        serveUdp(buffer);
    }
    MLA_LOG("stop to forward data from PC to Modem through socket.");
    return nullptr;
}

int mla_create_socket() {
    Agent& a = agent();
    const bool tcp = a.cfg.ipType == kIpTcp;
    const int s = socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (s < 0) {
        MLA_LOG("create receive socket error:%d-%s \n", errno, strerror(errno));
        return PUB_ERR_SYSCALL;
    }
    const int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<uint16_t>(a.cfg.ipPort));
    int ret = 0;
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
        MLA_LOG("setsockopt for receive socket error:%d-%s \n", errno, strerror(errno));
        ret = PUB_ERR_SYSCALL;
    } else if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        MLA_LOG("bind for receive socket error:%d-%s \n", errno, strerror(errno));
        ret = PUB_ERR_SYSCALL;
    } else if (tcp && listen(s, 5) != 0) {
        MLA_LOG("listen for receive socket error:%d-%s.", errno, strerror(errno));
        ret = PUB_ERR_SYSCALL;
    }
    if (ret != 0) {
        close(s);
        MLA_LOG("mla_create_socket return failure: %d", ret);
        return ret;
    }
    {
        std::lock_guard guard(a.writeLock);
        a.udpPeer.sin_family = AF_INET;
        a.udpPeer.sin_addr.s_addr = a.cfg.convertedAddr;
        a.udpPeer.sin_port = htons(static_cast<uint16_t>(a.cfg.ipPort));
    }
    a.recvSock = s;
    MLA_LOG("mla_create_socket success");
    return 0;
}

int mla_socket_start() {
    Agent& a = agent();
    a.stop = false;
    a.socketMode = true;
    pc_log_init();
    if (mla_create_socket() != 0) {
        mla_socket_stop();
        return 0;
    }
    startThread(&a.notifyThread, notifyMonitorLoop, "pthread_create() handle_monitor_notify_loop fail");
    if (startThread(&a.socketThread, socketLoop, "pthread_create() fail")) {
        MLA_LOG("start to forward data between PC and Modem");
        while (a.recvSock.load() >= 0) {
            waitSignal(1000);
        }
        MLA_LOG("stop to forward data between PC and Modem");
    }
    mla_socket_stop();
    return 0;
}

}  // namespace

int mla_write_to_pc(const uint8_t* data, int length) {
    if (data == nullptr || length <= 0) {
        MLA_ERROR(PUB_ERR_INVALID_PARAM);
        return 0;
    }
    Agent& a = agent();
    std::lock_guard guard(a.writeLock);
    return a.socketMode ? sendToSocket(data, static_cast<size_t>(length)) : writeUsb(data, static_cast<size_t>(length));
}

int mlaMain(int argc, char** argv) {
    Agent& a = agent();
    MLA_LOG("qv-pex-mla start");
    MLA_LOG("PID of qv-pex-mla: %d. argv2:%s.", getpid(), argc > 2 ? argv[2] : "");
    // The stop signals and SIGUSR2 only wake main (sigtimedwait); every thread started from here on, the
    // engine's too, keeps them blocked. A PC or peer that goes away must not end the agent through SIGPIPE.
    sigemptyset(&a.signals);
    for (int s : {SIGINT, SIGTERM, SIGQUIT, SIGUSR2}) {
        sigaddset(&a.signals, s);
    }
    pthread_sigmask(SIG_BLOCK, &a.signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (parseAgentOptions(argc, argv, a.cfg, kTag) == ParseResult::Usage) {
        quit();
    }
    logAgentConfig(a.cfg, kTag);
    if (checkAgentConfig(a.cfg, kTag, "mla_config_st") != 0) {
        return 0;
    }
    pub_util_raise_process_priority();
    const AgentConfig& c = a.cfg;
    const int ret = c.pcDevKind == kPcDevUsb ? mla_start(c.devPc, c.devModem, c.devAt) : mla_socket_start();
    if (ret == 0) {
        MLA_LOG("mla exit.");
    }
    quit();
}

}  // namespace qv_pex_mla
