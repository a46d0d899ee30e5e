#pragma once
// The log and record files. RecordBuffer queues bytes in a CBuffer whose consumer thread appends them to a file;
// LogManager is the log sink (stamps, filters and queues every log line), RecordManager the raw record file.
// Any thread may log; only the buffer's thread touches the file. The daemon hands in the file path, whether lines
// carry a calendar stamp, and whether the previous file is kept as "<name>_last" (else it is truncated).

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/CBuffer.h"
#include "runtime/Log.h"
#include "runtime/Singleton.h"

namespace runtime {

inline constexpr unsigned MAX_LOG_BUFFER_SIZE = 6291456;
inline constexpr unsigned MAX_RECORD_BUFFER_SIZE = 524288;
inline constexpr unsigned LOG_RECORD_BLOCK_SIZE = 128;
inline constexpr unsigned RECORD_BLOCK_SIZE = 32;

struct RecordFileOptions {
    std::string path;
    /// Each log line starts with the calendar time.
    bool timeStamp = true;
    /// An earlier non-empty file is kept as "<path>_last".
    bool keepLast = true;
};

class RecordBuffer {
public:
    RecordBuffer(unsigned bufSize, unsigned recordBlockSize);
    /// Writes out what is still queued, then stops the buffer and closes the file.
    virtual ~RecordBuffer();

    /// Opens the file (keeping the earlier one as "_last" when asked) and starts the writer. -4 unconstructed,
    /// -1 null name or the file cannot be created, else the buffer's start result.
    int init(const char* pFileName, bool keepLast);
    /// Queues bytes, all or nothing (-2, -3 or 0). Callers on several threads are serialised.
    int writeBuffer(const char* pBytes, unsigned size);
    int clearBuffer();

    /// On the buffer's thread: appends one readable region to the file.
    void onNotify(CBuffer* buffer);

protected:
    bool mConstructedDone = false;
    bool mInitDone = false;

private:
    // The buffer's observer is a member, not this object, so that it stays whole while a derived manager is
    // being destroyed and the buffer's thread may still call it.
    class Writer : public CBufferObserver {
    public:
        explicit Writer(RecordBuffer* owner) : mOwner(owner) {}
        void onNotify(CBuffer* buffer) override { mOwner->onNotify(buffer); }

    private:
        RecordBuffer* mOwner;
    };

    void drain();

    Writer mWriter{this};
    std::unique_ptr<CBuffer> mRecordBuffer;
    std::mutex mWriteLock;
    std::mutex mFileLock;
    FILE* mFileDescriptor = nullptr;
};

class LogManager : public RecordBuffer, public Singleton<LogManager> {
public:
    ~LogManager() override;

    int setLevel(LogLevel level);
    int setLevel(const char* tag, LogLevel level);
    LogLevel getLevel() const { return mLogLevel; }

    /// The sink registered with log_open: stamps, filters and queues one line.
    static void logWriteCb(LogLevel level, const char* pFormat, const char* pTag, void* pContext);

private:
    friend Singleton<LogManager>;
    explicit LogManager(RecordFileOptions options);
    bool init();

    RecordFileOptions mOptions;
    std::atomic<LogLevel> mLogLevel{LOG_LEVEL_INF};
    log_handle_t* mLogHandle = nullptr;
};

class RecordManager : public RecordBuffer, public Singleton<RecordManager> {
public:
    int write(const char* pBuf, unsigned size);

private:
    friend Singleton<RecordManager>;
    explicit RecordManager(RecordFileOptions options);
    bool init();

    RecordFileOptions mOptions;
};

class Record {
public:
    /// Formats at most 511 characters into the record file. -4 without a RecordManager.
    static int write(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

}  // namespace runtime
