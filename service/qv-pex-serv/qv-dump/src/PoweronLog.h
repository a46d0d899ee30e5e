#pragma once
// qv-poweron-log: records the trace that the modem writes on /dev/socbridge while it powers on. Every data
// frame's payload is appended to /data/local/log/qv-poweron-log.log from the start until the modem's end
// mark; each run begins a new log and keeps the 19 before it (.1 the newest).
//
//   frame head, 5 bytes: B9 01 type length(2, big-endian)   type 1 start, 0 data, 2 end
//
// Threads: the main thread runs run(); the collector's receive and save threads call the decoder.

#include <cstdint>
#include <string>

#include "Collector.h"
#include "HeadSearch.h"
#include "common/UniqueFd.h"

namespace qv_dump {

/// The save thread's reading of the power-on trace.
class PoweronDecoder : public collector::Decoder {
public:
    enum Phase : uint8_t { kWaitHead = 1, kGotStart = 2, kData = 3, kGotEnd = 4 };

    /// Appends payloads to `log`, which it owns from now on.
    explicit PoweronDecoder(common::UniqueFd log) : mLog(std::move(log)) {}

    collector::Pass pass(RingBuf& ring) override;
    void finish() override { mLog.reset(); }

private:
    collector::Pass searchHead(RingBuf& ring);
    collector::Pass dataStep(RingBuf& ring);

    common::UniqueFd mLog;
    collector::HeadSearch mSearch{0xB9, 0x01, 5};
    Phase mPhase = kWaitHead;
    uint32_t mLoadLen = 0;
    uint32_t mReceivingLen = 0;
};

/// Moves `path` to `path`.1, each older generation one up, and drops the 19th.
void rotateLogs(const std::string& path, int generations = 19);

class PoweronLog {
public:
    PoweronLog();
    ~PoweronLog();
    PoweronLog(const PoweronLog&) = delete;
    PoweronLog& operator=(const PoweronLog&) = delete;
    int run();

private:
    int start();
    int shutdown(int status);

    collector::Collector mCollector;
    std::unique_ptr<PoweronDecoder> mDecoder;
    bool mPidFileWritten = false;
};

}  // namespace qv_dump
