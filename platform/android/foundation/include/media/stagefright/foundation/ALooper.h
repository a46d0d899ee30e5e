#pragma once
// ALooper: a message loop on a thread of its own. Handlers registered with it receive the messages
// posted to them, one at a time, in the order they fall due; messages due at the same time keep their
// posting order. stop() joins the thread and drops the messages still queued without handling them.
//
// Messages posted before start(), or after stop(), wait for the next start. Any thread may post,
// register and unregister; start and stop are for the loop's owner.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "utils/Errors.h"
#include "utils/RefBase.h"
#include "utils/ThreadDefs.h"

namespace android {

struct AHandler;
struct AMessage;

class ALooper : public RefBase {
public:
    using handler_id = int32_t;

    ALooper();

    /// The loop thread's name (the system keeps the first 15 characters).
    void setName(const char* name);

    /// Gives the handler an id and binds it to this loop; INVALID_OPERATION when it is bound already.
    handler_id registerHandler(const sp<AHandler>& handler);
    /// The handler gets no further messages, also none that are already queued.
    void unregisterHandler(handler_id handlerID);

    /// Starts the loop on a new thread at `priority` (a nice value). A priority the system refuses is
    /// logged once and the thread runs at the default priority. The loop always runs on a thread of its
    /// own and no thread here runs a Java runtime: either option set is INVALID_OPERATION.
    status_t start(bool runOnCallingThread = false, bool canCallJava = false, int32_t priority = PRIORITY_DEFAULT);
    /// Stops the loop and joins its thread (from the loop's own thread: lets it end after the current
    /// message). Queued messages are dropped. The loop may be started again.
    status_t stop();

    /// Microseconds of the monotonic clock.
    static int64_t GetNowUs();

protected:
    ~ALooper() override;

private:
    friend struct AMessage;
    struct Queue;

    status_t post(const sp<AMessage>& msg, int64_t delayUs);

    std::mutex mLock;  // start, stop, name and the handler table
    std::string mName = "ALooper";
    std::map<handler_id, wp<AHandler>> mHandlers;
    bool mRunning = false;
    std::shared_ptr<Queue> mQueue;  // shared with the thread, which may outlive a looper it destroys
};

}  // namespace android
