// The engine on a real device: a raw pty whose far end the test plays as the modem.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "elog/elog_engine.h"
#include "elog/elog_messages.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

/// The modem's side of a trace channel.
class FarEnd {
public:
    FarEnd() {
        mMaster = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(mMaster);
        unlockpt(mMaster);
        mPath = ptsname(mMaster);
        termios t{};
        tcgetattr(mMaster, &t);
        cfmakeraw(&t);
        tcsetattr(mMaster, TCSANOW, &t);
        // Held open, so that the master never sees a hang-up between the engine's opens.
        mSlave = open(mPath.c_str(), O_RDWR | O_NOCTTY);
        tcgetattr(mSlave, &t);
        cfmakeraw(&t);
        tcsetattr(mSlave, TCSANOW, &t);
    }
    ~FarEnd() {
        close(mSlave);
        close(mMaster);
    }
    const std::string& path() const { return mPath; }
    void write(const Bytes& b) { ASSERT_EQ(::write(mMaster, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
    /// Exactly n bytes, or what came within the time limit.
    Bytes read(size_t n, int limitMs = 10000) {
        Bytes out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
            pollfd p{mMaster, POLLIN, 0};
            if (poll(&p, 1, 50) == 1) {
                uint8_t buf[4096];
                const ssize_t got = ::read(mMaster, buf, std::min(sizeof(buf), n - out.size()));
                if (got > 0) {
                    out.insert(out.end(), buf, buf + got);
                }
            }
        }
        return out;
    }

private:
    int mMaster = -1;
    int mSlave = -1;
    std::string mPath;
};

Bytes hlsFromModem(uint32_t id, const Bytes& body) {
    const size_t total = 26 + body.size();
    uint8_t head[26] = {0xF3, 0x64, static_cast<uint8_t>((total - 2) >> 8), static_cast<uint8_t>(total - 2), 0, 2};
    head[20] = static_cast<uint8_t>(id >> 8);
    head[21] = static_cast<uint8_t>(id);
    Bytes m(std::begin(head), std::end(head));
    for (const uint8_t b : body) {
        m.push_back(b);
    }
    return m;
}

/// An HLS access confirmation with time 0x01020304 and the given cause.
Bytes hlsAccessCnf(uint8_t cause) {
    Bytes m = hlsFromModem(elog::kHlsAccessCnf, {0, 0, 0, cause});
    m[22] = 0x04;
    m[23] = 0x03;
    m[24] = 0x02;
    m[25] = 0x01;
    return m;
}

struct Seen {
    std::mutex lock;
    Bytes downlink;
    std::vector<uint32_t> timestamps;
    std::vector<int> events;
    std::atomic<int> failHandler{0};
};
Seen gSeen;

int handler(const uint8_t* data, int length, int /*channel*/) {
    std::lock_guard lock(gSeen.lock);
    gSeen.downlink.insert(gSeen.downlink.end(), data, data + length);
    return gSeen.failHandler.load() ? -1 : 0;
}
int timestampHook(int /*channel*/, uint32_t timestamp) {
    std::lock_guard lock(gSeen.lock);
    gSeen.timestamps.push_back(timestamp);
    return 0;
}
int treatHook(int /*channel*/, int event) {
    std::lock_guard lock(gSeen.lock);
    gSeen.events.push_back(event);
    return 0;
}
int logHook(int, const uint8_t*, int) {
    return 0;
}
int notifyHook(int, uint32_t, uint32_t) {
    return 0;
}

class ElogChannel : public ::testing::Test {
protected:
    void SetUp() override {
        elog_init();
        elog_reg_downlink_handle_func(handler);
        reg_handle_func(timestampHook, treatHook, logHook, notifyHook);
        elog_dev_info reset{};
        snprintf(reset.tt, sizeof(reset.tt), "%s", mModem.path().c_str());
        elog_dev_info_reset(&reset);
        std::lock_guard lock(gSeen.lock);
        gSeen.downlink.clear();
        gSeen.timestamps.clear();
        gSeen.events.clear();
        gSeen.failHandler = 0;
    }
    void TearDown() override {
        elog_deinit();
        elog_set_mode(ELOG_MODE_RELAY);
    }
    /// A filter file: an 8-byte head that is not sent, then "FILT".
    std::string filterFile() {
        char path[] = "/tmp/elog-filter-XXXXXX";
        const int fd = mkstemp(path);
        EXPECT_EQ(::write(fd, "HEAD0001FILT", 12), 12);
        close(fd);
        return path;
    }

    FarEnd mModem;
};

TEST_F(ElogChannel, RecordModeRunsTheHlsAccessProtocol) {
    elog_set_mode(ELOG_MODE_RECORD);
    uint8_t tokens[3][16] = {};
    tokens[0][0] = 0x11;
    tokens[1][0] = 0x22;
    elog_set_hls_access_tokens(tokens);
    const std::string filter = filterFile();
    ASSERT_EQ(elog_set_filter_name(ELOG_CHANNEL_HLS, filter.c_str(), filter.size()), 0);
    ASSERT_EQ(open_elog(ELOG_CHANNEL_HLS), 0);
    EXPECT_EQ(is_elog_closed(ELOG_CHANNEL_HLS), 0);

    std::atomic<int> started{1};
    std::thread start([&] { started = elog_start_modem(ELOG_CHANNEL_HLS); });
    const Bytes request = mModem.read(50);
    ASSERT_EQ(request.size(), 50u);
    EXPECT_EQ(request[21], 0xFA);
    EXPECT_EQ(request[30], 0x11);  // the first token

    const Bytes granted = hlsAccessCnf(0);
    mModem.write(granted);
    const Bytes after = mModem.read(4 + 34 + 223 + 33);
    start.join();
    EXPECT_EQ(started, 0);
    ASSERT_EQ(after.size(), 4u + 34 + 223 + 33);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 4), (Bytes{'F', 'I', 'L', 'T'}));
    EXPECT_EQ(after[4 + 34 + 223 + 21], 0xC3);  // the sleep-enable request ends it
    ASSERT_TRUE(waitUntil([] {
        std::lock_guard lock(gSeen.lock);
        return !gSeen.timestamps.empty();
    }));
    std::lock_guard lock(gSeen.lock);
    EXPECT_EQ(gSeen.timestamps[0], 0x01020304u);
    EXPECT_EQ(gSeen.downlink, granted);  // handed on unchanged
    unlink(filter.c_str());
}

TEST_F(ElogChannel, RefusedTokenAsksTheRecorderForTheNextRequest) {
    elog_set_mode(ELOG_MODE_RECORD);
    ASSERT_EQ(open_elog(ELOG_CHANNEL_HLS), 0);
    mModem.write(hlsAccessCnf(2));
    ASSERT_TRUE(waitUntil([] {
        std::lock_guard lock(gSeen.lock);
        return !gSeen.events.empty();
    }));
    std::lock_guard lock(gSeen.lock);
    EXPECT_EQ(gSeen.events[0], ELOG_EVENT_HLS_NEXT_TOKEN);
    EXPECT_TRUE(gSeen.timestamps.empty());
}

TEST_F(ElogChannel, ShortConfirmationIsNotActedOn) {
    elog_set_mode(ELOG_MODE_RECORD);
    ASSERT_EQ(open_elog(ELOG_CHANNEL_HLS), 0);
    // A confirmation that ends before its cause byte, then one that is whole: only the second counts, and
    // nothing of the first is read past its end.
    Bytes cut = hlsAccessCnf(0);
    cut.resize(28);
    cut[3] = 26;
    mModem.write(cut);
    mModem.write(hlsAccessCnf(2));
    ASSERT_TRUE(waitUntil([] {
        std::lock_guard lock(gSeen.lock);
        return !gSeen.events.empty();
    }));
    std::lock_guard lock(gSeen.lock);
    EXPECT_TRUE(gSeen.timestamps.empty());
}

TEST_F(ElogChannel, ReleaseRequestThenConfirmationClosesTheChannelWithoutASecondRelease) {
    ASSERT_EQ(open_elog(ELOG_CHANNEL_HLS), 0);
    mModem.write(hlsFromModem(elog::kHlsReleaseReq, {0, 1, 1}));
    mModem.write(hlsFromModem(elog::kHlsReleaseCnf, {}));
    EXPECT_TRUE(waitUntil([] { return is_elog_closed(ELOG_CHANNEL_HLS) == 1; }));
    // The modem had asked for the release itself, so the close sends none.
    EXPECT_TRUE(mModem.read(1, 300).empty());
}

TEST_F(ElogChannel, AFailingHandlerClosesTheChannelFromItsOwnThreadAndItOpensAgain) {
    gSeen.failHandler = 1;
    ASSERT_EQ(open_elog(ELOG_CHANNEL_HLS), 0);
    mModem.write({0x00, 0x01, 0x02});
    ASSERT_TRUE(waitUntil([] { return is_elog_closed(ELOG_CHANNEL_HLS) == 1; }));
    // The close sent its release request, since the modem had not asked for one.
    const Bytes release = mModem.read(33);
    ASSERT_EQ(release.size(), 33u);
    EXPECT_EQ(release[21], 0xFD);

    gSeen.failHandler = 0;
    ASSERT_EQ(open_elog(ELOG_CHANNEL_HLS), 0);
    mModem.write({0x05});
    EXPECT_TRUE(waitUntil([] {
        std::lock_guard lock(gSeen.lock);
        return gSeen.downlink.size() == 4;
    }));
}

TEST_F(ElogChannel, PcDataReachesTheModemAndAClosedChannelRefusesIt) {
    const Bytes data = {0x10, 0x20, 0x30};
    EXPECT_EQ(elog_treat_up_data(ELOG_CHANNEL_HLS, data.data(), 3), -104);
    ASSERT_EQ(open_elog(ELOG_CHANNEL_HLS), 0);
    EXPECT_EQ(elog_treat_up_data(ELOG_CHANNEL_HLS, data.data(), 3), 0);
    EXPECT_EQ(mModem.read(3), data);
    EXPECT_EQ(elog_treat_up_data(ELOG_CHANNEL_HLS, nullptr, 3), -101);
    EXPECT_EQ(elog_treat_up_data(7, data.data(), 3), -104);
}

TEST_F(ElogChannel, PcDataWaitingForRoomEndsWhenTheChannelCloses) {
    ASSERT_EQ(open_elog(ELOG_CHANNEL_HLS), 0);
    // The modem reads nothing: the device fills, the uplink write gives up, its thread closes the channel, and
    // the PC side that waited for room in the uplink ring hears that the data is not taken.
    const Bytes block(65536, 0x5A);
    std::atomic<int> last{0};
    std::thread pc([&] {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            last = elog_treat_up_data(ELOG_CHANNEL_HLS, block.data(), static_cast<int>(block.size()));
            if (last != 0) {
                return;
            }
        }
    });
    pc.join();
    EXPECT_EQ(last, -104);
    EXPECT_TRUE(waitUntil([] { return is_elog_closed(ELOG_CHANNEL_HLS) == 1; }));
}

TEST_F(ElogChannel, BadArgumentsAndAMissingDevice) {
    EXPECT_EQ(open_elog(5), -101);
    EXPECT_EQ(is_elog_closed(7), 0);
    EXPECT_EQ(is_elog_closed(ELOG_CHANNEL_PHY0), 1);
    elog_dev_info reset{};
    snprintf(reset.pl0, sizeof(reset.pl0), "/dev/no-such-trace");
    elog_dev_info_reset(&reset);
    EXPECT_EQ(open_elog(ELOG_CHANNEL_PHY0), -118);
    EXPECT_EQ(is_elog_closed(ELOG_CHANNEL_PHY0), 1);
    EXPECT_EQ(sendModemRequest(ELOG_CHANNEL_HLS, MSG_TYPE_ACCESS_ACK), -1);
}

}  // namespace
