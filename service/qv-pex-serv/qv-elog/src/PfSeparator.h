#pragma once
// The PF record separator: the PFM stream carries PF trace records, and the payload of byte-data records
// (type 17 with a block head whose byte 9 is 0) goes to a file of its own by module: ip_data.bin for module
// 437, binary_data.bin for the others. Everything else, bytes between records included, goes to the PFM
// stream's files in order.
//
// Threads: offer() runs in the PFM channel's downlink treat thread; one thread of the separator's own cuts the
// records and writes every PFM file while the separator is in use.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ElogConfig.h"
#include "ElogFiles.h"
#include "common/UniqueFd.h"
#include "qv_pex_pub/ring_buf.h"

namespace qv_elog {

class PfSeparator {
public:
    static constexpr int kRingSize = 393216;

    /// `stop` announces an exit status and ends the recorder; `terminate` ends it after a failed step.
    PfSeparator(const elog_config_st& cfg, ElogFiles& files, std::function<void(int)> stop,
                std::function<void()> terminate);
    ~PfSeparator();
    PfSeparator(const PfSeparator&) = delete;
    PfSeparator& operator=(const PfSeparator&) = delete;

    /// Empties the record state, makes the ring and starts the thread. 0, or -118.
    int start();
    /// Lets the thread cut and write what the ring still holds, ends it, closes the special files and frees the
    /// ring.
    void stop();
    /// The thread starts cutting once the recorder runs.
    void setRunning(bool running) { mRunning = running; }

    /// A block of the PFM stream: into the ring whole, or dropped with a "loss data" line that counts its bytes
    /// when the ring has no room.
    void offer(const uint8_t* data, int length);

private:
    enum Phase : uint8_t { kSearch = 1, kBlockHead = 2, kOther = 3, kByteData = 4, kNormalData = 5 };
    struct SpecialFile {
        const char* name;
        common::UniqueFd fd;
        uint64_t size = 0;           ///< bytes taken for the file, those still in `out` included
        std::vector<uint8_t> out{};  ///< written in blocks, not record by record
    };

    static void* threadMain(void* self);
    /// One pass over what has arrived. 0, or -1 when a write failed.
    int step();
    /// Makes `need` bytes (at most 10) staged: what is staged already, else what the ring holds, moved behind
    /// the bytes not yet used; waits up to a second for them.
    void fill(size_t need);
    size_t staged() const { return mStage.size() - mStagePos; }
    int searchHead();
    int blockHead();
    int payload();
    int save(const uint8_t* data, size_t length, bool byteData, uint32_t module);
    /// Writes what `mOut` and the special files' buffers hold. 0, or the failure of a write.
    int flushAll();
    int flushOut();
    int flushSpecial(SpecialFile& f);
    /// Writes a special file's buffer. 0, or -100.
    int writeSpecial(SpecialFile& f);
    /// At the end of the stream, a record cut inside its head is kept as plain bytes.
    int keepCutHead(const uint8_t* head, size_t headLength);
    int openSpecial(int type);
    int saveSpecial(int type, const uint8_t* data, size_t length);

    const elog_config_st& mCfg;
    ElogFiles& mFiles;
    std::function<void(int)> mStop;
    std::function<void()> mTerminate;
    RingBuf mRing;
    bool mRingReady = false;
    pthread_t mThread = 0;
    std::atomic<bool> mRunning{false};
    /// Set by stop(): the thread ends once the ring and the stage are empty, and waits for no more bytes.
    std::atomic<bool> mDraining{false};

    /// Bytes taken from the ring and not yet cut; what is used is dropped, so it never holds more than kStageMax.
    std::vector<uint8_t> mStage;
    size_t mStagePos = 0;
    /// The PFM stream's bytes (records and what lies between them), written in blocks of kBlock.
    std::vector<uint8_t> mOut;
    uint8_t mRecord[19] = {};
    int mLoadLen = 0;
    int mReceivingLen = 0;
    uint8_t mType = 0;
    uint32_t mModule = 0;
    uint8_t mPhase = kSearch;
    SpecialFile mSpecial[2] = {{"binary_data.bin", {}, 0}, {"ip_data.bin", {}, 0}};
};

}  // namespace qv_elog
