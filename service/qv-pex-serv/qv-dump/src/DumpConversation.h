#pragma once
// qv-dump's conversation with the crashed modem, read from the ring by the save thread: the exception text,
// then the memory blocks into files of the run's DUMP folder, then the end (or a reset).
//
//   phase 1 waits for a frame head; 2 exception type response; 3 reads the exception text; 4 dump response;
//   5 waits for the block head; 6 receives a streamed block; 7 dump complete; 8 exception indication;
//   9 reset response.
//
// The save thread calls pass(); the receive thread sends the first request with sendRequest() before any
// byte arrives; the time-out reads readCount() and directAccess() from its own thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "Collector.h"
#include "DumpConfig.h"
#include "DumpFrames.h"
#include "HeadSearch.h"
#include "common/UniqueFd.h"

namespace qv_dump {

enum Phase : uint8_t {
    kWaitHead = 1,
    kGotExceptionType = 2,
    kExceptionText = 3,
    kGotDumpResponse = 4,
    kBlockHead = 5,
    kStreamedBlock = 6,
    kGotDumpComplete = 7,
    kGotExceptionIndication = 8,
    kGotResetResponse = 9,
};

struct ConversationHooks {
    /// Writes a whole frame to the dump device; false when it could not (the stop came first, say).
    std::function<bool(std::span<const uint8_t>)> writeDevice;
    /// The run flag: a direct block read stops when it drops.
    std::function<bool()> running;
    /// Announces the start of the dump once the exception text is in.
    std::function<void()> announceStart;
    /// Arms the time-out afresh, after a direct block.
    std::function<void()> rearmTimeout;
};

class DumpConversation : public collector::Decoder {
public:
    static constexpr size_t kTextMax = 512;
    static constexpr size_t kDirectPiece = 32768;

    DumpConversation(const DumpConfig& config, int modem, ConversationHooks hooks);

    collector::Pass pass(RingBuf& ring) override;
    void finish() override;

    /// Writes the frame of `code` to the device. With `toIdle` the phase goes back to waiting for a head
    /// (whether the write worked or not). False when the write failed.
    bool sendRequest(int code, bool toIdle);

    /// The exception text (at most 512 bytes). Read it on the save thread, or once it has ended.
    const std::string& exceptionText() const { return mText; }
    Phase phase() const { return static_cast<Phase>(mPhase.load()); }
    uint64_t readCount() const { return mReadCount.load(); }
    bool directAccess() const { return mDirect.load(); }

private:
    collector::Pass searchHead(RingBuf& ring);
    collector::Pass dispatch();
    collector::Pass exceptionTextStep(RingBuf& ring);
    collector::Pass blockHeadStep(RingBuf& ring);
    collector::Pass streamedBlockStep(RingBuf& ring);
    bool readDirectBlock(const BlockHead& block);
    void writeInfoFile();
    void closeBlockFile() { mBlockFile.reset(); }

    const DumpConfig& mConfig;
    int mModem;
    ConversationHooks mHooks;
    collector::HeadSearch mSearch{kSync1, kSync2, kFrameHeadSize};

    std::atomic<uint8_t> mPhase{kWaitHead};
    int mMsgType = kInvalid;
    uint64_t mLoadLen = 0;
    uint64_t mReceivingLen = 0;
    std::string mText;
    common::UniqueFd mBlockFile;
    /// An ack could not be sent: the device is gone or the run stops. The block still takes what the ring
    /// holds.
    bool mAckFailed = false;
    std::atomic<uint64_t> mReadCount{0};
    std::atomic<bool> mDirect{false};
};

}  // namespace qv_dump
