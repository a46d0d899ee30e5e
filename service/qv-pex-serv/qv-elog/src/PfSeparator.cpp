#include "PfSeparator.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "FsUtil.h"
#include "RecorderLog.h"
#include "qv_pex_pub/byte_order.h"
#include "qv_pex_pub/pub_util.h"

namespace qv_elog {

namespace {

constexpr uint8_t kSync = 0xB9;
constexpr uint8_t kTypeBlock = 17;
constexpr size_t kBlock = 20480;
// The stage takes a block from the ring at a time; the ring, not the stage, holds what waits.
constexpr size_t kStageMax = kBlock;
constexpr uint32_t kIpModule = 437;
constexpr int kWaitTests = 100;
constexpr int kOpenTries = 100;
constexpr uint64_t kMiB = 1048576;
// As long as the engine's own treat threads get to hand on their rings at a close.
constexpr long kDrainLimitMs = 2000;

void sleepMs(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

}  // namespace

PfSeparator::PfSeparator(const elog_config_st& cfg, ElogFiles& files, std::function<void(int)> stop,
                         std::function<void()> terminate)
    : mCfg(cfg), mFiles(files), mStop(std::move(stop)), mTerminate(std::move(terminate)) {}

PfSeparator::~PfSeparator() {
    stop();
}

int PfSeparator::start() {
    mPhase = kSearch;
    mLoadLen = mReceivingLen = 0;
    mStage.clear();
    mStage.reserve(kStageMax);
    mStagePos = 0;
    mOut.clear();
    mOut.reserve(kBlock);
    if (initializeRingBuf(&mRing, kRingSize) != 0) {
        REC_LOG("Memory malloc failed for pf-output-ring!!");
        return -118;
    }
    mRingReady = true;
    const int err = pthread_create(&mThread, nullptr, threadMain, this);
    if (err != 0) {
        mThread = 0;
        REC_LOG("pthread_create() handle_treat_output_pf_loop fail: %d", err);
        return -118;
    }
    return 0;
}

void PfSeparator::stop() {
    if (mThread != 0) {
        // The engine's close has just emptied the PFM channel's rings into this one: the last records of a run
        // are written before the files close. A thread stuck on a write is stopped as any other.
        mDraining = true;
        if (pub_util_join_thread_within(mThread, kDrainLimitMs)) {
            mThread = 0;
        } else {
            REC_LOG("the pf-relation thread did not hand on its data in time");
            pub_util_kill_thread(&mThread);
            size_t left = staged() + mOut.size() + static_cast<size_t>(std::max(0, getRingBufDataLen(&mRing)));
            for (const SpecialFile& f : mSpecial) {
                left += f.out.size();
            }
            REC_LOG("pf-relation data not written. loss data. len:%zu.", left);
        }
        mDraining = false;
    }
    for (SpecialFile& f : mSpecial) {
        f.fd.reset();
    }
    if (mRingReady) {
        destroyRingBuf(&mRing);
        mRingReady = false;
    }
}

void PfSeparator::offer(const uint8_t* data, int length) {
    if (!mRingReady) {
        return;
    }
    // Every byte that does not reach the ring is counted in a "loss data" line.
    const auto lost = [length](int stored) {
        REC_LOG("to write_pf_output_ring_buf. loss data. write_len:%d, data_len:%d.", stored, length);
    };
    if (isRingBufFull(&mRing) == 1) {
        REC_LOG("pf_output_ring_buf buff FULL ");
        lost(0);
        sleepMs(10);
        return;
    }
    const int room = getRingBufFreeLen(&mRing);
    if (isRingBufEmpty(&mRing) != 1 && room < length) {
        REC_LOG("write_pf_output_ring_buf not enough nTmp:%d. data_len:%d.", room, length);
        lost(0);
        sleepMs(10);
        return;
    }
    const int stored = writeRingBuf(&mRing, data, length);
    if (stored < length) {
        lost(stored);
    }
}

void* PfSeparator::threadMain(void* self) {
    auto* s = static_cast<PfSeparator*>(self);
    REC_LOG("handle_treat_output_pf_loop");
    pub_util_install_thread_signal();
    REC_LOG("start to save data to pf-relation file");
    while (!pub_util_thread_stop_requested()) {
        // Nothing is cut before the recorder runs, but a stop still hands on what reached the ring by then.
        if (!s->mRunning && !s->mDraining) {
            sleepMs(10);
            continue;
        }
        int ret = 0;
        if (s->staged() == 0 && isRingBufEmpty(&s->mRing) == 1) {
            // Nothing more to cut for now: what waits in the write buffers goes to the files.
            ret = s->flushAll();
            if (ret == 0) {
                if (s->mDraining) {
                    break;
                }
                waitRingBufData(&s->mRing, 1, 100);
                continue;
            }
        } else {
            ret = s->step();
        }
        if (ret != 0) {
            REC_LOG("save_data_to_pf_relation_file return error(%d)", ret);
            REC_LOG("stop to save data to pf-relation file\r\n");
            s->mTerminate();
            break;
        }
    }
    // What was cut before the end (a stop, or a failed step that ends the recorder) reaches the files.
    s->flushAll();
    return nullptr;
}

void PfSeparator::fill(size_t need) {
    if (staged() >= need) {
        return;
    }
    // Fewer than `need` (at most 10) bytes are left: moving them to the front is cheap, and the used ones go.
    mStage.erase(mStage.begin(), mStage.begin() + static_cast<std::ptrdiff_t>(mStagePos));
    mStagePos = 0;
    for (int test = 0; test <= kWaitTests; ++test) {
        const int held = std::min(getRingBufDataLen(&mRing), static_cast<int>(kStageMax - mStage.size()));
        if (held > 0) {
            const size_t old = mStage.size();
            mStage.resize(old + static_cast<size_t>(held));
            const int got = readRingBuf(&mRing, mStage.data() + old, held);
            mStage.resize(old + static_cast<size_t>(std::max(got, 0)));
        }
        // While draining, no more bytes can come: a cut record ends the stream.
        if (staged() >= need || mDraining || pub_util_thread_stop_requested() || !mRingReady) {
            return;
        }
        sleepMs(10);
    }
}

int PfSeparator::step() {
    switch (mPhase) {
        case kSearch:
            return searchHead();
        case kBlockHead:
            return blockHead();
        case kOther:
        case kByteData:
        case kNormalData:
            return payload();
        default:
            return 0;
    }
}

int PfSeparator::flushOut() {
    if (mOut.empty()) {
        return 0;
    }
    const int ret = mFiles.save_stream_data(mOut.data(), mOut.size(), ELOG_CHANNEL_PFM);
    if (ret != 0) {
        REC_LOG("write error!!! return value = %d write_len = %d", ret, static_cast<int>(mOut.size()));
        return -1;
    }
    mOut.clear();
    return 0;
}

int PfSeparator::writeSpecial(SpecialFile& f) {
    if (f.out.empty()) {
        return 0;
    }
    if (write_to_file(f.fd.get(), f.out.data(), f.out.size()) != 0) {
        return -100;
    }
    f.out.clear();
    return 0;
}

int PfSeparator::flushSpecial(SpecialFile& f) {
    if (writeSpecial(f) != 0) {
        REC_LOG("write_pf_special_fixed_data return error, will stop logging");
        mStop(102);
        return -100;
    }
    return 0;
}

int PfSeparator::flushAll() {
    if (flushOut() != 0) {
        return -1;
    }
    for (SpecialFile& f : mSpecial) {
        if (const int ret = flushSpecial(f); ret != 0) {
            return ret;
        }
    }
    return 0;
}

int PfSeparator::keepCutHead(const uint8_t* head, size_t headLength) {
    const size_t rest = staged();
    REC_LOG("the stream ended inside a record head: %d bytes kept as they are", static_cast<int>(headLength + rest));
    if (save(head, headLength, false, 0) != 0 || (rest > 0 && save(mStage.data() + mStagePos, rest, false, 0) != 0)) {
        return -1;
    }
    mStagePos = mStage.size();
    mPhase = kSearch;
    return 0;
}

int PfSeparator::searchHead() {
    fill(1);
    while (staged() > 0) {
        const uint8_t b = mStage[mStagePos++];
        if (b != kSync) {
            // Bytes between records go on in order, in the same blocks as the records.
            if (save(&b, 1, false, 0) != 0) {
                return -1;
            }
            continue;
        }
        fill(8);
        if (staged() < 8) {
            if (mDraining) {
                return keepCutHead(&kSync, 1);
            }
            REC_LOG("loss data. will_read_len:%d, readed_len:%d", 8, static_cast<int>(staged()));
            mStagePos = mStage.size();
            return 0;
        }
        mRecord[0] = kSync;
        memcpy(mRecord + 1, mStage.data() + mStagePos, 8);
        mStagePos += 8;
        mType = mRecord[6];
        mLoadLen = get_be16(mRecord + 7);
        mReceivingLen = 0;
        // A type-17 record too short for its block head is taken as an ordinary record.
        if (mType == kTypeBlock && mLoadLen >= 10) {
            mPhase = kBlockHead;
            return 0;
        }
        if (save(mRecord, 9, false, 0) != 0) {
            return -1;
        }
        mPhase = mLoadLen > 0 ? kOther : kSearch;
        return 0;
    }
    return 0;
}

int PfSeparator::blockHead() {
    fill(10);
    if (staged() < 10) {
        if (mDraining) {
            return keepCutHead(mRecord, 9);
        }
        REC_LOG("loss data. will_read_len:%d, readed_len:%d", 10, static_cast<int>(staged()));
        mStagePos = mStage.size();
        return 0;
    }
    memcpy(mRecord + 9, mStage.data() + mStagePos, 10);
    mStagePos += 10;
    mModule = get_be32(mRecord + 9 + 4);
    const bool byteData = mRecord[9 + 9] == 0;
    mPhase = byteData ? kByteData : kNormalData;
    if (save(mRecord, sizeof(mRecord), byteData, mModule) != 0) {
        REC_LOG("write error!!! return value = %d write_len = %d", -1, 19);
        return -1;
    }
    mReceivingLen += 10;
    if (mReceivingLen >= mLoadLen) {
        mPhase = kSearch;
    }
    return 0;
}

int PfSeparator::payload() {
    const int remaining = mLoadLen - mReceivingLen;
    if (remaining > 0) {
        fill(1);
        const size_t n = std::min({static_cast<size_t>(remaining), kBlock, staged()});
        if (n == 0) {
            return 0;
        }
        if (save(mStage.data() + mStagePos, n, mPhase == kByteData, mModule) != 0) {
            REC_LOG("write error!!! return value = %d write_len = %d", -1, static_cast<int>(n));
            return -1;
        }
        mStagePos += n;
        mReceivingLen += static_cast<int>(n);
    }
    if (mReceivingLen >= mLoadLen) {
        mPhase = kSearch;
    }
    return 0;
}

int PfSeparator::save(const uint8_t* data, size_t length, bool byteData, uint32_t module) {
    if (data == nullptr || length == 0) {
        REC_LOG("invalid parameter.");
        return -1;
    }
    if (!byteData) {
        mOut.insert(mOut.end(), data, data + length);
        return mOut.size() >= kBlock ? flushOut() : 0;
    }
    const int type = module == kIpModule ? 1 : 0;
    if (!mSpecial[type].fd) {
        if (const int ret = openSpecial(type); ret != 0) {
            REC_LOG("openPfSpecialLogFile return:%d, byte_type:%d.", ret, type);
            return ret;
        }
    }
    const int ret = saveSpecial(type, data, length);
    if (ret != 0) {
        REC_LOG("save_pf_special_data error return:%d, byte_type:%d.", ret, type);
    }
    return ret;
}

int PfSeparator::openSpecial(int type) {
    if (type < 0 || type > 1) {
        REC_LOG("invalid parameter(byte_type:%d).", type);
        return -1;
    }
    SpecialFile& f = mSpecial[type];
    if (f.fd && writeSpecial(f) != 0) {
        return -100;
    }
    f.fd.reset();
    const std::string path = mFiles.folder(ELOG_CHANNEL_PFM) + f.name;
    // The previous file is kept as path.1, older ones one number up.
    shiftCopies(path, ".", static_cast<uint64_t>(std::max(0L, mCfg.circle_files)));
    for (int i = 0; i < kOpenTries; ++i) {
        f.fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (f.fd) {
            f.size = 0;
            return 0;
        }
        REC_LOG("open log file(%s) error: errno(%d-%s)\n", path.c_str(), errno, strerror(errno));
        sleepMs(200);
    }
    REC_LOG("can not open log file \"%s\" during %d times.", path.c_str(), kOpenTries);
    return -118;
}

int PfSeparator::saveSpecial(int type, const uint8_t* data, size_t length) {
    SpecialFile& f = mSpecial[type];
    const auto append = [&](const uint8_t* bytes, size_t n) {
        f.out.insert(f.out.end(), bytes, bytes + n);
        f.size += n;
        return f.out.size() >= kBlock ? writeSpecial(f) : 0;
    };
    if (mCfg.circle_size == 0) {
        if (append(data, length) != 0) {
            REC_LOG("write_pf_special_fixed_data return error, will stop logging");
            mStop(102);
            return -100;
        }
        return 0;
    }
    const uint64_t limit = static_cast<uint64_t>(mCfg.circle_size) * kMiB;
    if (f.size + length <= limit) {
        if (append(data, length) != 0) {
            mStop(102);
            return -100;
        }
        return 0;
    }
    const size_t part = f.size < limit ? static_cast<size_t>(limit - f.size) : 0;
    if (mCfg.circle_files == 0) {
        REC_LOG("lFile_len:%lu data_len:%lu > file_circle_sizes:%lu, will stop logging",
                static_cast<unsigned long>(f.size), static_cast<unsigned long>(length),
                static_cast<unsigned long>(limit));
        if (part > 0) {
            append(data, part);
        }
        mStop(91);
        return -117;
    }
    REC_LOG("will save data to next file! file_len = %ldB, m_circle_size = %dMB, while write %ldB",
            static_cast<long>(f.size), static_cast<int>(mCfg.circle_size), static_cast<long>(length));
    REC_LOG("one part data's len:%d; \r\n", static_cast<int>(part));
    if ((part > 0 && append(data, part) != 0) || openSpecial(type) != 0 ||
        (length > part && append(data + part, length - part) != 0)) {
        REC_LOG("save_data_to_next_file_treat return error, will stop logging");
        mStop(200);
        return -100;
    }
    return 0;
}

}  // namespace qv_elog
