// Command ids to AT operations and modem reports to values, through a scripted modem.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ScriptedModem.h"
#include "runtime/AtBridge.h"
#include "runtime/MsgId.h"

namespace runtime::test {
namespace {

using namespace std::chrono_literals;

// Keeps what the bridge reports, for a test that waits on another thread. The value is stored as
// text, so nothing refers to the MsgData after the callback returns.
class Recorder : public AtEventListener {
public:
    void onATEvent(int eventId, int msgId, MsgData& value) override {
        std::lock_guard lock(mLock);
        mSeen.push_back({eventId, msgId, value.toString()});
        mCv.notify_all();
    }
    struct Seen {
        int eventId;
        int msgId;
        std::string text;
    };
    std::vector<Seen> waitFor(size_t count) {
        std::unique_lock lock(mLock);
        // After 10 s the wait gives up and whatever has arrived is returned, so callers check the
        // size before they index. A count of 0 returns at once.
        mCv.wait_for(lock, 10s, [&] { return mSeen.size() >= count; });
        return mSeen;
    }

private:
    std::mutex mLock;
    std::condition_variable mCv;
    std::vector<Seen> mSeen;
};

// Connects an AtBridge to a modem whose script answers three queries with fixed values and
// anything containing '=' with OK. Other commands get no answer from the script.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        mModem.setScript([](ScriptedModem& modem, const std::string& cmd) {
            if (cmd == "AT^DACS?") {
                modem.send("^DACS: 1,0\r\nOK\r\n");
            } else if (cmd == "AT^DRPC?") {
                modem.send("^DRPC: 2450,5,\"-3\",9,0\r\nOK\r\n");
            } else if (cmd == "AT^DPDBS?") {
                modem.send("^DPDBS: 1\r\n^DPDBSI: 4,1\r\nOK\r\n");
            } else if (cmd.find('=') != std::string::npos) {
                modem.send("OK\r\n");
            }
        });
        ASSERT_EQ(mBridge.open(mModem.path().c_str()), 0);
    }

    ScriptedModem mModem;
    Recorder mRecorder;
    // Declared last and therefore destroyed first, while the recorder it points to and the modem
    // still exist.
    AtBridge mBridge{&mRecorder};
};

TEST_F(Bridge, SettingsPassTheirValueAndQueriesFillTheReply) {
    const MsgDataPsDataBearerConfig bearer(7, "rmnet0");
    ASSERT_EQ(mBridge.sendCommand(MSG_ID_CONFIG_PS_DATA_BEARER, &bearer, nullptr), 0);
    const MsgDataCFunEnabledState cfun(true);
    ASSERT_EQ(mBridge.sendCommand(MSG_ID_ENABLE_CFUN, &cfun, nullptr), 0);
    // Unset fields stay empty between their commas and the others are sent as codes: 5000 and 2000
    // both become 2 in their own fields, which gives ",2,,,2".
    radio_params_config_t partial{INVALID_LONG_VALUE, 5000, INVALID_LONG_VALUE, INVALID_LONG_VALUE, 2000};
    const MsgDataRadioParamsConfig config(&partial);
    ASSERT_EQ(mBridge.sendCommand(MSG_ID_CONFIG_RADIO_PARAMS, &config, nullptr), 0);

    MsgDataAccessState access;
    ASSERT_EQ(mBridge.sendCommand(MSG_ID_GET_ACCESS_STATE, nullptr, &access), 0);
    EXPECT_STREQ(access.toString(), "YES,NO");
    MsgDataRadioParamsConfig read;
    ASSERT_EQ(mBridge.sendCommand(MSG_ID_GET_CONFIGURED_RADIO_PARAMS, nullptr, &read), 0);
    // The codes of the scripted reply come back as values: bandwidth 5 as 20000, downlink rate 9
    // as 30000, uplink rate 0 as 0.
    EXPECT_STREQ(read.toString(), "2450,20000,-3,30000,0");
    MsgDataAllPsDataBearerStates bearers;
    ASSERT_EQ(mBridge.sendCommand(MSG_ID_GET_PS_DATA_BEARER_STATE, nullptr, &bearers), 0);
    // The first YES is the reporting switch. The modem named one bearer, 4, so the other two
    // entries read 0,NO.
    EXPECT_STREQ(bearers.toString(), "YES,4,YES,0,NO,0,NO");

    ASSERT_TRUE(mModem.waitForCommands(6));
    const std::vector<std::string> sent = mModem.commands();
    EXPECT_EQ(sent[0], "AT^DPDBC=7,\"rmnet0\"");  // the priority as it is, not as a truth value
    EXPECT_EQ(sent[1], "AT+CFUN=1");
    EXPECT_EQ(sent[2], "AT^DRPC=,2,,,2");
}

TEST_F(Bridge, MissingValuesAndUnknownIdsSendNothing) {
    MsgDataAccessState access;
    const MsgDataBool on(true);
    // A query without a place for its reply, or a setting without its value, returns 0 although no
    // command goes out. Unknown ids return -2, and a bridge that was not opened returns -4.
    EXPECT_EQ(mBridge.sendCommand(MSG_ID_GET_ACCESS_STATE, nullptr, nullptr), 0);
    EXPECT_EQ(mBridge.sendCommand(MSG_ID_ENABLE_REPORTING_ACCESS_STATE, nullptr, &access), 0);
    for (int id : {4, 8, 65, 66, 72, 73, 77}) {
        EXPECT_EQ(mBridge.sendCommand(id, &on, &access), -2) << id;
    }
    EXPECT_TRUE(mModem.commands().empty());
    AtBridge closed(nullptr);
    EXPECT_EQ(closed.sendCommand(MSG_ID_GET_ACCESS_STATE, nullptr, &access), -4);
}

TEST_F(Bridge, PassThroughAnswersOkOrError) {
    const MsgDataAtCommand unknown("AT^XYZ=1");
    MsgDataAtCmdExecResult result;
    ASSERT_EQ(mBridge.sendCommand(MSG_ID_SEND_AT_CMD, &unknown, &result), 0);
    EXPECT_STREQ(result.toString(), "OK");
    const MsgDataAtCommand refused("AT+CFUN?");
    // A refused command returns -2 and still fills the result, so the text is valid on failure
    // too.
    EXPECT_EQ(mBridge.sendCommand(MSG_ID_SEND_AT_CMD, &refused, &result), -2);
    EXPECT_STREQ(result.toString(), "ERROR");
}

TEST_F(Bridge, ReportsBecomeEventValues) {
    mModem.send("^DACSI: 1\r\n^DPDBSI: 3,0\r\n^DRPRI: 1,2,3,\"-4\",5,\"6\",\"7\",\"8\",9,\"10\",11,12,13,14,15,16\r\n");
    const std::vector<Recorder::Seen> seen = mRecorder.waitFor(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].msgId, MSG_ID_EVT_ACCESS_STATE);
    EXPECT_EQ(seen[0].text, "YES");
    EXPECT_EQ(seen[1].eventId, AT_EVENT_PS_BEARER_DATA_STATE);
    EXPECT_EQ(seen[1].text, "3,NO");
    EXPECT_EQ(seen[2].msgId, MSG_ID_EVT_RADIO_PARAMS);
    // The text puts the fifth value of the report before the fourth, hence "5,-4". The report has
    // sixteen values; the three it lacks show as -2147483648.
    EXPECT_EQ(seen[2].text, "1,2,3,5,-4,6,7,8,9,10,11,12,13,14,15,16,-2147483648,-2147483648,-2147483648");
}

TEST(BridgeEvents, UnknownEventIdsAreNotHandled) {
    Recorder recorder;
    event_t event{};
    event.header.event_id = AT_EVENT_MAX;
    EXPECT_FALSE(AtBridge::dispatchEvent(event.raw, recorder));
    EXPECT_TRUE(recorder.waitFor(0).empty());
}

}  // namespace
}  // namespace runtime::test
