// Multiplexer frames as they arrive from the modem's device: rvxd decodes, checks and dispatches them.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "src/Amux.h"

namespace {

// A device that takes every write and never delivers: the fuzzer feeds the bytes itself.
int deviceOpen(const char*) {
    return 3;
}
int deviceClose(int) {
    return 0;
}
int deviceWrite(int, const uint8_t*, int len, int) {
    return len;
}
int deviceRead(int, uint8_t*, int, int timeoutMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return 0;
}
int deviceConfig(int, int, int, int, int) {
    return 0;
}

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

// Raw bytes rarely carry a good check sequence, so the input also describes whole frames: after a first byte
// that picks the form, records of address, control, length and information become frames with a good check
// sequence (in either option), fed in pieces as a device delivers them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    if ((data[0] & 1) == 0) {
        mux().deliverDeviceBytes(data + 1, size - 1);
        return 0;
    }
    const bool advanced = (data[0] & 2) != 0;
    std::vector<uint8_t> stream;
    for (size_t at = 1; at + 3 <= size;) {
        const uint8_t address = data[at];
        const uint8_t control = data[at + 1];
        const size_t length = std::min<size_t>(data[at + 2], size - at - 3);
        at += 3;
        const std::span<const uint8_t> info(data + at, length);
        at += length;
        const auto frame = rvxd::amux_build_frame(advanced, address, control, info);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const size_t piece = 1 + data[0] / 4;
    for (size_t at = 0; at < stream.size(); at += piece) {
        mux().deliverDeviceBytes(stream.data() + at, std::min(piece, stream.size() - at));
    }
    return 0;
}
