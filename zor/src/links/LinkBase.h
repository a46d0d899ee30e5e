#pragma once
// The setting service's one link to the transmission daemon: received bytes go into a read buffer whose
// consumer thread hands them to the data receiver; bytes to send go into a write buffer whose consumer thread
// gives them to the transport. Any thread may write(); frames are written whole, one writer at a time.

#include <atomic>
#include <memory>
#include <mutex>

#include "runtime/CBuffer.h"

namespace zor {

class DataReceiver;

class LinkBase : public runtime::CBufferObserver {
public:
    ~LinkBase() override;
    LinkBase(const LinkBase&) = delete;
    LinkBase& operator=(const LinkBase&) = delete;

    /// Queues one frame for sending: 0 when queued. Without room in the write buffer the frame is dropped with
    /// an error line and -3. -4 unconstructed; -2 no bytes.
    int write(const char* buf, unsigned len);

    /// From now on received bytes are parsed by `receiver` (bytes that came earlier wait for it). -4 for null.
    int setDataReceiver(DataReceiver* receiver);
    int unSetDataReceiver();

    /// The two steps by which a transport's reader receives straight into the read buffer.
    int allocBuffer(char** p, unsigned* len);
    int fillBufferDone(char* p, unsigned len);

    /// The write buffer's consumer: sends what is queued, keeping it when the send fails.
    void onNotify(runtime::CBuffer* buffer) override;

protected:
    LinkBase();
    /// Starts both buffers' consumer threads; 0 or the buffer's error.
    int startBuffers();
    /// Ends the write path: joins the write buffer's consumer, so no send runs afterwards, and frees it;
    /// later writes give -4. A subclass calls it before it closes its transport.
    void stopWriting();
    /// Stops and joins both consumer threads and frees the buffers. A subclass calls it from its destructor,
    /// after closing its transport, so that no consumer calls into a half-destroyed link.
    void destroyBuffers();

    virtual int writeBytes(const char* buf, unsigned len) = 0;

    bool mConstructedDone = false;

private:
    class ReadBufferObserver : public runtime::CBufferObserver {
    public:
        explicit ReadBufferObserver(LinkBase* link) : mLink(link) {}
        void onNotify(runtime::CBuffer* buffer) override { mLink->readBufferReady(buffer); }

    private:
        LinkBase* mLink;
    };

    void readBufferReady(runtime::CBuffer* buffer);

    std::atomic<DataReceiver*> mDataReceiver{nullptr};
    std::mutex mWriteMutex;
    ReadBufferObserver mReadBufferObserver{this};
    std::unique_ptr<runtime::CBuffer> mReadBuffer;
    std::unique_ptr<runtime::CBuffer> mWriteBuffer;
};

}  // namespace zor
