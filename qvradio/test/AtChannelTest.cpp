// The AT channel client against a pty that plays the modem: answers, reports, time-outs and a lost port.

#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PtyModem.h"
#include "common/UniqueFd.h"
#include "qvradio/radioctrl.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kPort = "/dev/TTYRVX19";

// Holds its own copy of the text, so a test can look at it after the callback has returned.
struct Report {
    int event;
    std::string text;
};
// Guards gReports, which the channel's callback fills while the test thread reads it.
std::mutex gReportsLock;
std::vector<Report> gReports;

int recordReport(int event, const char* text, at_channel_ctx* /*context*/) {
    std::lock_guard<std::mutex> guard(gReportsLock);
    gReports.push_back({event, text});
    return 0;
}

// Records nothing: if a second at_init installed it, gReports would stay empty and the test would
// notice.
int otherCallback(int /*event*/, const char* /*text*/, at_channel_ctx* /*context*/) {
    return 0;
}

// Checks every 5 ms, the first time at once. The condition runs without any lock held here, so it
// has to take the one its data needs.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Takes gReportsLock itself, so it must not be called by a thread that already holds it.
size_t reportCount() {
    std::lock_guard<std::mutex> guard(gReportsLock);
    return gReports.size();
}

class AtChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Needs no lock: the channel that would call recordReport is opened only on the next line.
        gReports.clear();
        ASSERT_EQ(at_init(kPort, recordReport), 0);
        // The channel's own first command, which makes rvxd give the port a modem channel.
        ASSERT_EQ(mModem.answer("\r\nOK\r\n"), "AT\r\n");
    }
    // Runs before mModem is destroyed, so the channel is closed before its port disappears.
    void TearDown() override { at_deinit(); }

    /// send_at_sync on another thread, so that the test can answer as the modem.
    std::future<int> sendAsync(std::string command, size_t size = 256) {
        // Sized before the thread starts, because send_at_sync writes straight into it. One sender
        // at a time, and reply() only after the future's get().
        mReply.assign(size, '\0');
        return std::async(std::launch::async,
                          [this, command, size] { return send_at_sync(command.c_str(), size, mReply.data()); });
    }
    // Stops at the first NUL, which drops the unused rest of the buffer.
    std::string reply() const { return mReply.c_str(); }

    PtyModem mModem{kPort};
    std::string mReply;
};

TEST_F(AtChannelTest, OkInOneReadEndsTheWaitWithThatLine) {
    auto result = sendAsync("AT\r\n");
    EXPECT_EQ(mModem.answer("\r\nOK\r\n"), "AT\r\n");
    EXPECT_EQ(result.get(), 0);
    // Each kept line has "\r\n" before it and nothing after it, so the line end behind OK is
    // missing here.
    EXPECT_EQ(reply(), "\r\nOK");
}

TEST_F(AtChannelTest, AnErrorLineDoesNotEndTheWaitButTheOkAfterItDoes) {
    auto result = sendAsync("AT+CPIN?\r");
    mModem.answer("\r\n+CME ERROR: 100\r\n\r\nOK\r\n");
    // 0 says that an OK line came, not that no error was reported. isFinal in AtExchange.cpp
    // differs: there "+CME ERROR" ends the answer.
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(reply(), "\r\n+CME ERROR: 100\r\nOK");
}

TEST_F(AtChannelTest, LinesArrivingInPiecesAndBlankLinesAreCutRight) {
    auto result = sendAsync("AT^DCMR=17\r");
    mModem.command();
    // Four bytes never form a line, and two line ends in a row start no empty one.
    mModem.send("\r\n^D");
    // The pauses give the channel time to read each piece by itself instead of all of them joined.
    std::this_thread::sleep_for(50ms);
    mModem.send("CMR: 17\r\n\r\n\r");
    std::this_thread::sleep_for(50ms);
    // OK without its line end must not end the wait yet; the last piece completes it.
    mModem.send("\nOK");
    std::this_thread::sleep_for(50ms);
    mModem.send("\r\n");
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(reply(), "\r\n^DCMR: 17\r\nOK");
}

TEST_F(AtChannelTest, ReportsGoToTheCallbackAndNotToTheWaitingSender) {
    auto result = sendAsync("AT+CFUN?\r");
    mModem.command();
    mModem.send("\r\n^DSYSI: 1\r\n\r\n^DEXCEPTINFO\r\n\r\n^DPDBSI: 2,1\r\n\r\n+CFUN: 1\r\n\r\nOK\r\n");
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(reply(), "\r\n+CFUN: 1\r\nOK");
    // The sender may be woken before the last callback has run, so the reports are waited for
    // separately.
    ASSERT_TRUE(waitFor([] { return reportCount() == 3; }));
    std::lock_guard<std::mutex> guard(gReportsLock);
    EXPECT_EQ(gReports[0].event, AT_URC_SYNC_STATE);
    // The text starts right after the colon, blank included, which is why firstNumber in
    // RadioCtrl.cpp has to cope with it.
    EXPECT_EQ(gReports[0].text, " 1");
    EXPECT_EQ(gReports[1].event, AT_URC_EXCEPTION_INFO);
    EXPECT_EQ(gReports[1].text, "");
    EXPECT_EQ(gReports[2].event, AT_URC_DATA_BEARER);
    EXPECT_EQ(gReports[2].text, " 2,1");
}

TEST_F(AtChannelTest, ALineThatDoesNotFitIsLeftOutButItsOkStillEndsTheWait) {
    // "\r\n^DRPR: 0" takes 10 of the 16 bytes. The OK line would need 21 more, so it is left out
    // whole rather than cut, though it still counts as the OK.
    auto result = sendAsync("AT^DRPR?\r", 16);
    mModem.answer("\r\n^DRPR: 0\r\n\r\nOK, and a long tail\r\n");
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(reply(), "\r\n^DRPR: 0");
}

TEST_F(AtChannelTest, NoAnswerGivesOneAfterTwoSecondsAndALateAnswerIsNotTakenForTheNext) {
    const auto start = std::chrono::steady_clock::now();
    auto result = sendAsync("AT\r");
    mModem.command();
    // A time-out is 1, to tell it from the -1 of a failed or stopped channel.
    EXPECT_EQ(result.get(), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
    mModem.send("\r\n+LATE: 1\r\n\r\nOK\r\n");
    // Lets the channel read the late lines while no sender waits; otherwise the next command could
    // take them for its own answer.
    std::this_thread::sleep_for(100ms);
    auto next = sendAsync("AT+CSQ\r");
    mModem.answer("\r\n+CSQ: 9\r\n\r\nOK\r\n");
    EXPECT_EQ(next.get(), 0);
    EXPECT_EQ(reply(), "\r\n+CSQ: 9\r\nOK");
}

TEST_F(AtChannelTest, BadArgumentsAndAnUninitialisedChannelFail) {
    char buf[8];
    int ok = 7;
    EXPECT_EQ(send_at_sync(nullptr, sizeof(buf), buf), -1);
    EXPECT_EQ(send_at_sync("", sizeof(buf), buf), -1);
    EXPECT_EQ(send_at_sync("AT\r", 0, buf), -1);
    // send_at_sync_ok reports bad arguments as -2 and keeps -1 for a command that failed on the
    // channel, as after at_deinit below.
    EXPECT_EQ(send_at_sync_ok("AT\r", nullptr), -2);
    EXPECT_EQ(send_at_sync_ok("", &ok), -2);
    at_deinit();
    EXPECT_EQ(send_at_sync("AT\r", sizeof(buf), buf), -1);
    EXPECT_EQ(send_at_sync_ok("AT\r", &ok), -1);
    at_deinit();  // twice is harmless
}

TEST_F(AtChannelTest, ASecondInitKeepsTheFirstCallback) {
    // Returns 0 although the callback is ignored; radioctrl_setup relies on this when it is called
    // again with another table.
    EXPECT_EQ(at_init(kPort, otherCallback), 0);
    mModem.send("\r\n^DACSI: 1\r\n");
    ASSERT_TRUE(waitFor([] { return reportCount() == 1; }));
}

TEST_F(AtChannelTest, DeinitWakesAWaitingSender) {
    auto result = sendAsync("AT\r");
    // Waits until the command has reached the modem, so at_deinit meets a sender that is waiting
    // for its answer.
    mModem.command();
    at_deinit();
    // 1 s is shorter than the 2 s time-out, so being ready by then shows that at_deinit woke the
    // sender.
    EXPECT_EQ(result.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(result.get(), -1);
}

TEST_F(AtChannelTest, APortThatGoesAwayIsReopenedAndReportsKeepComing) {
    auto result = sendAsync("AT\r");
    mModem.command();
    mModem.hangUp();
    EXPECT_EQ(result.get(), -1);  // its answer will never come
    mModem.open();
    // The moment of the reopening is unknown and a report sent too early may be lost, so it is
    // repeated until one arrives; several may, hence the check for more than 0.
    ASSERT_TRUE(waitFor([&] {
        mModem.send("\r\n^DMPRI: 1\r\n");
        return reportCount() > 0;
    }));
    EXPECT_EQ(mModem.answer("\r\nOK\r\n"), "AT\r\n");  // the new port is bound to a channel again
    auto next = sendAsync("AT\r");
    mModem.answer("\r\nOK\r\n");
    EXPECT_EQ(next.get(), 0);
}

TEST(AtDeviceTest, EdgesOfTheDeviceLayer) {
    // Descriptors below 1 are handed back unchanged without a close: 0 gives 0 and -5 gives -5.
    EXPECT_EQ(close_device(0), 0);
    EXPECT_EQ(close_device(-5), -5);
    EXPECT_EQ(open_device(nullptr, O_RDWR, 3), -1);
    EXPECT_EQ(open_device("/dev/TTYRVX99", O_RDWR, 1), -1);
    EXPECT_EQ(write_device(-1, "x", 1), -1);
    // Descriptor 5 need not be open: the null data is refused before any write.
    EXPECT_EQ(write_device(5, nullptr, 1), -1);

    PtyModem modem("/dev/TTYRVX21");
    const int fd = open_device(modem.path().c_str(), O_RDWR, 1);
    ASSERT_GT(fd, 0);
    char buf[10];
    EXPECT_EQ(read_device(fd, buf, sizeof(buf), 1), 0);  // time-out
    // Time-out 0 waits without limit; at most length - 1 bytes, NUL-terminated.
    auto reader = std::async(std::launch::async, [&] { return read_device(fd, buf, sizeof(buf), 0); });
    // Longer than 1 s, so a time-out of 0 that was treated as 1 s would show up here.
    EXPECT_EQ(reader.wait_for(1200ms), std::future_status::timeout);
    modem.send("\r\n^DMRST\r\n");
    // Ten bytes were sent, but a buffer of 10 leaves room for 9 and the NUL, so the last \n stays
    // in the port.
    EXPECT_EQ(reader.get(), 9);
    EXPECT_STREQ(buf, "\r\n^DMRST\r");
    EXPECT_EQ(write_device(fd, "AT^DSRST\r", 9), 9);
    EXPECT_EQ(modem.command(), "AT^DSRST\r");
    EXPECT_EQ(close_device(fd), 0);
}

TEST_F(AtChannelTest, TheCallersStopEndsTheWaitForAnAnswerAndNothingIsWrittenAfterIt) {
    // Nobody reads the eventfd, so after one write it stays readable and stops each later call
    // that is given it.
    const common::UniqueFd stop(eventfd(0, EFD_CLOEXEC));
    ASSERT_TRUE(stop.valid());
    mReply.assign(256, '\0');
    auto result = std::async(std::launch::async,
                             [&] { return send_at_sync("AT+CFUN=0\r\n", mReply.size(), mReply.data(), stop.get()); });
    EXPECT_EQ(mModem.command(), "AT+CFUN=0\r\n");
    // A line each time before the 2 s run out would hold the sender for as long as the modem likes.
    mModem.send("\r\n+CFUN: 0\r\n");
    EXPECT_EQ(result.wait_for(300ms), std::future_status::timeout);
    const uint64_t one = 1;
    ASSERT_EQ(write(stop.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
    EXPECT_EQ(result.get(), -1);
    // Once stopped, a command is not even written.
    int ok = 1;
    // ok starts at 1, so the 0 below proves that the call cleared it.
    EXPECT_EQ(send_at_sync_ok("AT\r\n", &ok, stop.get()), -1);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(mModem.command(100ms), "");
    // The channel itself goes on for callers without the stop.
    auto next = sendAsync("AT\r\n");
    EXPECT_EQ(mModem.answer("\r\nOK\r\n"), "AT\r\n");
    EXPECT_EQ(next.get(), 0);
}

TEST(AtDeviceTest, TheCallersStopEndsTheTriesOfAnOpen) {
    // A port that never comes: only the stop ends a thousand tries 1 s apart while the test runs.
    const common::UniqueFd stop(eventfd(0, EFD_CLOEXEC));
    ASSERT_TRUE(stop.valid());
    auto opening =
        std::async(std::launch::async, [&] { return open_device("/dev/TTYRVX98", O_RDWR, 1000, stop.get()); });
    // The opener now sits in the 1 s poll between two tries, which the write below cuts short.
    EXPECT_EQ(opening.wait_for(100ms), std::future_status::timeout);  // still trying
    const uint64_t one = 1;
    ASSERT_EQ(write(stop.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
    EXPECT_EQ(opening.get(), -1);
    // The channel's open ends on it as well, and no channel is left behind.
    EXPECT_EQ(at_init("/dev/TTYRVX98", nullptr, stop.get()), -1);
    char reply[16];
    // -1 is the answer of a channel that is not initialised.
    EXPECT_EQ(send_at_sync("AT\r", sizeof reply, reply), -1);
}

// ---- the radio-control layer ----

std::atomic<int> gExceptions{0};
// Atomic because callbacks store these while the test thread polls them; -1 means no report yet.
// SetUp does not reset them, so values carry over from one test to the next.
std::atomic<int> gSync{-1};
std::atomic<int> gBearer{-1};
std::atomic<int> gOtherExceptions{0};

// Entries go by position. unsolicited_handler passes over the null ones, and the bearer entry
// packs both numbers into one: "2,1" becomes 21.
const radioctrl_callbacks kTable = {
    [](int v) { gExceptions += v; },
    nullptr,
    [](int state) { gSync = state; },
    [](int priority, int state) { gBearer = priority * 10 + state; },
    nullptr,
    nullptr,
    nullptr,
};
const radioctrl_callbacks kOtherTable = {
    [](int) { ++gOtherExceptions; }, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

class RadioCtrlTest : public ::testing::Test {
protected:
    void SetUp() override { setup(&kTable); }
    // Separate from SetUp so that a test can set up again after a release; each newly opened
    // channel sends its own AT, which has to be answered here.
    void setup(const radioctrl_callbacks* table) {
        ASSERT_EQ(radioctrl_setup(kPort, table), 0);
        ASSERT_EQ(mModem.answer("\r\nOK\r\n"), "AT\r\n");
    }
    void TearDown() override { radioctrl_release(); }

    PtyModem mModem{kPort};
};

TEST_F(RadioCtrlTest, ReportsReachTheirHandlersAndASecondSetupReplacesTheTable) {
    mModem.send("\r\n^DSYSI: 1\r\n\r\n^DPDBSI: 2,1\r\n\r\n^DEXCEPTINFO\r\n\r\n^DACSI: 1\r\n");
    ASSERT_TRUE(waitFor([] { return gExceptions == 1 && gSync == 1 && gBearer == 21; }));
    // No AT to answer this time: the channel is still open and only the table changes.
    ASSERT_EQ(radioctrl_setup(kPort, &kOtherTable), 0);
    mModem.send("\r\n^DEXCEPTINFO\r\n");
    ASSERT_TRUE(waitFor([] { return gOtherExceptions == 1; }));
    EXPECT_EQ(gExceptions, 1);
    radioctrl_release_ex();
    // Called directly, as no channel is left to deliver a report; without a table the handler
    // returns -1.
    EXPECT_EQ(unsolicited_handler(AT_URC_EXCEPTION_INFO, "", nullptr), -1);
}

TEST_F(RadioCtrlTest, PowerOffFollowsTheModemsAnswer) {
    for (const auto& [answer, expected] : {std::pair{"\r\nOK\r\n", 0}, std::pair{"\r\nERROR\r\n", -1}}) {
        // power_off blocks until its answer is in, so it runs on its own thread while the test
        // plays the modem.
        auto result = std::async(std::launch::async, [] { return power_off(); });
        EXPECT_EQ(mModem.answer(answer), "AT+CFUN=0\r\n");
        EXPECT_EQ(result.get(), expected);
    }
}

TEST_F(RadioCtrlTest, TheDeviceTypeIsTheUnitsRole) {
    for (const auto& [value, expected] : {std::pair{"1", 1}, std::pair{"0", 0}, std::pair{"9", 9}, std::pair{"x", 9}}) {
        ASSERT_EQ(property_set("ril.qv.qvmodule.device.type", value), 0);
        // The property is read only during radioctrl_setup, so each value needs a release and a
        // new setup.
        radioctrl_release();
        setup(&kTable);
        EXPECT_EQ(g_device_type, expected) << value;
    }
}

TEST_F(RadioCtrlTest, IdsAndPasswordAreReadAndWrittenBack) {
    char id0[RADIOCTRL_TEXT_SIZE];
    char id1[RADIOCTRL_TEXT_SIZE];
    char pw[RADIOCTRL_TEXT_SIZE];
    auto query = std::async(std::launch::async, [&] { return query_raw_id_pw(id0, id1, pw); });
    // This line reaches the query through the report handler and DeviceInfo.h, not in the reply.
    // firstValue cuts at the first comma and takes what is between the quotes, so ",1,0f" is
    // dropped.
    EXPECT_EQ(mModem.answer("\r\n^DAOCNDI: \"0001A2B3C4D5\",1,0f\r\n\r\nOK\r\n"), "AT^DAOCNDI?\r\n");
    EXPECT_EQ(mModem.answer("\r\n^DPDIL: \"00099F00AA01\"\r\n\r\nOK\r\n"), "AT^DPDIL?\r\n");
    EXPECT_EQ(mModem.answer("\r\n^DAPI: \"QWERTY\"\r\n\r\nOK\r\n"), "AT^DAPI?\r\n");
    ASSERT_EQ(query.get(), 0);
    EXPECT_STREQ(id0, "0001A2B3C4D5");
    EXPECT_STREQ(id1, "00099F00AA01");
    EXPECT_STREQ(pw, "QWERTY");

    auto set = std::async(std::launch::async, [&] { return set_radioIdPasswd(id0, id1, pw); });
    // id0 must not be null but is never sent: only the paired id and the password are written.
    EXPECT_EQ(mModem.answer("\r\nOK\r\n"), "AT^DPDIL=\"00099F00AA01\"\r\n");
    EXPECT_EQ(mModem.answer("\r\nOK\r\n"), "AT^DAPI=\"QWERTY\"\r\n");
    EXPECT_EQ(set.get(), 0);

    // A refused value, a failed query and values that would end the command early.
    set = std::async(std::launch::async, [&] { return set_radioIdPasswd(id0, "", "QWERTY"); });
    EXPECT_EQ(mModem.answer("\r\nERROR\r\n"), "AT^DAPI=\"QWERTY\"\r\n");
    EXPECT_EQ(set.get(), -1);
    query = std::async(std::launch::async, [&] { return query_raw_id_pw(id0, id1, pw); });
    mModem.answer("\r\nERROR\r\n");
    EXPECT_EQ(query.get(), -1);
    // The first failed query ends the chain and clears all three buffers, so id0 is an empty
    // string in the calls below.
    EXPECT_STREQ(id0, "");
    EXPECT_EQ(set_radioIdPasswd(id0, "A\"\r\nAT+CFUN=0", "QWERTY"), -1);
    EXPECT_EQ(set_radioIdPasswd(id0, "A", "pw\r"), -1);
    // One character over the 65 that quotable allows.
    EXPECT_EQ(set_radioIdPasswd(id0, std::string(66, 'A').c_str(), "QWERTY"), -1);
    // Both values are checked before the first command goes out, so a bad password also keeps a
    // good id1 from being sent.
    EXPECT_EQ(mModem.command(200ms), "");  // none of them was sent
}

TEST_F(RadioCtrlTest, TheDataBearerIsBoundToKxn40Again) {
    auto result = std::async(std::launch::async, set_reauto_organized_network_kxn40);
    // ok is 1 only after an OK, so the result of 0 below depends on this answer.
    EXPECT_EQ(mModem.answer("\r\nOK\r\n"), "AT^DPDBC=0,\"kxn40\"\r\n");
    EXPECT_EQ(result.get(), 0);
}

}  // namespace
