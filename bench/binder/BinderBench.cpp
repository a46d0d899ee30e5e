// Binder speed between two processes of one board: this program and a copy of itself that serves.
//
//   RoundTrip/280      a 280-byte transaction (a full MAVLink 2 frame) answered with a status
//   Echo/280           the same, answered with the 280 bytes
//   IdlePoolCpu        CPU time that the serving process's idle thread pool uses per second
//
// Each round trip is timed on its own; the counters give the median and the 99th percentile.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "binder/Binder.h"
#include "binder/IPCThreadState.h"
#include "binder/IServiceManager.h"
#include "binder/Parcel.h"
#include "binder/ProcessState.h"

// POSIX leaves this declaration to the program; spawn passes it on so that children inherit the
// environment.
extern char** environ;

namespace {

using namespace android;

constexpr uint32_t kSend = IBinder::FIRST_CALL_TRANSACTION;
constexpr uint32_t kEcho = kSend + 1;
const char* const kServiceName = "bench.binder";

class BenchService : public BBinder {
protected:
    // A request is an int32 count followed by that many bytes, as roundTrips writes it. Other
    // codes go to the base class, which handles binder's standard transactions.
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override {
        if (code != kSend && code != kEcho) {
            return BBinder::onTransact(code, data, reply, flags);
        }
        int32_t n = 0;
        // The count is checked before the cast, because a negative one would turn into a huge
        // size_t. readInplace gives a pointer into the parcel instead of a copy, and null when
        // fewer than n bytes remain.
        const void* bytes =
            data.readInt32(&n) == NO_ERROR && n > 0 ? data.readInplace(static_cast<size_t>(n)) : nullptr;
        if (bytes == nullptr) {
            return reply->writeInt32(UNKNOWN_ERROR);
        }
        // The echo has the layout of the request, count first, so it carries 284 bytes for a
        // payload of 280; the other reply is a single int32.
        if (code == kEcho) {
            reply->writeInt32(n);
            return reply->write(bytes, static_cast<size_t>(n));
        }
        return reply->writeInt32(NO_ERROR);
    }
};

// Set by connect, sampled by IdlePoolCpu and killed by main at the end.
pid_t gServer = -1;
sp<IBinder> gService;

// Takes the vector by value, so the terminating null that posix_spawn needs is not added to the
// caller's. argv[0] must be a path, as PATH is not searched. Returns -1 on failure.
pid_t spawn(std::vector<const char*> argv) {
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) == 0 ? pid : -1;
}

bool connect() {
    // A null context object means that no service manager answers, so one is started first; both
    // the server's registration and the lookup below go through it.
    if (ProcessState::self()->getContextObject(nullptr) == nullptr && spawn({"/system/bin/servicemanager"}) < 0) {
        return false;
    }
    char self[4096];
    // readlink does not terminate its result, so one byte is kept back for the null.
    const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (len <= 0) {
        return false;
    }
    self[len] = '\0';
    gServer = spawn({self, "--serve"});
    gService = defaultServiceManager()->getService(String16(kServiceName));
    return gServer > 0 && gService != nullptr;
}

// Only transact lies between the two clock readings. Filling the parcels is left out of the median
// and percentile, though the library's own time per iteration includes it.
void roundTrips(benchmark::State& state, uint32_t code) {
    const std::vector<uint8_t> payload(static_cast<size_t>(state.range(0)), 0x5A);
    std::vector<double> us;
    // Room for 1048576 samples up front, so that the vector does not reallocate between
    // transactions below that count.
    us.reserve(1 << 20);
    for (auto _ : state) {
        Parcel data;
        Parcel reply;
        data.writeInt32(static_cast<int32_t>(payload.size()));
        data.write(payload.data(), payload.size());
        const auto start = std::chrono::steady_clock::now();
        const status_t status = gService->transact(code, data, &reply);
        const auto end = std::chrono::steady_clock::now();
        if (status != NO_ERROR) {
            state.SkipWithError("transaction failed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    if (us.empty()) {
        return;
    }
    std::sort(us.begin(), us.end());
    // With 1000 samples these are indexes 500 and 990; with one sample both are 0. The check for
    // an empty vector above keeps the indexes valid.
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
}

void RoundTrip(benchmark::State& state) {
    roundTrips(state, kSend);
}
void Echo(benchmark::State& state) {
    roundTrips(state, kEcho);
}

/// User plus system CPU time of a process so far, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name may itself hold spaces and parentheses, so the split starts behind the last
    // one. Skipping two characters lands on field 3, which is why the count below starts at 3.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) {
            utime = std::stol(field);
        } else if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

void IdlePoolCpu(benchmark::State& state) {
    // At 100 ticks per second a tick is 10 ms, so 3 ticks over 5 iterations are reported as 6 ms
    // per second.
    const double msPerTick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    long ticks = 0;
    for (auto _ : state) {
        const long before = cpuTicks(gServer);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ticks += cpuTicks(gServer) - before;
    }
    state.counters["cpu_ms_per_s"] = static_cast<double>(ticks) * msPerTick / static_cast<double>(state.iterations());
}

BENCHMARK(RoundTrip)->Arg(280);
BENCHMARK(Echo)->Arg(280);
// The count is fixed because each iteration sleeps for a second and uses hardly any CPU time, the
// time by which the library would otherwise choose how many to run.
BENCHMARK(IdlePoolCpu)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Handled before the library sees the arguments: this is the copy that connect starts, and it
    // must serve, not run benchmarks.
    if (argc > 1 && strcmp(argv[1], "--serve") == 0) {
        const sp<BenchService> service = sp<BenchService>::make();
        if (defaultServiceManager()->addService(String16(kServiceName), service) != NO_ERROR) {
            return 1;
        }
        ProcessState::self()->startThreadPool();
        // The main thread joins the pool as well and keeps the process alive until the parent
        // kills it.
        IPCThreadState::self()->joinThreadPool(true);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (!connect()) {
        fprintf(stderr, "binder_bench: no server (is this a board, with its service manager?)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kill(gServer, SIGKILL);
    waitpid(gServer, nullptr, 0);
    return 0;
}
