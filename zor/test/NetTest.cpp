/*
 * Checks the ping, interface and route helpers against the running system, and the serial echo
 * matcher on plain buffers without a port. The network tests bring the loopback interface up, set
 * its address and add a route, so they need the rights to change the network configuration. The
 * route added is deleted again at the end of its test.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>

#include <cstring>
#include <vector>

#include "dpc/BoardChecker.h"
#include "hal/network/NetInterface.h"
#include "hal/udp/Ping.h"

namespace zor {
namespace {

// Adds IFF_UP to the flags already set instead of replacing them. A failed ASSERT here leaves only
// this helper, and the calling test goes on.
void loopbackUp() {
    short flags = 0;
    ASSERT_EQ(get_if_flags("lo", &flags), 0);
    ASSERT_EQ(set_if_flags("lo", static_cast<short>(flags | IFF_UP)), 0);
}

TEST(PingTest, RefusesBadAddressesWithoutSending) {
    EXPECT_FALSE(ping(nullptr, 3, 100));
    EXPECT_FALSE(ping("192.168.1", 3, 100));
    EXPECT_FALSE(ping("not an address", 3, 100));
}

TEST(PingTest, AnsweredProbesPassAndUnansweredOnesFail) {
    loopbackUp();
    EXPECT_TRUE(ping("127.0.0.1", 3, 100));
    EXPECT_TRUE(ping("127.0.0.1", 0, 10));  // 3 requests at 100 ms
    // Nobody answers there (no route in the board): every request is lost.
    EXPECT_FALSE(ping("10.255.255.1", 2, 100));
}

TEST(PingTest, ChecksumFoldsCarries) {
    const uint8_t data[] = {0x08, 0x00, 0x00, 0x00, 0xff, 0xff, 0x01, 0x00};
    // Words 0x0008 + 0x0000 + 0xffff + 0x0001 (host order, little-endian) = 0x10008 -> 0x0009 -> ~ = 0xfff6.
    EXPECT_EQ(icmpChecksum(data, sizeof(data)), 0xfff6);
}

// The second argument is the buffer's size in bytes, and 2175 is one byte less than the smallest
// size shown to be accepted.
TEST(NetInterfaceTest, ListsInterfaceNamesWithoutColons) {
    std::vector<ifr_name_t> names(128);
    int count = 0;
    EXPECT_EQ(get_if_dev_name(names.data(), 2175, &count), -2);
    EXPECT_EQ(get_if_dev_name(nullptr, 2176, &count), -2);
    ASSERT_EQ(get_if_dev_name(names.data(), 2176, &count), 0);
    ASSERT_GE(count, 1);
    bool lo = false;
    for (int i = 0; i < count; ++i) {
        lo = lo || strcmp(names[static_cast<size_t>(i)].dev_name, "lo") == 0;
        EXPECT_TRUE(names[static_cast<size_t>(i)].used);
    }
    EXPECT_TRUE(lo);
}

TEST(NetInterfaceTest, RouteFieldsAreAddressesAsTheKernelHoldsThem) {
    char field[] = "0101a8c0";
    sockaddr addr{};
    ASSERT_EQ(change_char_to_sockaddr(field, &addr), 8);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof(text));
    EXPECT_STREQ(text, "192.168.1.1");
    EXPECT_STREQ(field, "0101A8C0");
    char bad[] = "0101A8CG";
    EXPECT_EQ(change_char_to_sockaddr(bad, &addr), -1);
}

TEST(NetInterfaceTest, RouteTableCountsOnlyFilledEntries) {
    loopbackUp();
    ASSERT_EQ(set_if_ip_addr("lo", "127.0.0.1"), 0);
    std::vector<libnet_rtentry_t> routes(128);
    int count = -1;
    EXPECT_EQ(get_route_table(routes.data(), 13311, &count), -2);
    ASSERT_EQ(get_route_table(routes.data(), static_cast<unsigned>(routes.size() * sizeof(routes[0])), &count), 0);
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(routes[static_cast<size_t>(i)].used);
        // Compares pointers, not texts: rt_dev must point into the same entry. A copied entry
        // would therefore still point at the name held by the one it was copied from.
        EXPECT_EQ(routes[static_cast<size_t>(i)].route.rt_dev, routes[static_cast<size_t>(i)].dev_name);
    }
    EXPECT_EQ(add_route_rule("host", "10.1.2.3", "255.255.255.255", "127.0.0.1", "lo"), 0);
    int after = 0;
    ASSERT_EQ(get_route_table(routes.data(), static_cast<unsigned>(routes.size() * sizeof(routes[0])), &after), 0);
    EXPECT_EQ(after, count + 1);
    bool found = false;
    for (int i = 0; i < after; ++i) {
        const auto& r = routes[static_cast<size_t>(i)].route;
        found = found || (reinterpret_cast<const sockaddr_in*>(&r.rt_dst)->sin_addr.s_addr == inet_addr("10.1.2.3") &&
                          r.rt_flags == (RTF_UP | RTF_GATEWAY | RTF_HOST));
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(del_route_rule("host", "10.1.2.3", "255.255.255.255", "127.0.0.1", "lo"), 0);
}

TEST(BoardCheckerTest, EchoPassesOnceNameAndPatternCameBackWhole) {
    constexpr unsigned kSize = BoardChecker::BUF_MAX_SIZE;
    const auto feed = [](char* recv, std::string_view bytes) {
        return BoardChecker::takeEcho("/dev/ttyS1", recv, kSize, bytes.data(), static_cast<unsigned>(bytes.size()));
    };
    // This buffer carries the received bytes from one call to the next, and a match empties it,
    // which the check on the first byte shows.
    char recv[kSize] = {};
    EXPECT_FALSE(feed(recv, "/dev/tty"));
    EXPECT_TRUE(feed(recv, "S1UART test pattern."));  // pieces join
    EXPECT_EQ(recv[0], '\0');

    // A damaged echo before an intact one no longer blocks the port.
    EXPECT_FALSE(feed(recv, "/dev/ttyS1UART tesX pattern."));
    EXPECT_TRUE(feed(recv, "/dev/ttyS1UART test pattern."));

    // Noise is dropped once the buffer fills, and an echo that straddles the cut still passes.
    const std::string noise(kSize - 10, 'x');
    EXPECT_FALSE(feed(recv, noise));
    // With 10 bytes left, these 17 overflow the buffer by 7. Most of the noise is dropped, but the
    // tail "/dev/tt" must be kept for the next piece to complete the name.
    EXPECT_FALSE(feed(recv, "yyyyyyyyyy/dev/tt"));
    EXPECT_LT(strlen(recv), 64u);
    EXPECT_TRUE(feed(recv, "yS1UART test pattern."));
}

TEST(BoardCheckerTest, OnlyTheTestedPortsAreKnown) {
    EXPECT_FALSE(BoardChecker::uartLoopbackTest("/dev/ttyS9", BoardChecker::TS_RUN));
    EXPECT_FALSE(BoardChecker::uartLoopbackTest(nullptr, BoardChecker::TS_VERIFY));
}

}  // namespace
}  // namespace zor
