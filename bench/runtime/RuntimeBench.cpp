// Speed of the runtime's hot paths, inside one board:
//
//   CBufferStream/280   a producer thread streams 280-byte frames (a full MAVLink 2 frame) through an 8 KiB ring
//                       to the ring's own consumer thread; bytes per second
//   LogLine/enabled     one log line through the log manager into its ring
//   LogLine/filtered    one log line below the current level
//   AtQuery             a typed query answered by a modem on a raw pty, written and parsed
//   IdleReadersCpu      CPU time per second of an AT channel, a serial and a UDP reader with nothing to read

#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "runtime/CBuffer.h"
#include "runtime/HwAt.h"
#include "runtime/RecordBuffer.h"
#include "runtime/Uart.h"
#include "runtime/Udp.h"

namespace {

class Drain : public runtime::CBufferObserver {
public:
    void onNotify(runtime::CBuffer* buffer) override {
        const char* region = nullptr;
        unsigned size = 0;
        while (buffer->getReadBuffer(&region, &size) == 0) {
            buffer->readBufferDone(region, size);
            mReceived.fetch_add(size, std::memory_order_release);
        }
    }
    std::atomic<uint64_t> mReceived{0};
};

void CBufferStream(benchmark::State& state) {
    const unsigned frame = static_cast<unsigned>(state.range(0));
    Drain drain;
    runtime::CBuffer buffer(runtime::CBuffer::DEFAULT_CBUFFER_SIZE, runtime::CBuffer::DEFAULT_NOTIFY_THRESHOLD, &drain);
    buffer.init();
    char bytes[1024] = {};
    uint64_t sent = 0;
    for (auto _ : state) {
        while (buffer.writeBuffer(bytes, frame) != 0) {
            std::this_thread::yield();
        }
        sent += frame;
    }
    while (drain.mReceived.load(std::memory_order_acquire) < sent) {
        std::this_thread::yield();  // every frame reaches the threshold, so the last ones are signalled
    }
    state.SetBytesProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(CBufferStream)->Arg(280)->UseRealTime();

void LogLine(benchmark::State& state) {
    runtime::LogManager* manager = runtime::LogManager::initialize(runtime::RecordFileOptions{"/tmp/bench.log"});
    if (manager == nullptr) {
        state.SkipWithError("no log manager");
        return;
    }
    manager->setLevel(state.range(0) != 0 ? LOG_LEVEL_INF : LOG_LEVEL_WAR);
    int n = 0;
    for (auto _ : state) {
        LOGI("Received data (%d):%p on link %s", ++n, static_cast<void*>(&n), "udp");
    }
    runtime::LogManager::deinitialize();
}
BENCHMARK(LogLine)->ArgName("enabled")->Arg(1)->Arg(0);

/// A modem that answers every line with one TDD configuration reply.
class Modem {
public:
    Modem() {
        int slave = -1;
        openpty(&mMaster, &slave, nullptr, nullptr, nullptr);
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        mPath = ttyname(slave);
        mSlave = slave;
        pipe(mStop);
        mThread = std::thread([this] {
            char chunk[256];
            pollfd fds[2] = {{mMaster, POLLIN, 0}, {mStop[0], POLLIN, 0}};
            while (poll(fds, 2, -1) > 0 && fds[1].revents == 0) {
                const ssize_t n = read(mMaster, chunk, sizeof(chunk));
                for (ssize_t i = 0; i < n; ++i) {
                    if (chunk[i] == '\n') {
                        static constexpr char kReply[] = "\r\n^DSTC: 1\r\n\r\nOK\r\n";
                        [[maybe_unused]] ssize_t w = write(mMaster, kReply, sizeof(kReply) - 1);
                    }
                }
            }
        });
    }
    ~Modem() {
        [[maybe_unused]] ssize_t w = write(mStop[1], "x", 1);
        mThread.join();
        close(mMaster);
        close(mSlave);
        close(mStop[0]);
        close(mStop[1]);
    }
    const std::string& path() const { return mPath; }

private:
    int mMaster = -1;
    int mSlave = -1;
    std::string mPath;
    int mStop[2] = {-1, -1};
    std::thread mThread;
};

void AtQuery(benchmark::State& state) {
    Modem modem;
    hw_at_t* at = hw_at_open(
        modem.path().c_str(), [](char*, void*) {}, nullptr);
    if (at == nullptr) {
        state.SkipWithError("no AT channel");
        return;
    }
    for (auto _ : state) {
        int conf = 0;
        if (at->get_tdd_config(at, &conf) != 0 || conf != 1) {
            state.SkipWithError("query failed");
            break;
        }
    }
    at->close(at);
}
BENCHMARK(AtQuery)->UseRealTime();

int ownRegion(char** buf, unsigned* len, void*) {
    static char region[512];
    *buf = region;
    *len = sizeof(region);
    return 0;
}
int dropped(char*, unsigned, void*) {
    return 0;
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void IdleReadersCpu(benchmark::State& state) {
    Modem modem;
    int master = -1;
    int slave = -1;
    openpty(&master, &slave, nullptr, nullptr, nullptr);
    hw_at_t* at = hw_at_open(
        modem.path().c_str(), [](char*, void*) {}, nullptr);
    uart_t* uart = uart_open(ttyname(slave), ownRegion, dropped, nullptr);
    udp_attr_t attr{};
    strcpy(attr.ip_addr, "127.0.0.1");
    attr.ip_port = 14999;
    attr.is_server = true;
    udp_t* udp = udp_open(&attr, ownRegion, dropped, nullptr);
    if (at == nullptr || uart == nullptr || udp == nullptr) {
        state.SkipWithError("could not open the readers");
        return;
    }
    uart->start(uart);
    udp->start(udp);
    double cpu = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        cpu += processCpuSeconds() - before;
    }
    state.counters["cpu_s_per_s"] = cpu / static_cast<double>(state.iterations());
    udp->close(udp);
    uart->close(uart);
    at->close(at);
    close(master);
    close(slave);
}
BENCHMARK(IdleReadersCpu)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
