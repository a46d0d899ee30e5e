#pragma once
// The process notice channel: one-way netlink multicast notices between the modem service and the log
// services ("PROCESS_NOTIFY:<event>"). Nothing is acknowledged or stored.

#include <atomic>
#include <cstdint>

enum notice_event : int {
    MODEM_DUMP = 0,
    PLOG_START = 1,
    RVXD_RESTART = 2,
};

inline constexpr int PROCESS_NOTIFY_NETLINK_PROTOCOL = 16;
inline constexpr uint32_t PROCESS_NOTIFY_GROUP = 1;
inline constexpr size_t PROCESS_NOTIFY_TEXT_MAX = 512;
inline constexpr size_t PROCESS_NOTIFY_HEADER_SIZE = 16;

/// The datagram. All integers in host order.
struct process_notify_msg {
    uint32_t length;  ///< 16 + text bytes
    uint16_t type;
    uint16_t flags;
    uint32_t sequence;
    uint32_t sender_pid;
    char text[PROCESS_NOTIFY_TEXT_MAX];  ///< no terminator
};
static_assert(sizeof(process_notify_msg) == 528);

/// Sends one notice on a socket of its own. 0, or -1 on any failure.
int send_process_notify(int event);

/// Which notices a listener recognises: the recorder hears all three, the log agent, which sends
/// PLOG_START itself, only MODEM_DUMP and RVXD_RESTART.
enum class NoticeVariant { Recorder, Agent };

/// Binds a listener and blocks until a recognised notice arrives; returns its event number, or -1 on a
/// socket failure or an empty receive. Once `stop` is true it returns the byte count of its last receive, 0
/// when nothing was received (a stop interrupts the wait at once when it is followed by process_notify_wake()):
/// a caller tests its flag before it takes the result for an event.
int monitor_process_notify_event(NoticeVariant variant = NoticeVariant::Recorder,
                                 const std::atomic<bool>* stop = nullptr);

/// Wakes every listener of this process that waits with a stop flag, so that it tests its flag.
void process_notify_wake();
