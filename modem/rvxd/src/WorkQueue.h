#pragma once
// A bounded queue drained by one worker thread of the given name, as the plug-ins use for their read and write
// work and the AT extension for its messages. Posting never waits: a full queue refuses the item.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "common/ThreadName.h"

namespace rvxd {

template <typename Item>
class WorkQueue {
public:
    /// `name` (a literal: it must outlive the queue) is the worker thread's.
    WorkQueue(const char* name, size_t depth, std::function<void(Item&)> work)
        : mName(name), mDepth(depth), mWork(std::move(work)) {}
    ~WorkQueue() { stop(); }

    void start() {
        std::lock_guard lock(mMutex);
        if (mThread.joinable()) {
            return;
        }
        mStop = false;
        mThread = std::thread([this] { run(); });
    }
    void stop() {
        {
            std::lock_guard lock(mMutex);
            mStop = true;
        }
        mCv.notify_all();
        if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) {
            mThread.join();
        }
        std::lock_guard lock(mMutex);
        mItems.clear();
    }
    bool running() {
        std::lock_guard lock(mMutex);
        return mThread.joinable() && !mStop;
    }
    /// False when the queue is full or stopped.
    bool post(Item item) {
        {
            std::lock_guard lock(mMutex);
            if (mStop || !mThread.joinable() || mItems.size() >= mDepth) {
                return false;
            }
            mItems.push_back(std::move(item));
        }
        mCv.notify_one();
        return true;
    }

private:
    void run() {
        common::nameThisThread(mName);
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mMutex);
                mCv.wait(lock, [this] { return mStop || !mItems.empty(); });
                if (mStop) {
                    return;
                }
                item = std::move(mItems.front());
                mItems.pop_front();
            }
            mWork(item);
        }
    }

    const char* const mName;
    const size_t mDepth;
    std::function<void(Item&)> mWork;
    std::mutex mMutex;
    std::condition_variable mCv;
    std::deque<Item> mItems;
    bool mStop = true;
    std::thread mThread;
};

}  // namespace rvxd
