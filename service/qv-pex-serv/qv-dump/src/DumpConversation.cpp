#include "DumpConversation.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "CollectorLog.h"
#include "common/FileIo.h"

namespace qv_dump {

using collector::Pass;
using collector::PassResult;

namespace {

constexpr int kStreamPiece = 4096;
constexpr Pass kProgress{PassResult::Progress};
constexpr Pass kDone{PassResult::Done};
constexpr Pass kFailed{PassResult::Failed};

std::string hexBytes(std::span<const uint8_t> bytes) {
    std::string text;
    char one[8];
    for (const uint8_t b : bytes) {
        snprintf(one, sizeof(one), "0x%02x, ", b);
        text += one;
    }
    return text;
}

/// A file of the run's own DUMP folder: never through a link.
int createFile(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
}

}  // namespace

DumpConversation::DumpConversation(const DumpConfig& config, int modem, ConversationHooks hooks)
    : mConfig(config), mModem(modem), mHooks(std::move(hooks)) {}

bool DumpConversation::sendRequest(int code, bool toIdle) {
    uint8_t head[kFrameHeadSize];
    const int len = buildFrame(code, head);
    bool ok = len > 0;
    if (ok) {
        ok = mHooks.writeDevice(std::span<const uint8_t>(head, kFrameHeadSize));
        if (ok) {
            CLOG("write command OK,cmd:%d-%s write_len=%d\n", code, frameName(code), len);
        } else {
            CLOGE("write request(%d-%s) error: errno(%d-%s)\n", code, frameName(code), errno, strerror(errno));
        }
        if (mConfig.moreLog != 0) {
            CLOG("writed data:%s", hexBytes(head).c_str());
        }
    }
    if (toIdle) {
        mPhase = kWaitHead;
    }
    return ok;
}

Pass DumpConversation::pass(RingBuf& ring) {
    if (mPhase == kWaitHead) {
        const Pass found = searchHead(ring);
        if (found.result != PassResult::Progress) {
            return found;
        }
    }
    switch (mPhase.load()) {
        case kWaitHead:
            return kProgress;
        case kExceptionText:
            return exceptionTextStep(ring);
        case kBlockHead:
            return blockHeadStep(ring);
        case kStreamedBlock:
            return streamedBlockStep(ring);
        default:
            return dispatch();
    }
}

Pass DumpConversation::searchHead(RingBuf& ring) {
    const int count = getRingBufDataLen(&ring);
    if (mConfig.moreLog != 0) {
        CLOG("data count. %d", count);
    }
    for (int i = 0; i < count; ++i) {
        uint8_t byte = 0;
        if (readRingBuf(&ring, &byte, 1) != 1) {
            break;
        }
        if (mConfig.moreLog != 0) {
            CLOG(" char:%02x", byte);
        }
        switch (mSearch.feed(byte)) {
            case collector::HeadSearch::Step::NotFirst:
                CLOG("first char not match:%02x", byte);
                continue;
            case collector::HeadSearch::Step::NotSecond:
                CLOG("second char not match:%02x", byte);
                continue;
            case collector::HeadSearch::Step::Gathering:
                continue;
            case collector::HeadSearch::Step::Whole:
                break;
        }
        const auto head = mSearch.head().first<kFrameHeadSize>();
        const FrameHead frame = decodeFrameHead(head);
        mMsgType = frame.code;
        mLoadLen = frame.length;
        mReceivingLen = 0;
        if (mConfig.moreLog != 0) {
            CLOG("msg_type:%02x-%02x-%02x-%02x", head[2], head[3], head[4], head[5]);
            CLOG("m_msgType:%d paylod_len:%d.", frame.code, static_cast<int>(frame.length));
            CLOG("head data:%s", hexBytes(head).c_str());
        }
        switch (frame.code) {
            case kExceptionIndication:
                mPhase = kGotExceptionIndication;
                break;
            case kDumpCompleteIndication:
                mPhase = kGotDumpComplete;
                break;
            case kResetResponse:
                mPhase = kGotResetResponse;
                break;
            case kDumpResponse:
                mPhase = kGotDumpResponse;
                break;
            case kExceptionTypeResponse:
                mPhase = kGotExceptionType;
                break;
            default:
                CLOGE("receive message(%d) is not valid.", frame.code);
                return kFailed;
        }
        if (mConfig.moreLog != 0) {
            CLOG("g_ResponseData.m_CurPhase:%d .", mPhase.load());
        }
        return kProgress;
    }
    return {PassResult::NeedData, static_cast<int>(mSearch.missing())};
}

Pass DumpConversation::dispatch() {
    switch (mPhase.load()) {
        case kGotExceptionType:
            CLOG("receive exception type response.");
            mPhase = kExceptionText;
            return kProgress;
        case kGotDumpResponse:
            mPhase = kBlockHead;
            return kProgress;
        case kGotDumpComplete:
            CLOG("receive dump complete indication.");
            mPhase = kWaitHead;
            if (mConfig.resetEnable != 1) {
                return kDone;
            }
            if (!sendRequest(kResetRequest, true)) {
                CLOGE("write reset request error.");
                return kFailed;
            }
            return kProgress;
        case kGotExceptionIndication:
            CLOG("receive exception indication.");
            mPhase = kWaitHead;
            return kProgress;
        case kGotResetResponse:
            CLOG("receive reset response.");
            mPhase = kWaitHead;
            return kDone;
        default:
            CLOGE("receive message is not valid.");
            mPhase = kWaitHead;
            return kProgress;
    }
}

Pass DumpConversation::exceptionTextStep(RingBuf& ring) {
    if (mReceivingLen < mLoadLen) {
        uint8_t piece[kStreamPiece];
        const int want = static_cast<int>(std::min<uint64_t>(kStreamPiece, mLoadLen - mReceivingLen));
        const int got = std::max(readRingBuf(&ring, piece, want), 0);
        CLOG("nReadLen:%d nTmp:%d\r\n", want, got);
        if (got == 0) {
            return {PassResult::NeedData, 1};
        }
        if (mReceivingLen < kTextMax) {
            const size_t keep = std::min<size_t>(static_cast<size_t>(got), kTextMax - mReceivingLen);
            mText.append(reinterpret_cast<const char*>(piece), keep);
        }
        mReceivingLen += static_cast<uint64_t>(got);
        if (mReceivingLen < mLoadLen) {
            return kProgress;
        }
    }
    // The text ends at its first zero byte, as a C string would.
    mText.resize(strnlen(mText.c_str(), mText.size()));
    CLOG("received full data. m_nLoadLen:%d m_nReceivingLoadLen:%d\r\n", static_cast<int>(mLoadLen),
         static_cast<int>(mReceivingLen));
    CLOG("modem_exception: %s", mText.c_str());
    if (mHooks.announceStart) {
        mHooks.announceStart();
    }
    if (mConfig.kind != kKindNoDump) {
        writeInfoFile();
    }
    if (mConfig.logEnable == 1) {
        if (!sendRequest(kDumpRequest, true)) {
            CLOGE("write dump-request request error(ret:%d).", -1);
            return kFailed;
        }
        return kProgress;
    }
    if (mConfig.resetEnable == 1) {
        if (!sendRequest(kResetRequest, true)) {
            CLOGE("write reset request error(ret:%d).", -1);
            return kFailed;
        }
        return kProgress;
    }
    CLOG("log-enable and reset-enable flag is all 0, write exit.");
    return kDone;
}

void DumpConversation::writeInfoFile() {
    const std::string path = mConfig.subPath + "/dump_info.log";
    common::UniqueFd file(createFile(path));
    if (!file) {
        CLOGE("open dump-info file(%s) error: errno(%d-%s)", path.c_str(), errno, strerror(errno));
        return;
    }
    const int err = common::writeAll(file.get(), std::string_view(mText));
    if (err == 0) {
        CLOG("write dump-info file(%s) success.", path.c_str());
    } else {
        CLOGE("write error!!! return value = %d. error: errno(%d-%s)", -1, -err, strerror(-err));
    }
    file.reset();
    if (mText.empty()) {
        return;
    }
    const std::string named = mConfig.subPath + "/" + fileNameOf(mText);
    const int ret = ::rename(path.c_str(), named.c_str());
    CLOG("rename end. return id:%d.", ret);
}

Pass DumpConversation::blockHeadStep(RingBuf& ring) {
    if (getRingBufDataLen(&ring) < static_cast<int>(kBlockHeadSize)) {
        return {PassResult::NeedData, static_cast<int>(kBlockHeadSize)};
    }
    uint8_t raw[kBlockHeadSize];
    const int got = readRingBuf(&ring, raw, sizeof(raw));
    CLOG("treat_msg_block_head readed len:%d.", got);
    if (got != static_cast<int>(kBlockHeadSize)) {
        CLOGE("loss data. will_read_len:%d, readed_len:%d", static_cast<int>(kBlockHeadSize), got);
        return kFailed;  // only this thread reads the ring: what was counted is there
    }
    if (mConfig.moreLog != 0) {
        CLOG("block head data:%s", hexBytes(raw).c_str());
    }
    closeBlockFile();
    const BlockHead block = decodeBlockHead(std::span<const uint8_t, kBlockHeadSize>(raw));
    CLOG("block_type=0x%02x, block_start_addr=0x%x, block_size=%ld\n", block.type, block.startAddr,
         static_cast<long>(block.size));
    // The name comes from the modem: made a plain file name, it cannot lead out of the DUMP folder.
    char suffix[32];
    snprintf(suffix, sizeof(suffix), "_DUMP_0x%08x.bin", block.startAddr);
    const std::string path = mConfig.subPath + "/" + fileNameOf(block.name) + suffix;
    mBlockFile.reset(createFile(path));
    if (!mBlockFile) {
        CLOGE("open log file(%s) error: errno(%d-%s)\n", path.c_str(), errno, strerror(errno));
        CLOGE("CREATE LOG FILE FAIL  fd_w = %d", -1);
        return kFailed;
    }
    mLoadLen = block.size;
    if (block.type == kBlockStreamed) {
        mPhase = kStreamedBlock;
        mReceivingLen = 0;
        if (!sendRequest(kDumpAck, false)) {
            // As for an ack within the block: what the ring holds of it still goes into its file.
            CLOGE("write ack error(ret:%d).", -1);
            mAckFailed = true;
        }
        return kProgress;
    }
    if (block.type != kBlockDirect) {
        CLOGE("receved dump response's block-type is invalide.\n");
        return kFailed;
    }
    const bool read = readDirectBlock(block);
    closeBlockFile();
    if (!read) {
        mDirect = false;
        return kFailed;
    }
    if (mHooks.rearmTimeout) {
        mHooks.rearmTimeout();
    }
    mDirect = false;
    CLOG("writed count:%d. block_size:%d)", static_cast<int>(mReadCount.load()), static_cast<int>(block.size));
    if (!sendRequest(kDumpAck, true)) {
        CLOGE("write ack error(ret:%d).", -1);
        return kFailed;
    }
    return kProgress;
}

bool DumpConversation::readDirectBlock(const BlockHead& block) {
    mReadCount = 0;
    mDirect = true;
    CLOG("access the modem memory block directly START.");
    std::vector<uint8_t> piece(kDirectPiece);
    while (mReadCount < block.size) {
        if (mHooks.running && !mHooks.running()) {
            CLOGE("access the modem memory block directly stopped at %d of %d bytes.",
                  static_cast<int>(mReadCount.load()), static_cast<int>(block.size));
            return false;
        }
        const uint64_t at = uint64_t{block.startAddr} + mReadCount;
        if (::lseek(mModem, static_cast<off_t>(at), SEEK_SET) < 0) {
            CLOGE("lseek %s addr=0x%x error: errno(%d-%s)", "/dev/modem", static_cast<unsigned>(at), errno,
                  strerror(errno));
            return false;
        }
        // Never past the block's end: the file holds exactly the block.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kDirectPiece, block.size - mReadCount));
        const ssize_t n = ::read(mModem, piece.data(), want);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Nothing more at this address: trying it again would never end.
            CLOGE("read %s error: errno(%d-%s)", "/dev/modem", n == 0 ? 0 : errno,
                  n == 0 ? "no data" : strerror(errno));
            return false;
        }
        const int err =
            common::writeAll(mBlockFile.get(), std::span<const uint8_t>(piece.data(), static_cast<size_t>(n)));
        if (err != 0) {
            CLOGE("write fail error: errno(%d-%s)", -err, strerror(-err));
            return false;
        }
        mReadCount += static_cast<uint64_t>(n);
    }
    CLOG("access the modem memory block directly END.");
    return true;
}

Pass DumpConversation::streamedBlockStep(RingBuf& ring) {
    if (mReceivingLen < mLoadLen) {
        uint8_t piece[kStreamPiece];
        const int want = static_cast<int>(std::min<uint64_t>(kStreamPiece, mLoadLen - mReceivingLen));
        const int got = std::max(readRingBuf(&ring, piece, want), 0);
        if (mConfig.moreLog != 0) {
            CLOG("nRemain:%d nReadLen:%d nTmp:%d\r\n", static_cast<int>(mLoadLen - mReceivingLen), want, got);
        }
        if (got == 0) {
            return {PassResult::NeedData, 1};
        }
        if (mReceivingLen + static_cast<uint64_t>(got) < mLoadLen && !mAckFailed && !sendRequest(kDumpAck, false)) {
            // The device is gone; what it delivered before still goes into the file.
            CLOGE("write ack error(ret:%d).", -1);
            mAckFailed = true;
        }
        const int err = common::writeAll(mBlockFile.get(), std::span<const uint8_t>(piece, static_cast<size_t>(got)));
        if (err != 0) {
            CLOGE("write to log file error 1: errno(%d-%s)\n", -err, strerror(-err));
            CLOGE("write error!!! return value = %d write_len = %d", -1, got);
            return kFailed;
        }
        mReceivingLen += static_cast<uint64_t>(got);
        if (mReceivingLen < mLoadLen) {
            return kProgress;
        }
    }
    // Complete, an empty block at once.
    CLOG("received full data. m_nLoadLen:%d m_nReceivingLoadLen:%d\r\n", static_cast<int>(mLoadLen),
         static_cast<int>(mReceivingLen));
    closeBlockFile();
    if (mAckFailed || !sendRequest(kDumpAck, true)) {
        CLOGE("write dump-ack error(ret:%d).", -1);
        return kFailed;
    }
    return kProgress;
}

void DumpConversation::finish() {
    closeBlockFile();
}

}  // namespace qv_dump
