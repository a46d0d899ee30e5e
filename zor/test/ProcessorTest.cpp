#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "FakeModem.h"
#include "TestFiles.h"
#include "dpc/ZorProcessorMaster.h"
#include "dpc/ZorProcessorSlave.h"
#include "main/Component.h"
#include "setting/Settings.h"

namespace zor {
namespace {

using namespace std::chrono_literals;

/// The link of the processor under test: every frame it sends is decoded and kept.
class CaptureLink : public LinkBase {
public:
    CaptureLink() { init(); }
    // Stops the link while this class is still whole, because writeBytes and the members it uses
    // no longer exist once the base destructor runs.
    ~CaptureLink() override { stop(); }

    /// Waits (generously) for a sent frame that `match` accepts and returns it.
    bool waitFor(const std::function<bool(const mavlink_message_t&)>& match, mavlink_message_t* out = nullptr,
                 std::chrono::milliseconds timeout = 10s) {
        // The search goes through every frame kept since the last clear and returns the oldest
        // match, so a frame sent before the call counts too. The match function runs under mMutex
        // and must not call back into this link.
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, timeout, [&] {
            for (const auto& f : mFrames) {
                if (match(f)) {
                    if (out != nullptr) {
                        *out = f;
                    }
                    return true;
                }
            }
            return false;
        });
    }
    bool waitForAck(std::string_view id, mavlink_param_ext_ack_t* ack, std::chrono::milliseconds timeout = 10s) {
        mavlink_message_t frame;
        const bool found = waitFor(
            [&](const mavlink_message_t& f) {
                if (f.msgid != MAVLINK_MSG_ID_PARAM_EXT_ACK) {
                    return false;
                }
                mavlink_param_ext_ack_t a;
                mavlink_msg_param_ext_ack_decode(&f, &a);
                return runtime::fieldText(a.param_id) == id;
            },
            &frame, timeout);
        // The caller's record is written only when a frame was found; after a timeout it keeps its
        // earlier content.
        if (found) {
            mavlink_msg_param_ext_ack_decode(&frame, ack);
        }
        return found;
    }
    // Besides the decoded message it can hand out the raw frame, whose header tells which
    // component sent it.
    bool waitForSet(std::string_view id, mavlink_param_ext_set_t* set, mavlink_message_t* frame = nullptr) {
        mavlink_message_t f;
        const bool found = waitFor(
            [&](const mavlink_message_t& m) {
                if (m.msgid != MAVLINK_MSG_ID_PARAM_EXT_SET) {
                    return false;
                }
                mavlink_param_ext_set_t s;
                mavlink_msg_param_ext_set_decode(&m, &s);
                return runtime::fieldText(s.param_id) == id;
            },
            &f);
        if (found) {
            mavlink_msg_param_ext_set_decode(&f, set);
            if (frame != nullptr) {
                *frame = f;
            }
        }
        return found;
    }
    void clear() {
        std::lock_guard lock(mMutex);
        mFrames.clear();
    }
    size_t countSets(std::string_view id) {
        std::lock_guard lock(mMutex);
        size_t n = 0;
        for (const auto& f : mFrames) {
            if (f.msgid == MAVLINK_MSG_ID_PARAM_EXT_SET) {
                mavlink_param_ext_set_t s;
                mavlink_msg_param_ext_set_decode(&f, &s);
                n += runtime::fieldText(s.param_id) == id ? 1u : 0u;
            }
        }
        return n;
    }

protected:
    int writeBytes(const char* buf, unsigned len) override {
        std::lock_guard lock(mMutex);
        for (unsigned i = 0; i < len; ++i) {
            mavlink_message_t frame;
            mavlink_status_t status;
            // The parser's state lives in members, so a frame split over several writes is still
            // put together. Only a frame that passes its checksum is kept.
            if (mavlink_frame_char_buffer(&mRx, &mRxStatus, static_cast<uint8_t>(buf[i]), &frame, &status) ==
                MAVLINK_FRAMING_OK) {
                mFrames.push_back(frame);
            }
        }
        mChanged.notify_all();
        return 0;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<mavlink_message_t> mFrames;
    mavlink_message_t mRx{};
    mavlink_status_t mRxStatus{};
};

// Builds a parameter frame from raw bytes, as needed for records that contain zeros. A value
// beyond 128 bytes is cut and a shorter one is padded with zeros.
Frame paramExtSetRaw(std::string_view id, const void* value, size_t size, uint8_t target = 88) {
    char pid[16];
    runtime::fillField(pid, id);
    char pvalue[128] = {};
    memcpy(pvalue, value, std::min<size_t>(size, sizeof(pvalue)));
    auto frame = std::make_unique<mavlink_message_t>();
    // The status form copies the value whole; the plain one stops at its first zero byte.
    mavlink_status_t status{};
    mavlink_msg_param_ext_set_pack_status(255, 190, &status, frame.get(), 1, target, pid, pvalue,
                                          MAV_PARAM_EXT_TYPE_CUSTOM);
    return frame;
}

Frame paramExtSet(std::string_view id, std::string_view text, uint8_t target = 88) {
    return paramExtSetRaw(id, text.data(), text.size(), target);
}

// The acknowledgement carries system 1 and component 89, the address to which the master sends its
// pairing records, so it stands for the slave's answer.
Frame paramExtAck(std::string_view id, uint8_t result) {
    char pid[16];
    runtime::fillField(pid, id);
    char pvalue[128] = {};
    auto frame = std::make_unique<mavlink_message_t>();
    mavlink_msg_param_ext_ack_pack(1, 89, frame.get(), pid, pvalue, MAV_PARAM_EXT_TYPE_CUSTOM, result);
    return frame;
}

template <class Processor, class Manager>
class ProcessorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        unlink(ZOR_PASSWORD_FILE);
        unlink(ZOR_PAIRED_INFO_FILE);
        mkdir("/data/etc", 0755);  // where the event-log switch is recorded
        test::writeStandardSettings();
        ASSERT_NE(Settings::initializeFrom("/tmp/sw.xml", "/tmp/dev.xml", "/tmp/freq.xml", "/tmp/chan.xml"), nullptr);
        // The settings must be loaded by now, because the manager's init copies its device
        // description from them.
        ASSERT_NE(Manager::initialize(), nullptr);
        processor = Processor::initialize();
        ASSERT_NE(processor, nullptr);
        // The link and the queue are set before the task starts, so the task has both from its
        // first step.
        processor->setLink(&link);
        processor->setMsgQueue(&queue);
        ASSERT_TRUE(processor->ZorProcessorTaskRun());
    }
    void TearDown() override {
        // The processor goes first, while the manager, the settings and the fixture's link, queue
        // and modem are all still alive.
        Processor::deinitialize();
        Manager::deinitialize();
        Settings::deinitialize();
    }

    void post(Frame frame) { ASSERT_EQ(queue.enqueue(frame), 0); }

    mavlink_param_ext_ack_t command(std::string_view id, std::string_view value) {
        // Frames are cleared before posting, so an acknowledgement of an earlier command with the
        // same id cannot be mistaken for this one. On a timeout the returned record is zero, which
        // would read as success, but the EXPECT has then already failed the test.
        link.clear();
        post(paramExtSet(id, value));
        mavlink_param_ext_ack_t ack{};
        EXPECT_TRUE(link.waitForAck(id, &ack)) << id;
        return ack;
    }

    test::FakeModem modem;
    CaptureLink link;
    FrameQueue queue{512};
    Processor* processor = nullptr;
};

using MasterTest = ProcessorFixture<ZorProcessorMaster, ZorNetworkManagerMaster>;
using SlaveTest = ProcessorFixture<ZorProcessorSlave, ZorNetworkManagerSlave>;

// Result 0 means that the device carried the command out, and 4 that it failed, was refused or is
// not known. The acknowledgement repeats the value that was sent in either case.
TEST_F(MasterTest, CommandsAreAnsweredByTheirDeviceResult) {
    struct Case {
        const char* id;
        const char* value;
        uint8_t result;
    };
    modem.answer("AT^DRPC=1,3,\"25\",4,1", "ERROR");
    const Case cases[] = {
        {"ZOR_SETFRQCHAN", "6", 0},
        {"ZOR_SETFRQCHAN", "99", 4},
        {"ZOR_SETBANDWIDTH", "10", 4},
        {"ZOR_SETDATARATE", "4", 4},
        {"ZOR_SETRADIOCFG", "2437,3,\"25\",4,1", 0},
        {"ZOR_SETRADIOCFG", "1,3,\"25\",4,1", 4},  // the modem says ERROR
        {"ZOR_SETRADIOCFG", "1;AT+CFUN=0", 4},     // refused, nothing sent
        {"ZOR_NOSUCHTHING", "x", 4},
    };
    for (const auto& c : cases) {
        const auto ack = command(c.id, c.value);
        EXPECT_EQ(ack.param_result, c.result) << c.id << " " << c.value;
        EXPECT_EQ(runtime::fieldText(ack.param_value), c.value) << c.id;
    }
    // The modem's log has not been cleared since the fixture started, so this covers the start as
    // well as the refused text that contained CFUN=0.
    for (const auto& sent : modem.commands()) {
        EXPECT_EQ(sent.find("CFUN=0"), std::string::npos) << sent;
    }
}

TEST_F(MasterTest, ChannelChangeConversation) {
    modem.clearCommands();
    EXPECT_EQ(command("ZOR_SETFRQCHAN", "6").param_result, 0);
    ASSERT_TRUE(modem.waitForCommand("AT^DRPC=24370,3,\"25\",4,1"));  // a setting returns once written
    EXPECT_EQ(modem.commands(), (std::vector<std::string>{"AT^DFHC=0", "AT^DRPC?", "AT^DRPC=24370,3,\"25\",4,1"}));
}

// An answer repeats the property's name with its value behind it. A name that is not known gives
// an empty value with result 0, whereas a device that cannot be read gives the bare "radio_cfg="
// with result 4.
TEST_F(MasterTest, PropertyReadsAnswerTheirValueAndFailWithTheDevice) {
    const std::pair<const char*, std::pair<const char*, uint8_t>> cases[] = {
        {"ch_list=PROP_READ", {"ch_list=1,6,11", 0}},
        {"wifi_ch=PROP_READ", {"wifi_ch=1", 0}},
        {"radio_cfg=PROP_READ", {"radio_cfg=24120,3,\"25\",4,1", 0}},
        {"other=PROP_READ", {"", 0}},
    };
    for (const auto& [query, expected] : cases) {
        const auto ack = command("wireless_prop", query);
        EXPECT_EQ(runtime::fieldText(ack.param_value), expected.first) << query;
        EXPECT_EQ(ack.param_result, expected.second) << query;
    }
    // The wrong prefix makes the reply unreadable, although the modem still ends it with OK.
    modem.answer("AT^DRPC?", "^DRPX: 1");
    const auto failed = command("wireless_prop", "radio_cfg=PROP_READ");
    EXPECT_EQ(runtime::fieldText(failed.param_value), "radio_cfg=");
    EXPECT_EQ(failed.param_result, 4);
}

TEST_F(MasterTest, StatusTickReportsTheLinkAndAutopilotVersionComesFromTheBuild) {
    mavlink_param_ext_set_t status{};
    mavlink_message_t frame;
    ASSERT_TRUE(link.waitForSet("ZOR_CONNSTATUS", &status, &frame));
    EXPECT_EQ(status.target_system, 255);
    EXPECT_EQ(status.target_component, 0);
    // The first status byte is the link state, 0 here because the modem has not yet reported
    // access.
    EXPECT_EQ(status.param_value[0], 0);
    EXPECT_EQ(frame.compid, 88);
    EXPECT_TRUE(test::waitForFileText("/sys/devices/a0590000.qv7300_led_gpio/qv7300_led2", "2\n"));

    modem.report("^DACSI: 1");
    // A status sent before the report was handled may still follow this clear, so the match also
    // demands state 1 instead of taking the next status frame. The tick repeats, so clearing a
    // frame too many does no harm.
    link.clear();
    ASSERT_TRUE(link.waitFor([](const mavlink_message_t& f) {
        if (f.msgid != MAVLINK_MSG_ID_PARAM_EXT_SET) {
            return false;
        }
        mavlink_param_ext_set_t s;
        mavlink_msg_param_ext_set_decode(&f, &s);
        return runtime::fieldText(s.param_id) == "ZOR_CONNSTATUS" && s.param_value[0] == 1;
    }));

    ASSERT_EQ(property_set("ro.build.version.release", "7.1.2"), 0);
    ASSERT_EQ(property_set("ro.build.version.incremental", "42"), 0);
    auto cmd = std::make_unique<mavlink_message_t>();
    mavlink_msg_command_long_pack(255, 190, cmd.get(), 1, 88, MAV_CMD_REQUEST_AUTOPILOT_CAPABILITIES, 0, 1, 0, 0, 0, 0,
                                  0, 0);
    post(std::move(cmd));
    mavlink_message_t version;
    ASSERT_TRUE(
        link.waitFor([](const mavlink_message_t& f) { return f.msgid == MAVLINK_MSG_ID_AUTOPILOT_VERSION; }, &version));
    // The value holds 7 in its top byte, 2 in the next one and 42, which is 0x2A, in the low half.
    EXPECT_EQ(mavlink_msg_autopilot_version_get_flight_sw_version(&version), 0x0702002Au);
}

TEST_F(MasterTest, DebugModeTurnsEventsIntoStatusTexts) {
    EXPECT_EQ(command("ZOR_DEBUGFLAG", "\x01").param_result, 0);
    modem.report("^DACSI: 1");
    mavlink_message_t text;
    ASSERT_TRUE(link.waitFor([](const mavlink_message_t& f) { return f.msgid == MAVLINK_MSG_ID_STATUSTEXT; }, &text));
    // A status text has 50 characters and no terminator when it is full; the extra zero byte ends
    // it.
    char buf[51] = {};
    mavlink_msg_statustext_get_text(&text, buf);
    EXPECT_STREQ(buf, "MSR: ACCESS_STATE: YES");
    EXPECT_EQ(mavlink_msg_statustext_get_severity(&text), MAV_SEVERITY_INFO);

    // The modem sends rssi before pathloss, as the record holds them; the report keeps that order.
    modem.report("^DRPRI: 1,100,7,\"-71\",90,\"-80\",\"-9\",\"20\",3,\"10\",1000,500,0,5,25,9");
    // The access-state text from before is still among the captured frames, so the match looks for
    // the prefix "MSR: 1," and not merely for the next status text.
    ASSERT_TRUE(link.waitFor(
        [](const mavlink_message_t& f) {
            char seen[51] = {};
            mavlink_msg_statustext_get_text(&f, seen);
            return f.msgid == MAVLINK_MSG_ID_STATUSTEXT && strncmp(seen, "MSR: 1,", 7) == 0;
        },
        &text));
    mavlink_msg_statustext_get_text(&text, buf);
    // Compares the first 24 characters, up to the comma after -80. The quotes that the modem puts
    // around some numbers are gone, and -71, 90 and -80 stand in the order received.
    EXPECT_EQ(std::string(buf).substr(0, 24), "MSR: 1,100,7,-71,90,-80,");
}

// Follows a pairing run through both phases. The record is first offered as ZOR_MASTER_PW and then
// confirmed with the same bytes as ZOR_PW_RECV, and only after the second acknowledgement does the
// modem have to take the new password.
TEST_F(MasterTest, PairingRunHandsANewPasswordToTheSlaveAndAdoptsIt) {
    modem.clearCommands();
    processor->requestPairing();
    mavlink_param_ext_set_t sent{};
    mavlink_message_t frame;
    ASSERT_TRUE(link.waitForSet("ZOR_MASTER_PW", &sent, &frame));
    EXPECT_EQ(sent.target_system, 1);
    EXPECT_EQ(sent.target_component, 89);
    zor_paired_t record;
    memcpy(&record, sent.param_value, sizeof(record));
    const std::string password(record.ofdm_password, 8);
    // The password starts at offset 65, after the flag byte and two texts of 32 bytes, and its 8
    // characters end at 72. Everything else in the 128-byte value must be zero, so no other field
    // of the record is sent along.
    for (size_t i = 0; i < sizeof(sent.param_value); ++i) {
        if (i < 65 || i > 72) {
            EXPECT_EQ(sent.param_value[i], 0) << i;
        }
    }
    EXPECT_EQ(modem.password(), "QPWKZM");  // both ends meet on the default password first
    EXPECT_TRUE(test::waitForFileText("/sys/devices/a0590000.qv7300_led_gpio/qv7300_led2", "3\n"));

    post(paramExtAck("ZOR_PW_RECV", 0));  // not the phase that runs: ignored
    post(paramExtAck("ZOR_MASTER_PW", 0));
    mavlink_param_ext_set_t confirm{};
    ASSERT_TRUE(link.waitForSet("ZOR_PW_RECV", &confirm));
    // The confirmation has to carry the same record as the offer, or the two ends could adopt
    // different passwords.
    EXPECT_EQ(memcmp(confirm.param_value, sent.param_value, sizeof(record)), 0);
    post(paramExtAck("ZOR_PW_RECV", 0));
    ASSERT_TRUE(modem.waitForCommand("AT^DAPI=\"" + password + "\""));
    // The modem sees the password before the run has ended, so the status is polled for up to 5 s,
    // 100 times 50 ms.
    for (int i = 0; i < 100 && processor->bindedStatus() != 0; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(processor->bindedStatus(), 0);
    EXPECT_EQ(test::readFileText(ZOR_PASSWORD_FILE), password);
}

// No acknowledgement is ever posted, so the run stays in its first phase until it gives up.
// Afterwards the file and the modem must both hold the old password again, and the new one must be
// gone.
TEST_F(MasterTest, PairingThatNoSlaveAnswersKeepsThePasswordOfBefore) {
    test::writeAt(ZOR_PASSWORD_FILE, "OLDPASS1");
    link.clear();
    processor->requestPairing();
    mavlink_param_ext_set_t sent{};
    ASSERT_TRUE(link.waitForSet("ZOR_MASTER_PW", &sent));
    // About 50 s of sending once a second, then the run gives up.
    ASSERT_TRUE(modem.waitForCommand("AT^DAPI=\"OLDPASS1\"", 90s));
    for (int i = 0; i < 100 && processor->bindedStatus() != 0; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(processor->bindedStatus(), 0);
    // One record a second for 50 seconds makes exactly 50 frames. The clear before the request
    // keeps earlier frames out of the count.
    EXPECT_EQ(link.countSets("ZOR_MASTER_PW"), 50u);
    EXPECT_EQ(test::readFileText(ZOR_PASSWORD_FILE), "OLDPASS1");
    EXPECT_EQ(modem.password(), "OLDPASS1");
}

TEST_F(MasterTest, PairingWithoutANewPasswordEndsAndPutsThePairedPasswordBack) {
    // No random bytes and no chip id: the device cannot make a password.
    ASSERT_NE(access("/sys/tolva/chip_id", F_OK), 0);
    // An empty file is mounted over the random device, so reading it ends at once without bytes.
    // This needs the right to mount.
    test::writeAt("/tmp/no_random", "");
    ASSERT_EQ(mount("/tmp/no_random", "/dev/urandom", nullptr, MS_BIND, nullptr), 0) << strerror(errno);
    // The destructor removes the mount even when a later ASSERT leaves the test early. It is
    // declared after the mount has succeeded, so a failed mount is not undone.
    struct Restore {
        ~Restore() { umount("/dev/urandom"); }
    } restore;
    test::writeAt(ZOR_PASSWORD_FILE, "OLDPASS1");
    link.clear();
    processor->requestPairing();
    ASSERT_TRUE(modem.waitForCommand("AT^DAPI=\"OLDPASS1\""));
    for (int i = 0; i < 100 && processor->bindedStatus() != 0; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(processor->bindedStatus(), 0);
    EXPECT_EQ(link.countSets("ZOR_MASTER_PW"), 0u);  // neither an old record nor an empty one
    EXPECT_EQ(test::readFileText(ZOR_PASSWORD_FILE), "OLDPASS1");
}

// Tries the confirmation twice: first with no record received at all, then after a record whose
// password is empty. Both must be refused with 4, without a stored file and without switching the
// radio.
TEST_F(SlaveTest, ConfirmationWithoutAPasswordIsRefusedAndChangesNothing) {
    modem.clearCommands();
    EXPECT_EQ(command("ZOR_PW_RECV", "").param_result, 4);
    zor_paired_t empty{};
    post(paramExtSetRaw("ZOR_MASTER_PW", &empty, sizeof(empty), 89));
    mavlink_param_ext_ack_t ack{};
    // Only the arrival of this acknowledgement is checked. It ensures that the empty record has
    // been handled before the second confirmation is posted.
    ASSERT_TRUE(link.waitForAck("ZOR_MASTER_PW", &ack));
    EXPECT_EQ(command("ZOR_PW_RECV", "").param_result, 4);
    EXPECT_NE(access(ZOR_PAIRED_INFO_FILE, F_OK), 0);
    for (const auto& sent : modem.commands()) {
        EXPECT_EQ(sent.find("CFUN"), std::string::npos) << sent;
    }
}

// The slave takes the password in two steps: the record comes with ZOR_MASTER_PW, and an empty
// ZOR_PW_RECV then confirms it. Lower-case letters reach both the modem and the file in upper
// case.
TEST_F(SlaveTest, PairingStoresTheRecordAndDisconnectRemovesIt) {
    zor_paired_t record{};
    memcpy(record.ofdm_password, "a1b2c3d4", 8);
    link.clear();
    post(paramExtSetRaw("ZOR_MASTER_PW", &record, sizeof(record), 89));
    mavlink_param_ext_ack_t ack{};
    ASSERT_TRUE(link.waitForAck("ZOR_MASTER_PW", &ack));
    EXPECT_EQ(ack.param_result, 0);
    EXPECT_EQ(command("ZOR_PW_RECV", "").param_result, 0);
    ASSERT_TRUE(modem.waitForCommand("AT^DAPI=\"A1B2C3D4\""));
    // The file may appear after the modem has received the password, so its existence is polled
    // for up to 5 s.
    for (int i = 0; i < 100 && access(ZOR_PAIRED_INFO_FILE, F_OK) != 0; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    const std::string stored = test::readFileText(ZOR_PAIRED_INFO_FILE);
    ASSERT_EQ(stored.size(), sizeof(zor_paired_t));
    // Nine bytes from offset 65 are the password and the zero after it, which shows that nothing
    // trails the 8 characters.
    EXPECT_EQ(stored.substr(65, 9), std::string("A1B2C3D4\0", 9));
    struct stat st {};
    ASSERT_EQ(stat(ZOR_PAIRED_INFO_FILE, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Disconnecting must undo both results of pairing: the modem leaves the paired password, and
    // the stored record is deleted.
    EXPECT_EQ(command("ZOR_DISCONNECT", "").param_result, 0);
    EXPECT_EQ(modem.password(), "418362");
    EXPECT_NE(access(ZOR_PAIRED_INFO_FILE, F_OK), 0);
}

TEST_F(SlaveTest, StatusOfAnUnpairedSlaveAndTheRelays) {
    mavlink_param_ext_set_t status{};
    ASSERT_TRUE(link.waitForSet("ZOR_CONNSTATUS", &status));
    // Four entries of 4 bytes, one for the radio and three for wlan, each hold network 0, state
    // 255 for "no state" and rssi 0. The last two bytes are the active network and the paired
    // flag, which makes 18.
    const uint8_t expected[18] = {0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(status.param_value, expected, sizeof(expected)), 0);
    EXPECT_TRUE(test::waitForFileText("/sys/devices/a0590000.qv7300_led_gpio/qv7300_led2", "1\n"));

    link.clear();
    post(paramExtSet("ZOR_DEBUGFLAG", "0", 89));  // byte '0' is not zero: on
    mavlink_param_ext_set_t relayed{};
    mavlink_message_t frame;
    // The slave applies the debug flag to itself and also passes it on, from its own component 89
    // to the master's 88.
    ASSERT_TRUE(link.waitForSet("ZOR_DEBUGFLAG", &relayed, &frame));
    EXPECT_EQ(relayed.target_component, 88);
    EXPECT_EQ(frame.compid, 89);
    EXPECT_TRUE(processor->debugEnabled());

    // A property query addressed to the slave is handed on to the master with its text unchanged.
    post(paramExtSet("wireless_prop", "ch_list=PROP_READ", 89));
    ASSERT_TRUE(link.waitForSet("wireless_prop", &relayed));
    EXPECT_EQ(relayed.target_component, 88);
    EXPECT_EQ(runtime::fieldText(relayed.param_value), "ch_list=PROP_READ");
}

}  // namespace
}  // namespace zor
