#include "runtime/RecordBuffer.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "runtime/Clock.h"

namespace runtime {

RecordBuffer::RecordBuffer(unsigned bufSize, unsigned recordBlockSize)
    : mRecordBuffer(std::make_unique<CBuffer>(bufSize, recordBlockSize, &mWriter)) {
    mConstructedDone = mRecordBuffer->isConstructed();
}

RecordBuffer::~RecordBuffer() {
    // What is still queued explains the last moments (a failed start among them): write it before stopping.
    drain();
    mRecordBuffer.reset();
    if (mFileDescriptor != nullptr) {
        fclose(mFileDescriptor);
    }
}

int RecordBuffer::init(const char* pFileName, bool keepLast) {
    if (!mConstructedDone) {
        return -4;
    }
    if (mInitDone) {
        return 0;
    }
    if (pFileName == nullptr) {
        return -1;
    }
    struct stat st {};
    if (keepLast && stat(pFileName, &st) == 0 && st.st_size > 0) {
        char last[512];
        snprintf(last, sizeof(last), "%s_last", pFileName);
        rename(pFileName, last);
    }
    FILE* file = fopen(pFileName, "we");
    if (file == nullptr) {
        return -1;
    }
    {
        std::lock_guard lock(mFileLock);
        mFileDescriptor = file;
    }
    if (const int ret = mRecordBuffer->init(); ret != 0) {
        std::lock_guard lock(mFileLock);
        fclose(mFileDescriptor);
        mFileDescriptor = nullptr;
        return ret;
    }
    mInitDone = true;
    return 0;
}

int RecordBuffer::writeBuffer(const char* pBytes, unsigned size) {
    std::lock_guard lock(mWriteLock);
    return mRecordBuffer->writeBuffer(pBytes, size);
}

int RecordBuffer::clearBuffer() {
    std::lock_guard lock(mWriteLock);
    return mRecordBuffer->clearBuffer();
}

void RecordBuffer::onNotify(CBuffer* buffer) {
    const char* region = nullptr;
    unsigned size = 0;
    std::lock_guard lock(mFileLock);
    if (buffer->getReadBuffer(&region, &size) != 0) {
        return;
    }
    if (mFileDescriptor != nullptr) {
        fwrite(region, 1, size, mFileDescriptor);
        fflush(mFileDescriptor);
    }
    buffer->readBufferDone(region, size);
}

void RecordBuffer::drain() {
    if (!mRecordBuffer) {
        return;
    }
    std::lock_guard lock(mFileLock);
    const char* region = nullptr;
    unsigned size = 0;
    while (mRecordBuffer->getReadBuffer(&region, &size) == 0) {
        if (mFileDescriptor != nullptr) {
            fwrite(region, 1, size, mFileDescriptor);
        }
        mRecordBuffer->readBufferDone(region, size);
    }
    if (mFileDescriptor != nullptr) {
        fflush(mFileDescriptor);
    }
}

LogManager::LogManager(RecordFileOptions options)
    : RecordBuffer(MAX_LOG_BUFFER_SIZE, LOG_RECORD_BLOCK_SIZE), mOptions(std::move(options)) {}

LogManager::~LogManager() {
    // Detach first, so that no line arrives while the file is being closed.
    if (mLogHandle != nullptr) {
        log_close(mLogHandle);
        mLogHandle = nullptr;
    }
}

bool LogManager::init() {
    if (mInitDone) {
        return true;
    }
    if (RecordBuffer::init(mOptions.path.c_str(), mOptions.keepLast) != 0) {
        return false;
    }
    log_set_level(mLogLevel);
    mLogHandle = log_open(&LogManager::logWriteCb, this);
    return mLogHandle != nullptr;
}

int LogManager::setLevel(LogLevel level) {
    mLogLevel = level;
    log_set_level(level);
    return 0;
}

int LogManager::setLevel(const char* /*tag*/, LogLevel level) {
    return setLevel(level);
}

void LogManager::logWriteCb(LogLevel level, const char* pFormat, const char* /*pTag*/, void* pContext) {
    static constexpr char kLetters[] = "?EWIDV";
    if (pContext == nullptr || pFormat == nullptr || level < LOG_LEVEL_ERR || level > LOG_LEVEL_VER) {
        return;
    }
    auto* self = static_cast<LogManager*>(pContext);
    if (self->mLogLevel.load() < level) {
        return;
    }
    char line[MAX_LOG_BUF_SIZE];
    int length = 0;
    if (self->mOptions.timeStamp) {
        calendar_t cal{};
        get_calendar_time(&cal);
        length = snprintf(line, sizeof(line), "%s %c/%s\n", cal.str, kLetters[level], pFormat);
    } else {
        length = snprintf(line, sizeof(line), "%c/%s\n", kLetters[level], pFormat);
    }
    if (length <= 0) {
        return;
    }
    const unsigned size = static_cast<unsigned>(length) < sizeof(line) ? static_cast<unsigned>(length)
                                                                       : static_cast<unsigned>(sizeof(line) - 1);
    self->writeBuffer(line, size);
}

RecordManager::RecordManager(RecordFileOptions options)
    : RecordBuffer(MAX_RECORD_BUFFER_SIZE, RECORD_BLOCK_SIZE), mOptions(std::move(options)) {}

bool RecordManager::init() {
    return mInitDone || RecordBuffer::init(mOptions.path.c_str(), mOptions.keepLast) == 0;
}

int RecordManager::write(const char* pBuf, unsigned size) {
    return writeBuffer(pBuf, size);
}

int Record::write(const char* format, ...) {
    RecordManager* manager = RecordManager::getInstance();
    if (manager == nullptr) {
        return -4;
    }
    char text[512];
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (length <= 0) {
        return -2;
    }
    const unsigned size = static_cast<unsigned>(length) < sizeof(text) ? static_cast<unsigned>(length)
                                                                       : static_cast<unsigned>(sizeof(text) - 1);
    return manager->write(text, size);
}

}  // namespace runtime
