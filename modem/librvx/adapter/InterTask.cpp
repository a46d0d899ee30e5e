// Inter-task message channels: a posted message is copied and handed to the channel's handler on the
// channel's own dispatcher thread, in posting order.
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rvx/rvx_adapter.h"

namespace {

struct Message {
    uint32_t id;
    std::vector<uint8_t> data;
};

struct Channel {
    std::string name;
    tp_comm_handler handler;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Message> queue;
    std::thread thread;

    void run() {
        for (;;) {
            Message m;
            {
                std::unique_lock lock(mutex);
                cv.wait(lock, [this] { return !queue.empty(); });
                m = std::move(queue.front());
                queue.pop_front();
            }
            handler(m.id, m.data.empty() ? nullptr : m.data.data(), static_cast<uint32_t>(m.data.size()));
        }
    }
};

std::mutex gMutex;
std::map<std::string, std::unique_ptr<Channel>> gChannels;
std::map<uint32_t, Channel*> gRoutes;

}  // namespace

void tp_comm_init(int) {}

int tp_comm_channel_create(const char* name, tp_comm_handler handler, int) {
    if (name == nullptr || handler == nullptr) {
        return -1;
    }
    std::lock_guard lock(gMutex);
    if (gChannels.count(name) != 0) {
        return -1;
    }
    auto channel = std::make_unique<Channel>();
    channel->name = name;
    channel->handler = handler;
    Channel* raw = channel.get();
    // The channel lives for the life of the process; its thread never ends.
    raw->thread = std::thread([raw] { raw->run(); });
    raw->thread.detach();
    gChannels[name] = std::move(channel);
    return 0;
}

int tp_comm_channel_reg_msg(const char* name, uint32_t msg_id) {
    std::lock_guard lock(gMutex);
    auto it = gChannels.find(name != nullptr ? name : "");
    if (it == gChannels.end()) {
        return -1;
    }
    gRoutes[msg_id] = it->second.get();
    return 0;
}

int tp_comm_channel_post_msg(int, uint32_t msg_id, const void* data, uint32_t len) {
    Channel* channel = nullptr;
    {
        std::lock_guard lock(gMutex);
        auto it = gRoutes.find(msg_id);
        if (it == gRoutes.end()) {
            return -1;
        }
        channel = it->second;
    }
    Message m{msg_id, {}};
    if (data != nullptr && len > 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m.data.assign(bytes, bytes + len);
    }
    {
        std::lock_guard lock(channel->mutex);
        channel->queue.push_back(std::move(m));
    }
    channel->cv.notify_one();
    return 0;
}
