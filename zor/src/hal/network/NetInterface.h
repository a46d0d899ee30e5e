#pragma once
// Plain functions over the kernel's IPv4 interface, route and link interfaces. Each call opens its own
// socket for one request and closes it again; nothing is kept between calls, so any thread may call them.
//
// Results: 0 success; -2 invalid argument (null, buffer too small, not an IPv4 address); -1 no socket (or an
// address that cannot be written as text); -13 the request failed; -6 a /proc file could not be opened.

#include <net/route.h>

#include <atomic>
#include <cstdint>

struct nlmsghdr;

namespace zor {

struct ifr_name_t {
    char dev_name[16];
    bool used;
};
static_assert(sizeof(ifr_name_t) == 17);

struct libnet_rtentry_t {
    char dev_name[16];
    bool used;
    rtentry route;  // route.rt_dev points at dev_name
};

/// Interface names of /proc/net/dev; `input_len` must hold at least 128 entries.
int get_if_dev_name(ifr_name_t* ifr_names, unsigned input_len, int* dev_nums);

int get_if_ip_addr(const char* dev, char* ip);  // ip: 16 bytes
int set_if_ip_addr(const char* dev, const char* ip);
int get_if_brd_addr(const char* dev, char* brd);
int set_if_brd_addr(const char* dev, const char* brd);
int get_if_netmask_addr(const char* dev, char* mask);
int set_if_netmask_addr(const char* dev, const char* mask);
int get_if_mac_addr(const char* dev, uint8_t* mac, unsigned len);
/// Takes the interface down and sets its Ethernet address; it stays down.
int set_if_mac_addr(const char* dev, const uint8_t* mac);
int get_if_flags(const char* dev, short* flags);
int set_if_flags(const char* dev, short flags);
int get_if_mtu(const char* dev, int* mtu);
int set_if_mtu(const char* dev, int mtu);
/// Takes the interface down and renames it; it stays down.
int change_if_name(const char* old_name, const char* new_name);
/// The kernel's interface list into `input_len` (at least 4096) bytes of ifreq records.
int get_ifconfig(void* ifrs, unsigned input_len, int* ifreq_nums);
int get_ethtool_ecmd(const char* dev, uint32_t* speed, uint8_t* duplex, uint8_t* autoneg, uint32_t* supported,
                     uint32_t* advertising);
int set_ethtool_ecmd(const char* dev, uint32_t speed, uint8_t duplex, uint8_t autoneg);
int get_ethtool_link(const char* dev, uint32_t* data);

/// An address field of /proc/net/route (8 hexadecimal characters, upper-cased in place) to a socket
/// address; 8, or -1 for a character that is not hexadecimal.
int change_char_to_sockaddr(char* text, sockaddr* addr);
/// The routes of /proc/net/route that are up; `input_len` must hold at least 128 entries.
int get_route_table(libnet_rtentry_t* route_tables, unsigned input_len, int* rt_table_nums);

int add_route_rule(const char* dst_type, const char* dst_addr, const char* netmask_addr, const char* gw_addr,
                   const char* dev_name);
int del_route_rule(const char* dst_type, const char* dst_addr, const char* netmask_addr, const char* gw_addr,
                   const char* dev_name);
int add_route_rule_def_gw(const char* gw, const char* dev);
int del_route_rule_def_gw(const char* gw, const char* dev);
int add_route_rule_def_dev(const char* dev);
int del_route_rule_def_dev(const char* dev);

using ifinfomsg_fp = void (*)(nlmsghdr* message, void* ctx);
using ifaddrmsg_fp = void (*)(nlmsghdr* message, void* ctx);
using rtmsg_fp = void (*)(nlmsghdr* message, void* ctx);

/// Watches link, IPv4 address and IPv4 route notices on the caller's thread until *start_running is
/// cleared (seen within 15 s).
int monitor_network_status(ifinfomsg_fp ifinfomsg_cb, ifaddrmsg_fp ifaddrmsg_cb, rtmsg_fp rtmsg_cb,
                           const std::atomic<bool>* start_running, void* p_ctx);
void print_ifinfomsg(nlmsghdr* message, void* ctx);
void print_ifaddrmsg(nlmsghdr* message, void* ctx);
void print_rtmsg(nlmsghdr* message, void* ctx);

}  // namespace zor
