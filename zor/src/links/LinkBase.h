#pragma once
// The setting service's one link to the transmission daemon, on top of the runtime's Link and its two rings:
// received bytes go to the data receiver, on the read buffer's consumer thread; bytes to send go out on the write
// buffer's consumer thread, and bytes that the transport would not take stay in the buffer for the next signal.
// Any thread may write(); frames are written whole, one writer at a time.
//
// Unlike kov::LinkBase (the base of every link in kov's link table, with observers, states and encryption, which
// drops what it could not send after a retry), this link has one receiver and never gives up on its bytes.

#include <atomic>

#include "runtime/Link.h"

namespace zor {

class DataReceiver;

class LinkBase : public runtime::Link {
public:
    /// From now on received bytes are parsed by `receiver` (bytes that came earlier wait for it). -4 for null.
    int setDataReceiver(DataReceiver* receiver);
    int unSetDataReceiver();

protected:
    LinkBase();

    void readBufferReady(runtime::CBuffer* buffer) override;

private:
    std::atomic<DataReceiver*> mDataReceiver{nullptr};
};

}  // namespace zor
