#include "hal/network/NetInterface.h"

#include <arpa/inet.h>
#include <linux/ethtool.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/UniqueFd.h"
#include "runtime/Log.h"

namespace zor {
namespace {

constexpr int kOk = 0;
constexpr int kNoSocket = -1;
constexpr int kInvalid = -2;
constexpr int kNoFile = -6;
constexpr int kIoctlFailed = -13;
constexpr unsigned kMinNameEntries = 128;
// Attribute types kept per family; the kernel's tables are at least this long.
constexpr int kLinkAttrs = 36;
constexpr int kAddrAttrs = 9;
constexpr int kRouteAttrs = 18;
static_assert(IFLA_IFNAME < kLinkAttrs && IFA_ADDRESS < kAddrAttrs && RTA_GATEWAY < kRouteAttrs);

common::UniqueFd datagramSocket(const char* func) {
    common::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        LOGE("%s: create sockfd failed. errno: %s", func, strerror(errno));
    }
    return fd;
}

/// One ioctl on a fresh socket; the request record is prepared by the caller.
int request(const char* func, unsigned long req, void* arg) {
    const common::UniqueFd fd = datagramSocket(func);
    if (!fd) {
        return kNoSocket;
    }
    if (ioctl(fd.get(), req, arg) < 0) {
        LOGE("%s: ioctl error errno:%s\n", func, strerror(errno));
        return kIoctlFailed;
    }
    return kOk;
}

bool prepare(ifreq& ifr, const char* dev) {
    if (dev == nullptr || strlen(dev) >= IFNAMSIZ) {
        return false;
    }
    memset(&ifr, 0, sizeof(ifr));
    memcpy(ifr.ifr_name, dev, strlen(dev));
    return true;
}

int getAddr(const char* func, unsigned long req, const char* dev, char* out, const char* what) {
    ifreq ifr;
    if (out == nullptr || !prepare(ifr, dev)) {
        LOGE("%s:Invalided input parameter\n", func);
        return kInvalid;
    }
    const int ret = request(func, req, &ifr);
    if (ret != kOk) {
        return ret;
    }
    memset(out, 0, INET_ADDRSTRLEN);
    const auto* sin = reinterpret_cast<const sockaddr_in*>(&ifr.ifr_addr);
    if (inet_ntop(AF_INET, &sin->sin_addr, out, INET_ADDRSTRLEN) == nullptr) {
        LOGE("%s: change sockaddr_in to %s failed\n", func, what);
        return kNoSocket;
    }
    return kOk;
}

bool parseAddr(const char* text, sockaddr* out) {
    auto* sin = reinterpret_cast<sockaddr_in*>(out);
    memset(sin, 0, sizeof(*sin));
    sin->sin_family = AF_INET;
    return text != nullptr && inet_pton(AF_INET, text, &sin->sin_addr) == 1;
}

int setAddr(const char* func, unsigned long req, const char* dev, const char* text, const char* what) {
    ifreq ifr;
    if (text == nullptr || !prepare(ifr, dev)) {
        LOGE("%s:Invalided input parameter\n", func);
        return kInvalid;
    }
    if (!parseAddr(text, &ifr.ifr_addr)) {
        LOGE("%s: the input %s is not valied\n", func, what);
        return kInvalid;
    }
    return request(func, req, &ifr);
}

/// Clears IFF_UP when set: the hardware address and the name change only on an interface that is down.
int takeDown(const char* func, ifreq& ifr) {
    int ret = request(func, SIOCGIFFLAGS, &ifr);
    if (ret == kOk && (ifr.ifr_flags & IFF_UP) != 0) {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags & ~IFF_UP);
        ret = request(func, SIOCSIFFLAGS, &ifr);
    }
    return ret;
}

int ethtool(const char* func, const char* dev, void* cmd) {
    ifreq ifr;
    if (!prepare(ifr, dev)) {
        LOGE("%s:Invalided input parameter\n", func);
        return kInvalid;
    }
    ifr.ifr_data = static_cast<char*>(cmd);
    return request(func, SIOCETHTOOL, &ifr);
}

int routeRule(const char* func, unsigned long req, const char* dst_type, const char* dst_addr, const char* netmask_addr,
              const char* gw_addr, const char* dev_name) {
    if (dst_addr == nullptr || netmask_addr == nullptr ||
        (req == SIOCADDRT && gw_addr == nullptr && dev_name == nullptr)) {
        LOGE("%s:Invalided input parameter\n", func);
        return kInvalid;
    }
    rtentry rt{};
    if (dst_type != nullptr && strncmp(dst_type, "net", 3) == 0) {
        rt.rt_flags = RTF_UP;
    } else if (dst_type != nullptr && strncmp(dst_type, "host", 4) == 0) {
        rt.rt_flags = RTF_UP | RTF_HOST;
    }
    if (!parseAddr(dst_addr, &rt.rt_dst)) {
        LOGE("%s: the input dst_addr is Invalided\n", func);
        return kInvalid;
    }
    if (!parseAddr(netmask_addr, &rt.rt_genmask)) {
        LOGE("%s: the input netmask_addr is Invalided\n", func);
        return kInvalid;
    }
    if (gw_addr != nullptr && strcmp(gw_addr, "0.0.0.0") != 0) {
        if (!parseAddr(gw_addr, &rt.rt_gateway)) {
            LOGE("%s: the input gw_addr is Invalided\n", func);
            return kInvalid;
        }
        rt.rt_flags = RTF_UP | RTF_GATEWAY;
    }
    char dev[IFNAMSIZ] = {};
    if (dev_name != nullptr) {
        snprintf(dev, sizeof(dev), "%s", dev_name);
        rt.rt_dev = dev;
    }
    return request(func, req, &rt);
}

int defaultGateway(const char* func, unsigned long req, const char* gw, const char* dev) {
    if (gw == nullptr) {
        LOGE("%s:Invalided input parameter\n", func);
        return kInvalid;
    }
    sockaddr probe{};
    if (!parseAddr(gw, &probe)) {
        LOGE("%s: the input def_gw is Invalided\n", func);
        return kInvalid;
    }
    return routeRule(func, req, "net", "0.0.0.0", "0.0.0.0", gw, dev);
}

int defaultDevice(const char* func, unsigned long req, const char* dev) {
    if (dev == nullptr) {
        LOGE("%s:Invalided input parameter\n", func);
        return kInvalid;
    }
    return routeRule(func, req, "net", "0.0.0.0", "0.0.0.0", nullptr, dev);
}

constexpr size_t align4(size_t n) {
    return (n + 3) & ~size_t{3};
}

/// Indexes the route attributes that follow a family header of `headerSize` bytes in `message`: those of a
/// type below `max` land in `table`.
void indexAttributes(const nlmsghdr* message, size_t headerSize, const rtattr** table, int max) {
    memset(table, 0, sizeof(rtattr*) * static_cast<size_t>(max));
    const size_t offset = align4(sizeof(nlmsghdr)) + align4(headerSize);
    if (message->nlmsg_len < offset) {
        return;
    }
    const char* data = reinterpret_cast<const char*>(message) + offset;
    size_t len = message->nlmsg_len - offset;
    while (len >= sizeof(rtattr)) {
        rtattr attr;
        memcpy(&attr, data, sizeof(attr));
        if (attr.rta_len < sizeof(rtattr) || attr.rta_len > len) {
            return;
        }
        if (attr.rta_type < max) {
            table[attr.rta_type] = reinterpret_cast<const rtattr*>(data);
        }
        const size_t step = align4(attr.rta_len);
        if (step >= len) {
            return;
        }
        data += step;
        len -= step;
    }
}

const void* attributeData(const rtattr* attr) {
    return reinterpret_cast<const char*>(attr) + align4(sizeof(rtattr));
}

}  // namespace

int get_if_dev_name(ifr_name_t* ifr_names, unsigned input_len, int* dev_nums) {
    if (ifr_names == nullptr || dev_nums == nullptr || input_len < kMinNameEntries * sizeof(ifr_name_t)) {
        LOGE("%s: Invalided input parameter\n", __func__);
        return kInvalid;
    }
    FILE* f = fopen("/proc/net/dev", "re");
    if (f == nullptr) {
        LOGE("%s: open the net device failed. errno: %s\n", __func__, strerror(errno));
        return kNoFile;
    }
    const unsigned capacity = input_len / static_cast<unsigned>(sizeof(ifr_name_t));
    unsigned n = 0;
    char line[512];
    for (int header = 0; header < 2 && fgets(line, sizeof(line), f) != nullptr; ++header) {
    }
    while (n < capacity && fgets(line, sizeof(line), f) != nullptr) {
        const char* name = line;
        while (*name == ' ' || *name == '\t') {
            ++name;
        }
        const char* colon = strchr(name, ':');
        if (colon == nullptr) {
            continue;
        }
        ifr_name_t& entry = ifr_names[n++];
        memset(&entry, 0, sizeof(entry));
        memcpy(entry.dev_name, name, std::min<size_t>(static_cast<size_t>(colon - name), sizeof(entry.dev_name) - 1));
        entry.used = true;
    }
    fclose(f);
    *dev_nums = static_cast<int>(n);
    return kOk;
}

int get_if_ip_addr(const char* dev, char* ip) {
    return getAddr(__func__, SIOCGIFADDR, dev, ip, "ip_address");
}
int set_if_ip_addr(const char* dev, const char* ip) {
    return setAddr(__func__, SIOCSIFADDR, dev, ip, "ip_address");
}
int get_if_brd_addr(const char* dev, char* brd) {
    return getAddr(__func__, SIOCGIFBRDADDR, dev, brd, "brd_address");
}
int set_if_brd_addr(const char* dev, const char* brd) {
    return setAddr(__func__, SIOCSIFBRDADDR, dev, brd, "brd_address");
}
int get_if_netmask_addr(const char* dev, char* mask) {
    return getAddr(__func__, SIOCGIFNETMASK, dev, mask, "netmask_address");
}
int set_if_netmask_addr(const char* dev, const char* mask) {
    return setAddr(__func__, SIOCSIFNETMASK, dev, mask, "netmask_address");
}

int get_if_mac_addr(const char* dev, uint8_t* mac, unsigned len) {
    ifreq ifr;
    if (mac == nullptr || len < 6 || !prepare(ifr, dev)) {
        LOGE("%s:Invalided input parameter\n", __func__);
        return kInvalid;
    }
    const int ret = request(__func__, SIOCGIFHWADDR, &ifr);
    if (ret == kOk) {
        memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    }
    return ret;
}

int set_if_mac_addr(const char* dev, const uint8_t* mac) {
    ifreq ifr;
    if (mac == nullptr || !prepare(ifr, dev)) {
        LOGE("%s:Invalided input parameter\n", __func__);
        return kInvalid;
    }
    int ret = takeDown(__func__, ifr);
    if (ret != kOk) {
        return ret;
    }
    ifr.ifr_hwaddr.sa_family = 1;  // ARPHRD_ETHER
    memcpy(ifr.ifr_hwaddr.sa_data, mac, 6);
    return request(__func__, SIOCSIFHWADDR, &ifr);
}

int get_if_flags(const char* dev, short* flags) {
    ifreq ifr;
    if (flags == nullptr || !prepare(ifr, dev)) {
        LOGE("%s:Invalided input parameter\n", __func__);
        return kInvalid;
    }
    const int ret = request(__func__, SIOCGIFFLAGS, &ifr);
    if (ret == kOk) {
        *flags = ifr.ifr_flags;
    }
    return ret;
}

int set_if_flags(const char* dev, short flags) {
    ifreq ifr;
    if (!prepare(ifr, dev)) {
        LOGE("%s:Invalided input parameter\n", __func__);
        return kInvalid;
    }
    ifr.ifr_flags = flags;
    return request(__func__, SIOCSIFFLAGS, &ifr);
}

int get_if_mtu(const char* dev, int* mtu) {
    ifreq ifr;
    if (mtu == nullptr || !prepare(ifr, dev)) {
        LOGE("%s:Invalided input parameter\n", __func__);
        return kInvalid;
    }
    const int ret = request(__func__, SIOCGIFMTU, &ifr);
    if (ret == kOk) {
        *mtu = ifr.ifr_mtu;
    }
    return ret;
}

int set_if_mtu(const char* dev, int mtu) {
    ifreq ifr;
    if (!prepare(ifr, dev)) {
        LOGE("%s:Invalided input parameter\n", __func__);
        return kInvalid;
    }
    ifr.ifr_mtu = mtu == -1 ? 0 : mtu;
    return request(__func__, SIOCSIFMTU, &ifr);
}

int change_if_name(const char* old_name, const char* new_name) {
    ifreq ifr;
    if (new_name == nullptr || strlen(new_name) >= IFNAMSIZ || !prepare(ifr, old_name)) {
        LOGE("%s:Invalided input parameter\n", __func__);
        return kInvalid;
    }
    const int ret = takeDown(__func__, ifr);
    if (ret != kOk) {
        return ret;
    }
    memcpy(ifr.ifr_newname, new_name, strlen(new_name) + 1);
    return request(__func__, SIOCSIFNAME, &ifr);
}

int get_ifconfig(void* ifrs, unsigned input_len, int* ifreq_nums) {
    if (ifrs == nullptr || ifreq_nums == nullptr || input_len < 4096) {
        LOGE("%s:Invalided input parameter\n", __func__);
        return kInvalid;
    }
    ifconf ifc{};
    ifc.ifc_len = static_cast<int>(input_len);
    ifc.ifc_buf = static_cast<char*>(ifrs);
    const int ret = request(__func__, SIOCGIFCONF, &ifc);
    if (ret == kOk) {
        *ifreq_nums = ifc.ifc_len / static_cast<int>(sizeof(ifreq));
    }
    return ret;
}

int get_ethtool_ecmd(const char* dev, uint32_t* speed, uint8_t* duplex, uint8_t* autoneg, uint32_t* supported,
                     uint32_t* advertising) {
    if (speed == nullptr || duplex == nullptr || autoneg == nullptr || supported == nullptr || advertising == nullptr) {
        LOGE("%s:Invalided input parameter\n", __func__);
        return kInvalid;
    }
    ethtool_cmd cmd{};
    cmd.cmd = ETHTOOL_GSET;
    const int ret = ethtool(__func__, dev, &cmd);
    if (ret == kOk) {
        *speed = static_cast<uint32_t>(cmd.speed_hi) << 16 | cmd.speed;
        *duplex = cmd.duplex;
        *autoneg = cmd.autoneg;
        *supported = cmd.supported;
        *advertising = cmd.advertising;
    }
    return ret;
}

int set_ethtool_ecmd(const char* dev, uint32_t speed, uint8_t duplex, uint8_t autoneg) {
    ethtool_cmd cmd{};
    cmd.cmd = ETHTOOL_GSET;
    int ret = ethtool(__func__, dev, &cmd);
    if (ret != kOk) {
        return ret;
    }
    if (autoneg != 0 && cmd.advertising == 0) {
        LOGE("%s:Invalided input parameter\n", __func__);
        return kInvalid;
    }
    cmd.cmd = ETHTOOL_SSET;
    cmd.speed = static_cast<uint16_t>(speed & 0xffff);
    cmd.speed_hi = static_cast<uint16_t>(speed >> 16);
    cmd.duplex = duplex;
    cmd.autoneg = autoneg;
    return ethtool(__func__, dev, &cmd);
}

int get_ethtool_link(const char* dev, uint32_t* data) {
    if (data == nullptr) {
        LOGE("%s:Invalided input parameter\n", __func__);
        return kInvalid;
    }
    ethtool_value value{};
    value.cmd = ETHTOOL_GLINK;
    const int ret = ethtool(__func__, dev, &value);
    if (ret == kOk) {
        *data = value.data;
    }
    return ret;
}

int change_char_to_sockaddr(char* text, sockaddr* addr) {
    if (text == nullptr || addr == nullptr) {
        return -1;
    }
    uint32_t value = 0;
    for (int i = 0; i < 8; ++i) {
        text[i] = static_cast<char>(toupper(static_cast<unsigned char>(text[i])));
        const char c = text[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return -1;
        }
        value = value << 4 | digit;
    }
    auto* sin = reinterpret_cast<sockaddr_in*>(addr);
    memset(sin, 0, sizeof(*sin));
    sin->sin_family = AF_INET;
    sin->sin_addr.s_addr = value;  // the kernel printed the address as it holds it in memory
    return 8;
}

int get_route_table(libnet_rtentry_t* route_tables, unsigned input_len, int* rt_table_nums) {
    if (route_tables == nullptr || rt_table_nums == nullptr || input_len < kMinNameEntries * 104u) {
        LOGE("%s:Invalided input parameter\n", __func__);
        return kInvalid;
    }
    FILE* f = fopen("/proc/net/route", "re");
    if (f == nullptr) {
        LOGE("%s: open the net device failed. errno: %s\n", __func__, strerror(errno));
        return kNoFile;
    }
    const unsigned capacity = input_len / static_cast<unsigned>(sizeof(libnet_rtentry_t));
    unsigned filled = 0;
    char line[512];
    if (fgets(line, sizeof(line), f) != nullptr) {
        while (filled < capacity && fgets(line, sizeof(line), f) != nullptr) {
            char dev[16] = {};
            char dst[129] = {};
            char gw[129] = {};
            char mask[129] = {};
            unsigned flags = 0;
            int refcnt = 0;
            int use = 0;
            int metric = 0;
            int mtu = 0;
            int window = 0;
            int irtt = 0;
            const int fields = sscanf(line, "%15s %128s %128s %X %d %d %d %128s %d %d %d", dev, dst, gw, &flags,
                                      &refcnt, &use, &metric, mask, &mtu, &window, &irtt);
            if (fields < 10 || (flags & RTF_UP) == 0 || strlen(dst) < 8 || strlen(gw) < 8 || strlen(mask) < 8) {
                continue;
            }
            // Only filled entries count: a caller walks the first *rt_table_nums of them.
            libnet_rtentry_t& e = route_tables[filled];
            memset(&e, 0, sizeof(e));
            memcpy(e.dev_name, dev, strlen(dev));
            if (change_char_to_sockaddr(dst, &e.route.rt_dst) < 0 ||
                change_char_to_sockaddr(gw, &e.route.rt_gateway) < 0 ||
                change_char_to_sockaddr(mask, &e.route.rt_genmask) < 0) {
                continue;
            }
            e.used = true;
            e.route.rt_flags = static_cast<unsigned short>(flags);
            e.route.rt_dev = e.dev_name;
            ++filled;
        }
    }
    fclose(f);
    *rt_table_nums = static_cast<int>(filled);
    return kOk;
}

int add_route_rule(const char* dst_type, const char* dst_addr, const char* netmask_addr, const char* gw_addr,
                   const char* dev_name) {
    return routeRule(__func__, SIOCADDRT, dst_type, dst_addr, netmask_addr, gw_addr, dev_name);
}
int del_route_rule(const char* dst_type, const char* dst_addr, const char* netmask_addr, const char* gw_addr,
                   const char* dev_name) {
    return routeRule(__func__, SIOCDELRT, dst_type, dst_addr, netmask_addr, gw_addr, dev_name);
}
int add_route_rule_def_gw(const char* gw, const char* dev) {
    return defaultGateway(__func__, SIOCADDRT, gw, dev);
}
int del_route_rule_def_gw(const char* gw, const char* dev) {
    return defaultGateway(__func__, SIOCDELRT, gw, dev);
}
int add_route_rule_def_dev(const char* dev) {
    return defaultDevice(__func__, SIOCADDRT, dev);
}
int del_route_rule_def_dev(const char* dev) {
    return defaultDevice(__func__, SIOCDELRT, dev);
}

int monitor_network_status(ifinfomsg_fp ifinfomsg_cb, ifaddrmsg_fp ifaddrmsg_cb, rtmsg_fp rtmsg_cb,
                           const std::atomic<bool>* start_running, void* p_ctx) {
    if (start_running == nullptr) {
        return kInvalid;
    }
    const common::UniqueFd fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd) {
        LOGE("%s: create socketfd failed\n", __func__);
        return kNoSocket;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    const int bound = bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof(local));
    if (bound < 0) {
        LOGE("%s: bind socketfd failed\n", __func__);
        return bound;
    }
    alignas(nlmsghdr) char buf[2048];
    while (start_running->load()) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd.get(), &readable);
        timeval timeout{15, 0};
        const int ready = select(fd.get() + 1, &readable, nullptr, nullptr, &timeout);
        if (ready < 0) {
            LOGE("%s: select error\n", __func__);
            continue;
        }
        if (ready == 0) {
            continue;
        }
        const ssize_t n = recv(fd.get(), buf, sizeof(buf), 0);
        if (n < static_cast<ssize_t>(sizeof(nlmsghdr))) {
            continue;
        }
        unsigned len = static_cast<unsigned>(n);
        // The buffer is aligned for nlmsghdr and NLMSG_NEXT steps by NLMSG_ALIGNTO, so every header it yields is
        // aligned; clang cannot see that through the macro's char arithmetic.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wcast-align"
#endif
        for (auto* nh = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(nh, len); nh = NLMSG_NEXT(nh, len)) {
            switch (nh->nlmsg_type) {
                case NLMSG_ERROR:
                case NLMSG_DONE:
                    break;
                case RTM_NEWLINK:
                case RTM_DELLINK:
                    if (ifinfomsg_cb != nullptr) {
                        ifinfomsg_cb(nh, p_ctx);
                    }
                    break;
                case RTM_NEWADDR:
                case RTM_DELADDR:
                    if (ifaddrmsg_cb != nullptr) {
                        ifaddrmsg_cb(nh, p_ctx);
                    }
                    break;
                case RTM_NEWROUTE:
                case RTM_DELROUTE:
                    if (rtmsg_cb != nullptr) {
                        rtmsg_cb(nh, p_ctx);
                    }
                    break;
                default:
                    LOGW("nh->nlmsg_type = %d\n", nh->nlmsg_type);
                    break;
            }
        }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    }
    return bound;
}

void print_ifinfomsg(nlmsghdr* message, void* /*ctx*/) {
    const rtattr* table[kLinkAttrs];
    indexAttributes(message, sizeof(ifinfomsg), table, kLinkAttrs);
    if (table[IFLA_IFNAME] != nullptr) {
        LOGE("%s", static_cast<const char*>(attributeData(table[IFLA_IFNAME])));
    }
}

void print_ifaddrmsg(nlmsghdr* message, void* /*ctx*/) {
    const rtattr* table[kAddrAttrs];
    indexAttributes(message, sizeof(ifaddrmsg), table, kAddrAttrs);
    char text[INET_ADDRSTRLEN] = {};
    if (table[IFA_ADDRESS] != nullptr) {
        inet_ntop(AF_INET, attributeData(table[IFA_ADDRESS]), text, sizeof(text));
    }
}

void print_rtmsg(nlmsghdr* message, void* /*ctx*/) {
    const rtattr* table[kRouteAttrs];
    indexAttributes(message, sizeof(rtmsg), table, kRouteAttrs);
    char text[INET_ADDRSTRLEN] = {};
    for (const int type : {RTA_DST, RTA_GATEWAY}) {
        if (table[type] != nullptr) {
            inet_ntop(AF_INET, attributeData(table[type]), text, sizeof(text));
        }
    }
}

}  // namespace zor
