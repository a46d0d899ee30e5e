#define LOG_TAG "ALooper"

#include "media/stagefright/foundation/ALooper.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "media/stagefright/foundation/AHandler.h"
#include "media/stagefright/foundation/AMessage.h"
#include "utils/Log.h"

namespace android {

namespace {

std::atomic<ALooper::handler_id> sNextHandlerId{1};
std::atomic<bool> sPriorityRefusalLogged{false};

// Messages in posting order, in storage that is kept: a deque would free and allocate a block every few dozen
// posts as the queue moves through memory, and the data loops post for every readable region.
class FifoQueue {
public:
    using Event = std::pair<int64_t, sp<AMessage>>;  // due time, message

    bool empty() const { return mCount == 0; }
    Event& front() { return mSlots[mHead]; }
    void pop_front() {
        mSlots[mHead].second.clear();
        mHead = (mHead + 1) & (mSlots.size() - 1);
        --mCount;
    }
    void emplace_back(int64_t due, const sp<AMessage>& msg) {
        if (mCount == mSlots.size()) {
            grow();
        }
        mSlots[(mHead + mCount) & (mSlots.size() - 1)] = Event(due, msg);
        ++mCount;
    }
    void swap(FifoQueue& other) noexcept {
        mSlots.swap(other.mSlots);
        std::swap(mHead, other.mHead);
        std::swap(mCount, other.mCount);
    }

private:
    void grow() {
        std::vector<Event> larger(mSlots.empty() ? 16 : mSlots.size() * 2);
        for (size_t i = 0; i < mCount; ++i) {
            larger[i] = std::move(mSlots[(mHead + i) & (mSlots.size() - 1)]);
        }
        mSlots.swap(larger);
        mHead = 0;
    }

    std::vector<Event> mSlots;  // a power of two long
    size_t mHead = 0;
    size_t mCount = 0;
};

}  // namespace

// What the loop thread works on. The thread holds it too, so that a looper released from a handler
// (on the loop's own thread) leaves the thread something valid to finish with.
struct ALooper::Queue {
    std::mutex lock;
    std::condition_variable wake;
    // Most posts have no delay: they go to a plain queue in posting order, and only delayed ones pay for the
    // ordered map. Each keeps its due time, so that the two merge in time order.
    FifoQueue ready;
    std::multimap<int64_t, sp<AMessage>> events;  // delayed, by due time; equal times in posting order
    bool stopping = false;
    // The loop thread waits on `wake`: only then does a post need to wake it, which costs a system call.
    bool sleeping = false;
    int64_t sleepingUntil = 0;  // what it waits for; INT64_MAX for nothing at all
    pthread_t thread{};
    std::string name;
    int32_t priority = PRIORITY_DEFAULT;

    /// The next message due at or before `now`, or none.
    sp<AMessage> takeDue(int64_t now) {
        const bool delayedFirst = !events.empty() && events.begin()->first <= now &&
                                  (ready.empty() || events.begin()->first < ready.front().first);
        if (delayedFirst) {
            sp<AMessage> msg = std::move(events.begin()->second);
            events.erase(events.begin());
            return msg;
        }
        if (!ready.empty()) {
            sp<AMessage> msg = std::move(ready.front().second);
            ready.pop_front();
            return msg;
        }
        return nullptr;
    }

    void sleep(std::unique_lock<std::mutex>& guard) {
        sleeping = true;
        if (events.empty()) {
            sleepingUntil = INT64_MAX;
            wake.wait(guard);
        } else {
            sleepingUntil = events.begin()->first;
            wake.wait_until(guard, std::chrono::steady_clock::time_point(std::chrono::microseconds(sleepingUntil)));
        }
        sleeping = false;
    }

    void loop() {
        std::unique_lock guard(lock);
        for (;;) {
            if (stopping) {
                return;
            }
            sp<AMessage> msg = takeDue(GetNowUs());
            if (msg == nullptr) {
                sleep(guard);
                continue;
            }
            guard.unlock();
            msg->deliver();
            msg.clear();  // its objects go on this thread, before the next message
            guard.lock();
        }
    }

    static void* run(void* arg) {
        std::unique_ptr<std::shared_ptr<Queue>> owned(static_cast<std::shared_ptr<Queue>*>(arg));
        const std::shared_ptr<Queue> self = std::move(*owned);
        owned.reset();
        pthread_setname_np(pthread_self(), self->name.substr(0, 15).c_str());
        if (self->priority != PRIORITY_DEFAULT &&
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), self->priority) != 0 &&
            !sPriorityRefusalLogged.exchange(true)) {
            ALOGW("%s: priority %d refused (%s); loops run at the default priority", self->name.c_str(), self->priority,
                  strerror(errno));
        }
        self->loop();
        return nullptr;
    }
};

ALooper::ALooper() : mQueue(std::make_shared<Queue>()) {}

ALooper::~ALooper() {
    stop();
    // Its handlers are free to be registered with another loop.
    for (const auto& [id, weak] : mHandlers) {
        if (const sp<AHandler> handler = weak.promote()) {
            handler->setID(0, nullptr);
        }
    }
}

int64_t ALooper::GetNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ALooper::setName(const char* name) {
    std::lock_guard guard(mLock);
    mName = name ? name : "";
}

ALooper::handler_id ALooper::registerHandler(const sp<AHandler>& handler) {
    if (handler == nullptr) {
        return BAD_VALUE;
    }
    const handler_id id = sNextHandlerId.fetch_add(1);
    if (!handler->setID(id, this)) {
        return INVALID_OPERATION;
    }
    std::lock_guard guard(mLock);
    mHandlers[id] = handler;
    return id;
}

void ALooper::unregisterHandler(handler_id handlerID) {
    sp<AHandler> handler;
    {
        std::lock_guard guard(mLock);
        const auto it = mHandlers.find(handlerID);
        if (it == mHandlers.end()) {
            return;
        }
        handler = it->second.promote();
        mHandlers.erase(it);
    }
    if (handler != nullptr) {
        handler->setID(0, nullptr);
    }
}

status_t ALooper::start(bool runOnCallingThread, bool canCallJava, int32_t priority) {
    if (runOnCallingThread || canCallJava) {
        return INVALID_OPERATION;
    }
    std::lock_guard guard(mLock);
    if (mRunning) {
        return INVALID_OPERATION;
    }
    mQueue->name = mName;
    mQueue->priority = priority;
    auto arg = std::make_unique<std::shared_ptr<Queue>>(mQueue);
    if (const int error = pthread_create(&mQueue->thread, nullptr, &Queue::run, arg.get()); error != 0) {
        ALOGE("%s: cannot start its thread: %s", mName.c_str(), strerror(error));
        return -error;
    }
    arg.release();  // the thread owns it now
    mRunning = true;
    return NO_ERROR;
}

status_t ALooper::stop() {
    std::shared_ptr<Queue> queue;
    {
        std::lock_guard guard(mLock);
        if (!mRunning) {
            return INVALID_OPERATION;
        }
        // Later posts wait in a fresh queue for the next start.
        queue = std::exchange(mQueue, std::make_shared<Queue>());
        mRunning = false;
    }
    std::multimap<int64_t, sp<AMessage>> dropped;
    FifoQueue droppedReady;
    {
        std::lock_guard guard(queue->lock);
        queue->stopping = true;
        dropped.swap(queue->events);
        droppedReady.swap(queue->ready);
    }
    queue->wake.notify_all();
    dropped.clear();  // unhandled; their objects go now, while the current message may still run
    droppedReady = FifoQueue();
    if (pthread_equal(queue->thread, pthread_self())) {
        pthread_detach(queue->thread);  // the loop ends when the current message returns
    } else {
        pthread_join(queue->thread, nullptr);
    }
    return NO_ERROR;
}

status_t ALooper::post(const sp<AMessage>& msg, int64_t delayUs) {
    std::shared_ptr<Queue> queue;
    {
        std::lock_guard guard(mLock);
        queue = mQueue;
    }
    const int64_t now = GetNowUs();
    const int64_t delay = delayUs < 0 ? 0 : delayUs;
    const int64_t due = delay > INT64_MAX - now ? INT64_MAX : now + delay;
    {
        std::lock_guard guard(queue->lock);
        if (queue->stopping) {
            return -ENOENT;  // posted into the loop that stop() is ending
        }
        if (delay == 0) {
            queue->ready.emplace_back(now, msg);
        } else {
            queue->events.emplace(due, msg);  // behind every message due at the same time: posting order holds
        }
        // A loop that is busy finds the message itself; a sleeping one needs waking only for an earlier one.
        if (!queue->sleeping || due >= queue->sleepingUntil) {
            return NO_ERROR;
        }
        queue->sleeping = false;  // one wake-up is enough for the posts that follow until it runs
    }
    queue->wake.notify_one();
    return NO_ERROR;
}

}  // namespace android
