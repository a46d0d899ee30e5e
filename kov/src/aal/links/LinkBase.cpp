#include "aal/links/LinkBase.h"

#include <algorithm>
#include <chrono>

#include <runtime/Log.h>

#include "aal/security/SecurityManager.h"
#include "aal/setting/Settings.h"

namespace kov {
namespace {

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

LinkBase::LinkBase()
    : mReadBufferObserver(std::make_unique<ReadBufferObserver>(this)),
      mReadBuffer(std::make_unique<runtime::CBuffer>(BUFFER_SIZE, NOTIFY_THRESHOLD, mReadBufferObserver.get())),
      mWriteBuffer(std::make_unique<runtime::CBuffer>(BUFFER_SIZE, NOTIFY_THRESHOLD, this)) {
    mConstructedDone = true;
    LOGV("Construct LinkBase done!");
}

LinkBase::~LinkBase() {
    stop();
    LOGV("Destruct LinkBase done!");
}

void LinkBase::stop() {
    // The write buffer's thread feeds the encryption stage, whose thread calls writeBytes(); the read buffer's
    // thread feeds the decryption stage, whose thread calls the observers. Each goes before what it calls.
    SecurityManager* security = SecurityManager::getInstance();
    mWriteBuffer.reset();
    if (mEncrypted && security) {
        security->destroyStageOf(this);
    }
    mReadBuffer.reset();
    if (mEncrypted && security) {
        security->destroyStageOf(mReadBufferObserver.get());
    }
    mEncrypted = false;
}

int LinkBase::init() {
    if (!mConstructedDone || !mReadBuffer || !mWriteBuffer) {
        return -4;
    }
    if (mInitDone) {
        return 0;
    }
    for (runtime::CBuffer* buffer : {mReadBuffer.get(), mWriteBuffer.get()}) {
        int ret = buffer->init();
        if (ret != 0) {
            LOGW("Failed to call CBuffer::init! ret:0x%x", static_cast<unsigned>(ret));
            return ret;
        }
    }
    mInitDone = true;
    return 0;
}

int LinkBase::open(LinkAttribute* attr) {
    if (!attr || !attr->isEncryptEnabled()) {
        return 0;
    }
    mEncrypted = true;
    // A link that could not decrypt would hand ciphertext to its receiver: it does not open.
    int ret = mReadBuffer->enableDecrypt(true);
    if (ret != 0) {
        LOGW("Failed to call CBuffer::enableDecrypt! ret:0x%x", static_cast<unsigned>(ret));
        return ret;
    }
    ret = mWriteBuffer->enableEncrypt(true);
    if (ret != 0) {
        LOGW("Failed to call CBuffer::enableEncrypt! ret:0x%x", static_cast<unsigned>(ret));
    }
    return ret;
}

int LinkBase::write(const char* data, unsigned len) {
    if (!mConstructedDone || !mInitDone || !mWriteBuffer) {
        return -4;
    }
    if (!data || len == 0) {
        LOGW("Invalid input parameters!");
        return -2;
    }
    std::lock_guard lock(mWriteMutex);
    int ret = mWriteBuffer->writeBuffer(data, len);
    if (ret != 0) {
        logDrop(len);
        return -3;
    }
    return 0;
}

void LinkBase::logDrop(unsigned len) {
    ++mDropped;
    int64_t now = nowMs();
    if (now - mLastDropLogMs >= 1000) {
        LOGW("Write buffer full: dropped %llu frame(s), the last of %u bytes",
             static_cast<unsigned long long>(mDropped), len);
        mDropped = 0;
        mLastDropLogMs = now;
    }
}

int LinkBase::registerObserver(LinkObserver* observer) {
    if (!mConstructedDone || !mInitDone) {
        return -4;
    }
    if (!observer) {
        LOGW("Invalid input parameters!");
        return -2;
    }
    std::lock_guard lock(mObsMutex);
    if (std::find(mObservers.begin(), mObservers.end(), observer) != mObservers.end()) {
        LOGI("Observer has been registered!");
        return 0;
    }
    mObservers.push_back(observer);
    return 0;
}

int LinkBase::unregisterObserver(LinkObserver* observer) {
    if (!mConstructedDone || !mInitDone) {
        return -4;
    }
    if (!observer) {
        LOGW("Invalid input parameters!");
        return -2;
    }
    std::lock_guard lock(mObsMutex);
    std::erase(mObservers, observer);
    return 0;
}

int LinkBase::allocBuffer(char** buf, unsigned* len) {
    return mReadBuffer ? mReadBuffer->getWriteBuffer(buf, len) : -4;
}

int LinkBase::fillBufferDone(char* buf, unsigned len) {
    return mReadBuffer ? mReadBuffer->writeBufferDone(buf, len) : -4;
}

void LinkBase::readBufferReady(runtime::CBuffer* buffer) {
    if (!buffer) {
        LOGW("Invalid input parameters!");
        return;
    }
    std::lock_guard lock(mObsMutex);
    for (LinkObserver* observer : mObservers) {
        observer->dataReceived(LinkObserver::LINK_EVENT_DATA_RECEIVED, 0, buffer);
    }
}

int LinkBase::writeBytesCounted(const char* data, unsigned len, unsigned* written) {
    int ret = writeBytes(data, len);
    *written = ret == 0 ? len : 0;
    return ret;
}

void LinkBase::onNotify(runtime::CBuffer* buffer) {
    if (!buffer) {
        LOGW("Invalid input parameters!");
        return;
    }
    const char* region = nullptr;
    unsigned length = 0;
    if (buffer->getReadBuffer(&region, &length) != 0 || !region || length == 0) {
        LOGV("No data available in the buffer!");
        return;
    }
    // A retry sends only what the failed attempt left: the peer must not get the written part twice.
    unsigned sent = 0;
    for (int attempt = 0;; ++attempt) {
        unsigned written = 0;
        int ret = writeBytesCounted(region + sent, length - sent, &written);
        sent += std::min(written, length - sent);
        if (ret == 0) {
            break;
        }
        LOGW("Failed to call writeBytes(%d)! ret:0x%x", attempt, static_cast<unsigned>(ret));
        if (attempt >= Settings::PackageSendingRetries || sent == length) {
            break;
        }
    }
    int ret = buffer->readBufferDone(region, length);
    if (ret != 0) {
        LOGW("Failed to call CBuffer::readBufferDone! ret:0x%x", static_cast<unsigned>(ret));
    }
}

}  // namespace kov
