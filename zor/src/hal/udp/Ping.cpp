#include "hal/udp/Ping.h"

#include <arpa/inet.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "common/UniqueFd.h"

namespace zor {
namespace {

constexpr size_t ICMP_PKT_LEN = 64;
constexpr size_t ICMP_HDR_LEN = 8;
constexpr int NOT_ACKED = 1;
constexpr int ACKED = 0;
constexpr int kPollMs = 20;  // how soon the receiver sees the end of the probe

struct ping_pakcet_t {
    std::atomic<int16_t> seq{0};
    std::atomic<int32_t> flag{ACKED};
};

/// One call's state, shared by the sender (the caller) and the receiver thread.
struct Probe {
    common::UniqueFd socket;
    sockaddr_in sockaddr{};
    uint16_t id = 0;
    std::atomic<bool> is_running{false};
    int16_t send_num = 0;
    int16_t packet_send = 0;
    std::atomic<int16_t> packet_recv{0};
    std::vector<ping_pakcet_t> slots;
    std::mutex mutex;
    std::condition_variable answered;
};

/// Each probe has its own identifier, so that two probes at once (or another program's) never count each
/// other's replies.
uint16_t nextIdentifier() {
    static std::atomic<uint16_t> counter{0};
    return static_cast<uint16_t>(static_cast<unsigned>(getpid()) * 31u + counter.fetch_add(1));
}

void buildRequest(uint8_t (&pkt)[ICMP_PKT_LEN], uint16_t id, uint16_t seq) {
    memset(pkt, 0, sizeof(pkt));
    pkt[0] = ICMP_ECHO;
    pkt[1] = 0;
    // Identifier and sequence in host order: the reply carries them back unchanged.
    memcpy(pkt + 4, &id, sizeof(id));
    memcpy(pkt + 6, &seq, sizeof(seq));
    for (size_t i = ICMP_HDR_LEN; i < ICMP_PKT_LEN; ++i) {
        pkt[i] = static_cast<uint8_t>(i - ICMP_HDR_LEN);
    }
    const unsigned short sum = icmpChecksum(pkt, sizeof(pkt));
    memcpy(pkt + 2, &sum, sizeof(sum));
}

void handleReply(Probe& p, const uint8_t* buf, size_t len) {
    if (len < sizeof(ip)) {
        return;
    }
    const size_t ipLen = static_cast<size_t>(buf[0] & 0x0f) * 4;
    if (len < ipLen + ICMP_HDR_LEN || buf[ipLen] != ICMP_ECHOREPLY) {
        return;
    }
    in_addr source{};
    memcpy(&source, buf + 12, sizeof(source));
    uint16_t id = 0;
    int16_t seq = 0;
    memcpy(&id, buf + ipLen + 4, sizeof(id));
    memcpy(&seq, buf + ipLen + 6, sizeof(seq));
    if (id != p.id || source.s_addr != p.sockaddr.sin_addr.s_addr) {
        return;
    }
    for (auto& slot : p.slots) {
        int32_t waiting = NOT_ACKED;
        if (slot.seq.load() == seq && slot.flag.compare_exchange_strong(waiting, ACKED)) {
            {
                std::lock_guard lock(p.mutex);
                p.packet_recv.fetch_add(1);
            }
            p.answered.notify_all();
            return;
        }
    }
}

void receive(Probe& p) {
    while (p.is_running.load()) {
        pollfd pfd{p.socket.get(), POLLIN, 0};
        if (poll(&pfd, 1, kPollMs) <= 0) {
            continue;
        }
        uint8_t buf[ICMP_PKT_LEN + 60];
        const ssize_t n = recv(p.socket.get(), buf, sizeof(buf), 0);
        if (n > 0) {
            handleReply(p, buf, static_cast<size_t>(n));
        }
    }
}

}  // namespace

unsigned short icmpChecksum(const void* data, unsigned len) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t sum = 0;
    for (unsigned i = 0; i + 1 < len; i += 2) {
        uint16_t word = 0;
        memcpy(&word, bytes + i, sizeof(word));
        sum += word;
    }
    if ((len & 1u) != 0) {
        sum += bytes[len - 1];
    }
    sum = (sum >> 16) + (sum & 0xffff);
    sum += sum >> 16;
    return static_cast<unsigned short>(~sum);
}

bool ping(const char* ip, int count, int interval_ms) {
    if (ip == nullptr) {
        return false;
    }
    Probe p;
    p.sockaddr.sin_family = AF_INET;
    if (inet_pton(AF_INET, ip, &p.sockaddr.sin_addr) != 1) {
        return false;
    }
    p.send_num = static_cast<int16_t>(count <= 0 ? 3 : std::min(count, 1000));
    const int interval = std::max(interval_ms, 100);
    // The slots exist before the receiver starts, so no reply meets a half-built table.
    p.slots = std::vector<ping_pakcet_t>(static_cast<size_t>(p.send_num));
    p.socket.reset(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!p.socket) {
        return false;
    }
    p.id = nextIdentifier();
    p.is_running = true;
    std::thread receiver(receive, std::ref(p));

    for (int pass = 0; pass < p.send_num; ++pass) {
        ping_pakcet_t* slot = nullptr;
        for (auto& s : p.slots) {
            if (s.flag.load() == ACKED) {
                slot = &s;
                break;
            }
        }
        if (slot == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        slot->seq.store(p.packet_send);
        uint8_t pkt[ICMP_PKT_LEN];
        buildRequest(pkt, p.id, static_cast<uint16_t>(p.packet_send));
        slot->flag.store(NOT_ACKED);
        const ssize_t sent =
            sendto(p.socket.get(), pkt, sizeof(pkt), 0, reinterpret_cast<sockaddr*>(&p.sockaddr), sizeof(p.sockaddr));
        if (sent != static_cast<ssize_t>(sizeof(pkt))) {
            slot->flag.store(ACKED);
            continue;
        }
        ++p.packet_send;
        std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    }
    {
        std::unique_lock lock(p.mutex);
        p.answered.wait_for(lock, std::chrono::milliseconds(interval) * p.send_num,
                            [&p] { return p.packet_recv.load() >= p.send_num; });
    }
    p.is_running = false;
    receiver.join();
    return p.packet_recv.load() == p.send_num;
}

}  // namespace zor
