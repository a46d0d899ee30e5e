#include "LogClient.h"

#include <arpa/inet.h>
#include <cutils/properties.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "LmcLog.h"
#include "qv_pex_pub/pub_util.h"
#include "qvradio/radioctrl.h"

// The re-open lines carry the agent's tag, which the PC tools' log filters look for.
#define MLA_TAG_LOG(...) __android_log_print(ANDROID_LOG_DEBUG, "qv-pex-mla", __VA_ARGS__)

namespace qv_pex_lmc {
namespace {

constexpr size_t kBlock = 8192;
constexpr size_t kAssemblyMax = 1024;
constexpr const char* kUartGpio = "/sys/devices/a0590000.qv7300_led_gpio/qv7300_gpio_state";
constexpr const char* kUart = "/dev/ttyS0";
constexpr int kThermalLimit = 126;

bool hasCr(std::string_view s) {
    return s.find('\r') != std::string_view::npos;
}

/// True when the far end of the terminal `fd` went away: its reads give 0 bytes from then on.
bool hungUp(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
}

int openDevice(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

int openRetrying(const std::string& path, LogClient& client, int tries) {
    for (int i = 0; tries <= 0 || i < tries; ++i) {
        const int fd = openDevice(path);
        if (fd > 0) {
            return fd;
        }
        LMC_LOG("sys call: %s() failed! errno = %d", "open", errno);
        if (!client.waitOrSignal(1000)) {
            return -1;
        }
    }
    return -1;
}

}  // namespace

void setRemoteAddresses(ClientConfig& config) {
    const bool first = config.deviceType == 0;
    config.localAddr = first ? "192.168.101.1" : "192.168.101.2";
    config.peerAddr = first ? "192.168.101.2" : "192.168.101.1";
    config.localPort = config.peerPort = 4000;
}

LogClient::LogClient(ClientConfig config, const sigset_t& signals)
    : mConfig(std::move(config)),
      mSignals(signals),
      mCommands(ClientLink{
          [this](std::string_view reply) { writePc(reply); },
          [this](std::span<const char> data) { return sendRemote(data); },
          [this](std::span<const char> request, int type, std::string& reply) { return sendOta(request, type, reply); },
          [this] { return power_off(mWake.get()); },
          [this](int ms) { return pause(ms); },
      }),
      mWake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

LogClient::~LogClient() {
    stop();
}

bool waitOrSignal(const sigset_t& signals, int ms) {
    const timespec wait{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    siginfo_t info{};
    const int signo = sigtimedwait(&signals, &info, &wait);
    if (signo <= 0) {
        return true;
    }
    LMC_LOG("receive signal: %d - %s", signo, pub_util_get_signal_name(signo));
    LMC_LOG("receive signal: %d", signo);
    return false;
}

bool LogClient::waitOrSignal(int ms) {
    return qv_pex_lmc::waitOrSignal(mSignals, ms);
}

int LogClient::waitFor(int fd, bool out, int limitMs) {
    pollfd p[2] = {{fd, static_cast<short>(out ? POLLOUT : POLLIN), 0}, {mWake.get(), POLLIN, 0}};
    for (;;) {
        const int n = poll(p, 2, limitMs);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (n < 0) {
            return -1;
        }
        if (p[1].revents != 0 || mStopping) {
            return 0;
        }
        return 1;
    }
}

bool LogClient::pause(int ms) {
    pollfd p{mWake.get(), POLLIN, 0};
    poll(&p, 1, ms);
    return !mStopping;
}

int LogClient::writePc(std::string_view data) {
    if (data.empty()) {
        LMC_LOG("FILE-%s, LINE-%d, FUNC-%s(), error_code=%d, errno=%d", __FILE__, __LINE__, __func__, -101, 0);
        return 0;
    }
    LMC_LOG("lmc_write_to_pc. buf-len:%d.\n", static_cast<int>(data.size()));
    std::lock_guard lock(mPcWrite);
    const int fd = mPcFd;
    if (fd <= 0) {
        return 0;
    }
    const int rc = writeWhole(fd, data);
    LMC_LOG("lmc_write_to_pc:%d", rc == 0 ? static_cast<int>(data.size()) : rc);
    if (rc != 0) {
        LMC_LOG("write failure error:%d-%s", -rc, strerror(-rc));
        return -1;
    }
    return 0;
}

int LogClient::writeWhole(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            const int ready = waitFor(fd, true);
            if (ready <= 0) {
                return ready == 0 ? -ECANCELED : -errno;
            }
        } else if (n == 0 || errno != EINTR) {
            return n == 0 ? -EIO : -errno;
        }
    }
    return 0;
}

int LogClient::run() {
    const auto& a = mConfig.agent;
    if (a.devPc.empty() || a.devModem.empty() || a.devAt.empty()) {
        return -101;
    }
    startRemote();

    mPcPath = a.devPc;
    mModemPath = a.devModem;
    char pots[PROPERTY_VALUE_MAX] = {};
    property_get("ro.sys.pots.modem", pots, "");
    if (pots[0] == '1') {
        common::UniqueFd f(::open("/sys/class/android_usb/f_serial/serial_port_num", O_RDONLY | O_CLOEXEC));
        char c = '0';
        if (f && ::read(f.get(), &c, 1) == 1) {
            LMC_LOG("serial_port_num: %c", c);
        }
        const int ports = c >= '0' && c <= '9' ? c - '0' : 0;
        const std::string formed = ports > 0 ? "/dev/ttylogdata" + std::to_string(ports - 1) : "/dev/ttylogdata";
        if (mModemPath == formed) {
            LMC_LOG("ro.sys.pots.modem is on, change \"%s\" to \"%s\"", mModemPath.c_str(), "/dev/kxn1");
            mModemPath = "/dev/kxn1";
        }
    }
    if (common::UniqueFd gpio(::open(kUartGpio, O_RDONLY | O_CLOEXEC)); !gpio) {
        LMC_LOG("open(\"%s\") fail: %d - %s", kUartGpio, errno, strerror(errno));
    } else if (char c = 0; ::read(gpio.get(), &c, 1) != 1) {
        LMC_LOG("read fail: %d - %s", errno, strerror(errno));
    } else if (c == '1') {
        LMC_LOG("at cmd channel convert to uart");
        mPcPath = kUart;
        LMC_LOG("dev_pc_ptr=%s", mPcPath.c_str());
    } else {
        LMC_LOG("at cmd channel used by vcom, do nothing");
    }

    LMC_LOG("begin to check if can: %s <-> %s", mPcPath.c_str(), mModemPath.c_str());
    mPcWritten = false;
    const int pc = openRetrying(mPcPath, *this, 0);
    if (pc < 0) {
        stop();
        return 0;
    }
    mPcFd = pc;
    // The PC's line is set as the modem log agent sets its own: raw at 921600 bit/s, no flow control.
    if (const common::SerialStep failed = pub_util_set_pc_line(pc, B921600); failed != common::SerialStep::kNone) {
        LMC_LOG("sys call: %s() failed! errno = %d", common::serialStepCall(failed), errno);
        LMC_LOG("Fail to enable dual-port communication");
        stop();
        return 0;
    }
    LMC_LOG("device(%s) to PC is valid", mPcPath.c_str());
    const int modem = openRetrying(mModemPath, *this, 10);
    if (modem < 0) {
        stop();
        return 0;
    }
    mModemFd = modem;
    LMC_LOG("device(%s) to Modem is valid", mModemPath.c_str());

    mModemThread = std::thread([this] { modemToPc(); });
    mPcThread = std::thread([this] { pcToModem(); });
    // Opened here, before the monitor thread exists, so that a stop never meets a half-opened listener.
    if (const int err = mListener.open(1024); err != 0) {
        LMC_LOG("pthread_create() g_monitor_usb_thread_id fail: %d", err);
    } else {
        LMC_LOG("fxt_handle_monitor_usb_loop listening");
        mMonitorThread = std::thread([this] { thermalMonitor(); });
    }
    LMC_LOG("start to forward data between PC and Modem");
    while (!mRelayEnded && waitOrSignal(1000)) {
    }
    LMC_LOG("stop to forward data between PC and Modem");
    stop();
    return 0;
}

void LogClient::stop() {
    if (mStopping.exchange(true)) {
        return;
    }
    const uint64_t one = 1;
    if (::write(mWake.get(), &one, sizeof one) < 0) {
        LMC_ERR(-1);
    }
    mListener.stop();
    closeRemote();
    for (std::thread* t : {&mModemThread, &mMonitorThread, &mPcThread, &mRemoteThread}) {
        if (t->joinable()) {
            t->join();
        }
    }
    for (std::atomic<int>* fd : {&mPcFd, &mModemFd}) {
        if (const int old = fd->exchange(-1); old > 0) {
            ::close(old);
        }
    }
    LMC_LOG("lmc_start exit.");
}

void LogClient::modemToPc() {
    LMC_LOG("start to forward data from Modem to PC");
    std::vector<char> buffer(kBlock + 1);
    long reads = 0, writes = 0;
    while (!mStopping) {
        const int ready = waitFor(mModemFd);
        if (ready <= 0) {
            break;
        }
        const ssize_t n = ::read(mModemFd, buffer.data(), kBlock);
        if (++reads % 100 == 0) {
            LMC_LOG("read %ld times from modem\n", reads);
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // A restart of rvxd hangs its port up: the reads give 0 bytes, never an error, until the new port is
        // opened. That is the failure that the re-open is for.
        const int err = n < 0 ? errno : n == 0 && hungUp(mModemFd) ? EIO : 0;
        if (err != 0) {
            LMC_LOG("read failure(errno=%d), will reopen dev(%s).", err, mModemPath.c_str());
            if (reopenModem(err) != 0) {
                break;
            }
            continue;
        }
        if (n == 0 || !mPcWritten) {
            // Until the PC tool spoke, the modem's output has nobody to go to.
            LMC_LOG("WARNING !");
            LMC_LOG("modem => pc, read empty data");
            if (!pause(200)) {
                break;
            }
            continue;
        }
        if (writePc({buffer.data(), static_cast<size_t>(n)}) != 0 || mPcFd <= 0) {
            break;
        }
        if (++writes % 50 == 0) {
            LMC_LOG("write %ld times to PC\n", writes);
        }
    }
    LMC_LOG("stop to forward data from Modem to PC");
    mRelayEnded = true;
}

int LogClient::reopenModem(int err) {
    MLA_TAG_LOG("will reopen dev(%s), fd_dev(%d). EIO:%d", mModemPath.c_str(), mModemFd.load(), EIO);
    mReopening = true;
    long result = 138;
    if (err == EIO) {
        result = 143;
        for (int i = 0; i < 5 && pause(3000); ++i) {
            const int fd = openDevice(mModemPath);
            if (fd > 0) {
                const int old = mModemFd.exchange(fd);
                if (old > 0) {
                    ::close(old);
                }
                MLA_TAG_LOG("reopen dev(%s) ok. dev_id(%d) loop_id(%d)", mModemPath.c_str(), fd, i);
                tcflush(fd, TCIOFLUSH);
                result = 0;
                break;
            }
        }
        if (result != 0) {
            MLA_TAG_LOG("reopen dev(%s) failure. timeout(%d seconds)", mModemPath.c_str(), 15);
        }
    } else {
        MLA_TAG_LOG("other error(errno=%d): do not reopen the dev(%s))", err, mModemPath.c_str());
    }
    MLA_TAG_LOG("reopen exit. return:%lu", static_cast<unsigned long>(result));
    mReopening = false;
    return static_cast<int>(result);
}

void LogClient::pcToModem() {
    LMC_LOG("start to forward data from PC to Modem");
    std::vector<char> buffer(kBlock);
    long reads = 0;
    while (!mStopping) {
        if (waitFor(mPcFd) <= 0) {
            break;
        }
        const ssize_t n = ::read(mPcFd, buffer.data(), kBlock);
        if (++reads % 50 == 0) {
            LMC_LOG("read %ld times from PC\n", reads);
        }
        if (n == 0) {
            LMC_LOG("WARNING !");
            LMC_LOG("pc => modem, read empty data");
            if (!pause(200)) {
                break;
            }
            continue;
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            LMC_LOG("sys call: %s() failed! errno = %d", "read", errno);
            break;
        }
        LMC_LOG("receive %ld bytes from PC\n", static_cast<long>(n));
        if (mReopening && mModemFd > 0) {
            mPcWritten = true;
            continue;
        }
        LMC_LOG("receive %ld bytes from PC...\n", static_cast<long>(n));
        assemble({buffer.data(), static_cast<size_t>(n)});
        if (mRelayEnded) {
            break;
        }
    }
    LMC_LOG("stop to forward data from PC to Modem");
    mRelayEnded = true;
}

void LogClient::assemble(std::string_view block) {
    // A PC tool may send a command in pieces: "A", then the rest, then the CR.
    while (!block.empty()) {
        if (!mAssembling) {
            const bool at =
                block.size() >= 2 && (block[0] == 'A' || block[0] == 'a') && (block[1] == 'T' || block[1] == 't');
            if ((block.size() == 1 && (block[0] == 'A' || block[0] == 'a')) || (at && !hasCr(block))) {
                mAssembling = true;
                mAssembly.clear();
            } else {
                dispatch(block);
                return;
            }
        }
        const bool onlyA = mAssembly.size() == 1;
        const size_t room = kAssemblyMax - mAssembly.size();
        const std::string_view part = block.substr(0, room);
        block.remove_prefix(part.size());
        mAssembly.append(part);
        const bool complete = onlyA && !(part[0] == 'T' || part[0] == 't') ? true : hasCr(part);
        if (complete || mAssembly.size() >= kAssemblyMax) {
            mAssembling = false;
            const std::string line = std::move(mAssembly);
            mAssembly.clear();
            dispatch(line);
        }
    }
}

void LogClient::dispatch(std::string_view line) {
    if (mCommands.dispatch(line) == 0) {
        LMC_LOG("lmc proces cmd:%.*s\n", static_cast<int>(line.size()), line.data());
        mPcWritten = true;
        return;
    }
    static long writes = 0;
    const int fd = mModemFd;
    if (fd <= 0) {
        LMC_LOG("invalid fd");
    } else if (writeWhole(fd, line) != 0) {
        LMC_ERR(-1);
    } else {
        if (++writes % 100 == 0) {
            LMC_LOG("write %ld times to modem\n", writes);
        }
        mPcWritten = true;
        return;
    }
    if (!(mReopening && mModemFd > 0)) {
        mRelayEnded = true;
    }
    mPcWritten = true;
}

void LogClient::thermalMonitor() {
    char event[2048];
    for (;;) {
        const ssize_t n = mListener.receive(std::span<char>(event, sizeof event));
        if (n == 0) {
            return;
        }
        if (n < 0) {
            if (!pause(100)) {
                return;
            }
            continue;
        }
        for (size_t i = 0; i < static_cast<size_t>(n);) {
            const std::string_view text(event + i, strnlen(event + i, static_cast<size_t>(n) - i));
            i += text.size() + 1;
            const std::string copy(text);
            LMC_LOG("fxt_handle_monitor_usb_loop uevent:[%s] nLen:%d", copy.c_str(), static_cast<int>(n));
            const size_t at = text.find("THERMAL=");
            if (at == std::string_view::npos) {
                continue;
            }
            const int value = atoi(copy.c_str() + at + 8);
            LMC_LOG("THERMAL:%d", value);
            if (value >= kThermalLimit) {
                const std::string report = "^THERMAL:" + std::to_string(value);
                LMC_LOG("THERMAL:%s", report.c_str());
                writePc(report);
            }
            break;
        }
    }
}

}  // namespace qv_pex_lmc
