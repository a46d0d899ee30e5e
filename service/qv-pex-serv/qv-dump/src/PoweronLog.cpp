#include "PoweronLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "CollectorLog.h"
#include "common/FileIo.h"
#include "qv_pex_pub/byte_order.h"

namespace qv_dump {

using collector::Pass;
using collector::PassResult;

namespace {

constexpr const char* kName = "qv-poweron-log";
constexpr const char* kVersion = "qv-poweron-log v1.0.0 2014-1-4";
constexpr const char* kPidFile = "/data/qv-poweron-log.pid";
constexpr const char* kDevice = "/dev/socbridge";
constexpr const char* kLogFile = "/data/local/log/qv-poweron-log.log";
constexpr int kTries = 100;
constexpr int kIntervalMs = 200;
constexpr int kPiece = 4096;

std::atomic<bool> gPidFileWritten{false};

void onCrash() {
    if (gPidFileWritten.load()) {
        unlink(kPidFile);
    }
}

}  // namespace

Pass PoweronDecoder::pass(RingBuf& ring) {
    if (mPhase == kWaitHead) {
        const Pass found = searchHead(ring);
        if (found.result != PassResult::Progress) {
            return found;
        }
    }
    switch (mPhase) {
        case kGotStart:
            CLOG("receive start indication.");
            mPhase = kWaitHead;
            return {PassResult::Progress};
        case kGotEnd:
            CLOG("receive end indication.");
            mPhase = kWaitHead;
            return {PassResult::Done};
        case kData:
            return dataStep(ring);
        case kWaitHead:
            break;
    }
    return {PassResult::Progress};
}

Pass PoweronDecoder::searchHead(RingBuf& ring) {
    const int count = getRingBufDataLen(&ring);
    for (int i = 0; i < count; ++i) {
        uint8_t byte = 0;
        if (readRingBuf(&ring, &byte, 1) != 1) {
            break;
        }
        if (mSearch.feed(byte) != collector::HeadSearch::Step::Whole) {
            continue;  // bytes outside frames are dropped silently
        }
        const auto head = mSearch.head();
        mReceivingLen = 0;
        switch (head[2]) {
            case 1:
                mPhase = kGotStart;
                break;
            case 0:
                mLoadLen = get_be16(&head[3]);
                mPhase = kData;
                break;
            case 2:
                mPhase = kGotEnd;
                break;
            default:
                CLOGE("receive message is not valid.");
                return {PassResult::Failed};
        }
        return {PassResult::Progress};
    }
    return {PassResult::NeedData, static_cast<int>(mSearch.missing())};
}

Pass PoweronDecoder::dataStep(RingBuf& ring) {
    if (mReceivingLen < mLoadLen) {
        uint8_t piece[kPiece];
        const int want = static_cast<int>(std::min<uint32_t>(kPiece, mLoadLen - mReceivingLen));
        const int got = std::max(readRingBuf(&ring, piece, want), 0);
        CLOG("nRemain:%d nReadLen:%d nTmp:%d\r\n", static_cast<int>(mLoadLen - mReceivingLen), want, got);
        if (got == 0) {
            return {PassResult::NeedData, 1};
        }
        const int err = common::writeAll(mLog.get(), std::span<const uint8_t>(piece, static_cast<size_t>(got)));
        if (err != 0) {
            CLOGE("write to log file error 1: errno(%d-%s)\n", -err, strerror(-err));
            CLOGE("write error!!! return value = %d write_len = %d", -1, got);
            return {PassResult::Failed};
        }
        mReceivingLen += static_cast<uint32_t>(got);
        if (mReceivingLen < mLoadLen) {
            return {PassResult::Progress};
        }
    }
    CLOG("received full data. m_nLoadLen:%d m_nReceivingLoadLen:%d\r\n", static_cast<int>(mLoadLen),
         static_cast<int>(mReceivingLen));
    mLoadLen = 0;
    mPhase = kWaitHead;
    return {PassResult::Progress};
}

void rotateLogs(const std::string& path, int generations) {
    const auto generation = [&](int n) { return path + "." + std::to_string(n); };
    ::unlink(generation(generations).c_str());
    for (int n = generations - 1; n >= 1; --n) {
        ::rename(generation(n).c_str(), generation(n + 1).c_str());
    }
    ::rename(path.c_str(), generation(1).c_str());
}

PoweronLog::PoweronLog() : mCollector(kPidFile, kName) {}

PoweronLog::~PoweronLog() {
    mCollector.stopThreads();  // before the decoder they use goes
}

int PoweronLog::run() {
    collector::setLogTag("QV-POWERON-LOG");
    CLOG("%s %s build %s %s", kName, kVersion, __DATE__, __TIME__);
    if (mCollector.anotherInstanceRuns()) {
        return 0;
    }
    mCollector.installSignals(onCrash);
    mPidFileWritten = mCollector.writePidFile() == 0;
    gPidFileWritten = mPidFileWritten;
    const int started = start();
    if (started != 0) {
        CLOGE("run_normal fail.\r\n");
        return shutdown(started < 0 ? 0 : started);
    }
    mCollector.waitForStop();
    return shutdown(0);
}

int PoweronLog::start() {
    if (mCollector.openDevice(kDevice, kTries, kIntervalMs) != 0) {
        CLOGE("can not open device \"%s\" during %d times.", kDevice, kTries);
        return -118;
    }
    CLOG("open device \"%s\" success. id:%d.", kDevice, mCollector.deviceFd());
    if (!mCollector.running()) {
        CLOG("stopped before the log began");  // the older logs stay as they are
        return -118;
    }
    rotateLogs(kLogFile);
    common::UniqueFd log;
    for (int i = 0; i < kTries && !log && mCollector.running(); ++i) {
        // Only a new file: whatever still stands at the name after the rotation (a link, say) is not written
        // through.
        log.reset(::open(kLogFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!log) {
            CLOGE("open log file(%s) error: errno(%d-%s)\n", kLogFile, errno, strerror(errno));
            std::this_thread::sleep_for(std::chrono::milliseconds(kIntervalMs));
        }
    }
    if (!log) {
        CLOGE("can not open log file \"%s\" during %d times.", kLogFile, kTries);
        return 21;
    }
    if (mCollector.makeRing() != 0) {
        return 21;
    }
    mDecoder = std::make_unique<PoweronDecoder>(std::move(log));
    if (mCollector.startThreads(*mDecoder) != 0) {
        return 21;
    }
    CLOG("dump_start success\n");
    return 0;
}

int PoweronLog::shutdown(int status) {
    if (const int signo = mCollector.stopSignal(); signo != 0) {
        CLOG("receive signal: %d", signo);
    }
    CLOG("receive signal to exit\n");
    mCollector.stopThreads();  // the decoder closes the log once the ring is drained
    mCollector.closeDevice();
    if (mPidFileWritten) {
        mCollector.removePidFile();
        gPidFileWritten = false;
    }
    CLOG("will exit\r\n");
    return status;
}

}  // namespace qv_dump
