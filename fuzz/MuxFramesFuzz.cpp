// Multiplexer frames as they arrive from the modem's device: rvxd decodes, checks and dispatches them.
#include <cstddef>
#include <cstdint>
#include <chrono>
#include <thread>

#include "src/Amux.h"

namespace {

// A device that takes every write and never delivers: the fuzzer feeds the bytes itself.
int deviceOpen(const char*) { return 3; }
int deviceClose(int) { return 0; }
int deviceWrite(int, const uint8_t*, int len, int) { return len; }
int deviceRead(int, uint8_t*, int, int timeoutMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return 0;
}
int deviceConfig(int, int, int, int, int) { return 0; }

rvxd::Amux& mux() {
    static rvxd::Amux* instance = [] {
        auto* amux = new rvxd::Amux(1);
        amux->registerDevice({deviceOpen, deviceClose, deviceWrite, deviceRead, deviceConfig, 3100, nullptr});
        amux->initex("/dev/TTYRVX05");
        return amux;
    }();
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mux().deliverDeviceBytes(data, size);
    return 0;
}
