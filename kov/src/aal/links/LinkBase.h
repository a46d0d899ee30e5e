#pragma once
// LinkBase: what every link shares. A link owns a read buffer (filled by its driver's reader, consumed by its
// observers on the buffer's thread) and a write buffer (filled by every thread that routes toward the peer,
// consumed by the link's own write path, which calls the driver). On an encrypted link a decryption stage stands
// between the read buffer and the observers and an encryption stage between the write buffer and the write path.
//
// Threads: the producers of the write buffer are serialised by mWriteMutex; only the write path calls
// writeBytes(). stop() ends every buffer thread, users before what they use; each link class calls it first in
// its destructor, after the link manager has closed the driver.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <runtime/CBuffer.h>

#include "aal/links/LinkAttribute.h"
#include "aal/links/LinkObserver.h"

namespace kov {

class LinkBase : public runtime::CBufferObserver {
public:
    static constexpr unsigned BUFFER_SIZE = runtime::CBuffer::DEFAULT_CBUFFER_SIZE;
    static constexpr unsigned NOTIFY_THRESHOLD = runtime::CBuffer::DEFAULT_NOTIFY_THRESHOLD;

    LinkBase();
    ~LinkBase() override;
    LinkBase(const LinkBase&) = delete;
    LinkBase& operator=(const LinkBase&) = delete;

    /// Starts both buffer threads. 0; -4 unconstructed; the buffer's code.
    int init();
    /// The base part of every link's open: puts the cipher stages in place for an encrypted link. 0, or the
    /// buffer's code when a stage could not be installed (the link must then not open).
    virtual int open(LinkAttribute* attr);
    virtual int close() = 0;
    virtual int getAttr(LinkAttribute* attr) = 0;
    virtual int setAttr(LinkAttribute* attr) = 0;
    virtual int setState(LinkAttribute::LinkState state) = 0;

    /// Queues bytes for the peer, all or nothing. 0; -4 not initialised; -2 null or empty; -3 no room (the
    /// bytes are dropped, queued ones are kept).
    int write(const char* data, unsigned len);
    int registerObserver(LinkObserver* observer);
    int unregisterObserver(LinkObserver* observer);
    LinkAttribute::LinkState getState() const { return mState; }

    /// The write path, on the consumer thread of the write buffer (or of the encryption stage).
    void onNotify(runtime::CBuffer* buffer) override;
    /// Ends the buffer threads and frees buffers and stages in the order that keeps every thread off what is
    /// freed. Idempotent.
    void stop();

protected:
    /// Sends bytes through the driver.
    virtual int writeBytes(const char* data, unsigned len) = 0;
    /// The write path's only call into the link class: writeBytes(), telling in `*written` (0 on entry) how many
    /// of the bytes went out, also before a failure, so that a retry sends only the rest. This form takes a failed
    /// write as nothing sent; a driver that can stop partway overrides it.
    virtual int writeBytesCounted(const char* data, unsigned len, unsigned* written);
    /// For the driver's reader: a region of the read buffer to receive into, and its commit.
    int allocBuffer(char** buf, unsigned* len);
    int fillBufferDone(char* buf, unsigned len);
    void readBufferReady(runtime::CBuffer* buffer);

    bool mConstructedDone = false;
    bool mInitDone = false;
    std::mutex mLock;  // state changes and driver use of the link class
    LinkAttribute::LinkState mState = LinkAttribute::LINK_STATE_INACTIVE;

private:
    class ReadBufferObserver final : public runtime::CBufferObserver {
    public:
        explicit ReadBufferObserver(LinkBase* link) : mLink(link) {}
        void onNotify(runtime::CBuffer* buffer) override {
            if (mLink) {
                mLink->readBufferReady(buffer);
            }
        }

    private:
        LinkBase* mLink;
    };

    void logDrop(unsigned len);

    std::mutex mObsMutex;
    std::vector<LinkObserver*> mObservers;
    std::unique_ptr<ReadBufferObserver> mReadBufferObserver;
    std::unique_ptr<runtime::CBuffer> mReadBuffer;
    std::unique_ptr<runtime::CBuffer> mWriteBuffer;
    std::mutex mWriteMutex;
    bool mEncrypted = false;
    // Drops at a full write buffer are counted and reported at most once a second.
    uint64_t mDropped = 0;
    int64_t mLastDropLogMs = 0;
};

}  // namespace kov
