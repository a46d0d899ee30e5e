// The AT layer against a scripted modem: whole lines from split reads, one command at a time, each caller its
// own reply, reports passed on, and nothing lost to time-outs.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "ScriptedModem.h"
#include "runtime/HwAt.h"
#include "runtime/Options.h"

namespace runtime::test {
namespace {

using namespace std::chrono_literals;

// Opens the AT channel on the scripted modem for each test and collects its events. Events arrive
// through a C callback whose context is the fixture, so access to mEvents goes through mEventLock.
class AtChannel : public ::testing::Test {
protected:
    void SetUp() override {
        mAt = hw_at_open(mModem.path().c_str(), &AtChannel::onEvent, this);
        ASSERT_NE(mAt, nullptr);
    }
    void TearDown() override {
        if (mAt != nullptr) {
            mAt->close(mAt);
        }
    }

    static void onEvent(char* event, void* ctx) {
        auto* self = static_cast<AtChannel*>(ctx);
        event_t record{};
        // The event comes as raw bytes. Copying them into an event_t avoids alignment trouble and
        // keeps the record after the callback has returned.
        memcpy(&record, event, sizeof(record));
        std::lock_guard lock(self->mEventLock);
        self->mEvents.push_back(record);
        self->mEventCv.notify_all();
    }

    // True once at least `count` events are in, false after 10 s. A test that needs an exact
    // number compares the size as well.
    bool waitForEvents(size_t count) {
        std::unique_lock lock(mEventLock);
        return mEventCv.wait_for(lock, 10s, [&] { return mEvents.size() >= count; });
    }

    std::vector<event_t> events() {
        std::lock_guard lock(mEventLock);
        return mEvents;
    }

    ScriptedModem mModem;
    hw_at_t* mAt = nullptr;
    std::mutex mEventLock;
    std::condition_variable mEventCv;
    std::vector<event_t> mEvents;
};

TEST_F(AtChannel, ReplySplitAcrossReadsWithAReportInsideIsWholeAndTheReportPassesOn) {
    mModem.setScript([](ScriptedModem& modem, const std::string& cmd) {
        if (cmd == "AT^DACS?") {
            // The header line arrives in three pieces, an access report lands between reply and OK.
            modem.send("\r\n^DACS: 1,1\r\n^DACSI: 1\r\n\r\nOK\r\n", 3, 5);
        }
    });
    bool on = false;
    bool state = false;
    ASSERT_EQ(mAt->get_access_state(mAt, &on, &state), 0);
    EXPECT_TRUE(on);
    EXPECT_TRUE(state);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events()[0].header.event_id, AT_EVENT_ACCESS_STATE);
    EXPECT_TRUE(events()[0].access.state);
}

// The password holds the letters OK, so a search for "OK" anywhere in the received text would end
// the reply too early. Only a line of its own may count as the final one.
TEST_F(AtChannel, PasswordContainingOkIsReadWhole) {
    mModem.setScript([](ScriptedModem& modem, const std::string& cmd) {
        if (cmd == "AT^DAPI?") {
            modem.send("\r\n^DAPI: \"BOOK12\"\r\n\r\nOK\r\n\0", 0);
        }
    });
    char pwd[65] = {};
    ASSERT_EQ(mAt->get_aocn_access_password(mAt, pwd, sizeof(pwd)), 0);
    EXPECT_STREQ(pwd, "BOOK12");
}

// The first query times out with -6. Its answer then arrives while the second query is
// outstanding, complete with its own OK, and must be dropped: the second caller still gets 2 from
// the ^DSTC line.
TEST_F(AtChannel, LateReplyDoesNotAnswerTheNextQuery) {
    std::atomic<int> asked{0};
    mModem.setScript([&](ScriptedModem& modem, const std::string& cmd) {
        if (cmd == "AT^DUBR?" && asked++ == 0) {
            return;  // the first query is answered only after the second was written
        }
        if (cmd == "AT^DSTC?") {
            modem.send("^DUBR: 9600\r\nOK\r\n");  // the late answer to the first query
            modem.send("^DSTC: 2\r\nOK\r\n");
        }
    });
    int baud = 0;
    EXPECT_EQ(mAt->get_uart_baud_rate(mAt, &baud), -6);
    int conf = -1;
    ASSERT_EQ(mAt->get_tdd_config(mAt, &conf), 0);
    EXPECT_EQ(conf, 2);
}

// A setting returns to its caller before the modem has answered, but the channel must hold back
// the next command until the OK. The blank line sent 50 ms ahead of the OK must not be taken for
// the end of the answer.
TEST_F(AtChannel, NextCommandWaitsForTheFinalLineOfASetting) {
    mModem.setScript([](ScriptedModem& modem, const std::string& cmd) {
        if (cmd == "AT^DFHC=1") {
            modem.send("\r\n", 0);
            std::this_thread::sleep_for(50ms);  // the answer to the setting takes a while
            modem.send("OK\r\n");
        } else if (cmd == "AT^DFHC?") {
            modem.send("^DFHC: 1\r\nOK\r\n");
        }
    });
    ASSERT_EQ(mAt->enable_freq_hopping_ctrl(mAt, true), 0);  // returns once written
    bool on = false;
    ASSERT_EQ(mAt->get_freq_hopping_ctrl_enabled_state(mAt, &on), 0);
    EXPECT_TRUE(on);
    EXPECT_EQ(mModem.commands(), (std::vector<std::string>{"AT^DFHC=1", "AT^DFHC?"}));
}

// Two threads ask for the baud rate and two for the TDD setting, ten times each, so a mixed-up
// reply shows as a wrong value. Each of the 20 TDD answers also carries one ^DSYSI report inside
// it, which must come out as an event.
TEST_F(AtChannel, ConcurrentCallersEachGetTheirOwnReply) {
    mModem.setScript([](ScriptedModem& modem, const std::string& cmd) {
        if (cmd == "AT^DUBR?") {
            modem.send("^DUBR: 115200\r\n", 4, 1);
            modem.send("OK\r\n");
        } else if (cmd == "AT^DSTC?") {
            modem.send("^DSYSI: 1\r\n^DSTC: 1\r\nOK\r\n", 5, 1);
        }
    });
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                int value = 0;
                if (t % 2 == 0) {
                    // The whole condition is a bool, so a call adds at most 1, whether its return
                    // code, its value or both are wrong.
                    wrong += mAt->get_uart_baud_rate(mAt, &value) != 0 || value != 115200;
                } else {
                    wrong += mAt->get_tdd_config(mAt, &value) != 0 || value != 1;
                }
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(wrong, 0);
    ASSERT_TRUE(waitForEvents(20));
    // The wait above ends at 20 or more; this catches a report that was passed on twice.
    EXPECT_EQ(events().size(), 20u);
}

// OK and ERROR arrive while no command is waiting and must not be saved up for the next one. The
// report sent behind them is a marker: once its event is in, the two stray lines have been read.
TEST_F(AtChannel, FinalLineWithNothingOutstandingIsNobodysReply) {
    mModem.setScript([](ScriptedModem& modem, const std::string& cmd) {
        if (cmd == "AT^DMPR?") {
            modem.send("^DMPR: 1,0\r\nOK\r\n");
        }
    });
    mModem.send("OK\r\nERROR\r\n^DMPRI: 1\r\n");
    ASSERT_TRUE(waitForEvents(1));
    bool on = false;
    // Starts as the opposite of the expected answer, so the check proves that the call wrote it.
    bool state = true;
    ASSERT_EQ(mAt->get_max_power_state(mAt, &on, &state), 0);
    EXPECT_TRUE(on);
    EXPECT_FALSE(state);
}

// An error line ends the query with -6, the same code that a time-out gives.
TEST_F(AtChannel, ModemErrorFailsAQuery) {
    mModem.setScript([](ScriptedModem& modem, const std::string&) { modem.send("+CME ERROR: 100\r\n"); });
    bool on = false;
    bool synced = false;
    EXPECT_EQ(mAt->get_sync_state(mAt, &on, &synced), -6);
}

TEST_F(AtChannel, ReportsBecomeEvents) {
    // Seven events come from these reports. The bearer report with a single value and the report
    // for antenna 3 give none, while the empty ^DMPRI gives one with state false. No line break
    // follows the antenna 2 report, so the antenna 1 report after it stands on the same line.
    mModem.send(
        "^DSYSI: 1\r\n^DPDBSI: 2,1\r\n^DPDBSI: 2\r\n^DMPRI:\r\n"
        "^DRPRI: 1,100,7,\"-60\",90,\"-80\",\"-9\",\"20\",300,\"10\",1000,500,2,9,50,12\r\n"
        "^DRPRI: 3,1,1,\"1\",1,\"1\",\"1\",\"1\",1,\"1\",1,1,1,1,1,1\r\n"
        "^DRPRI: 2,1,1,\"1\",1,\"1\",\"1\",\"1\",1,\"1\",1,1,1,1,1,1,\"30\",\"5\",4"
        "^DRPRI: 1,2,2,\"2\",2,\"2\",\"2\",\"2\",2,\"2\",2,2,2,2,2,2,\"2\",\"2\",2\r\n"
        "^DACSI: 1 ^DSYSI: 0\r\n");
    ASSERT_TRUE(waitForEvents(7));
    const std::vector<event_t> got = events();
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].header.event_id, AT_EVENT_SYNC_STATE);
    EXPECT_TRUE(got[0].sync.state);
    EXPECT_EQ(got[1].header.event_id, AT_EVENT_PS_BEARER_DATA_STATE);
    EXPECT_EQ(got[1].bearer.data_priority, 2);
    EXPECT_TRUE(got[1].bearer.state);
    EXPECT_EQ(got[2].header.event_id, AT_EVENT_MAX_POWER_STATE);  // the bearer report with one value gave none
    EXPECT_FALSE(got[2].max_power.state);
    // A report of sixteen values fills the fields up to wide_cqi. The three further values,
    // present in the longer form for antenna 2, must read INVALID_LONG_VALUE here and not 0.
    const radio_params_t& sixteen = got[3].radio.params;
    EXPECT_EQ(got[3].header.event_id, AT_EVENT_RADIO_PARAMS);
    EXPECT_EQ(sixteen.rssi, -60);
    EXPECT_EQ(sixteen.pathloss, 90);
    EXPECT_EQ(sixteen.wide_cqi, 12);
    EXPECT_EQ(sixteen.max_snr, INVALID_LONG_VALUE);
    EXPECT_EQ(sixteen.dlsch_tb_error_per_total, INVALID_LONG_VALUE);
    // Antenna 3 gives no event; a line with two groups gives two.
    EXPECT_EQ(got[4].radio.params.ant_idx, 2);
    EXPECT_EQ(got[4].radio.params.max_snr, 30);
    EXPECT_EQ(got[4].radio.params.dlsch_tb_error_per_total, 4);
    EXPECT_EQ(got[5].radio.params.ant_idx, 1);
    EXPECT_EQ(got[6].header.event_id, AT_EVENT_ACCESS_STATE);  // the first tag of the line wins
}

// This query is answered with lines that carry the same tag as the unasked bearer report. While
// the query is outstanding they are part of its reply, so none may turn into an event. Four
// bearers are sent, and the call succeeds with the first three in order.
TEST_F(AtChannel, ReportTextInsideItsQueryBelongsToTheReply) {
    mModem.setScript([](ScriptedModem& modem, const std::string& cmd) {
        if (cmd == "AT^DPDBS?") {
            modem.send("^DPDBS: 1\r\n^DPDBSI: 0,1\r\n^DPDBSI: 1,0\r\n^DPDBSI: 2,1\r\n^DPDBSI: 3,1\r\nOK\r\n", 7, 1);
        }
    });
    bool on = false;
    ps_data_bearer_states_t states{};
    ASSERT_EQ(mAt->get_reporting_ps_data_bearer_state(mAt, &on, &states), 0);
    EXPECT_TRUE(on);
    EXPECT_EQ(states.tports[0].data_priority, 0);
    EXPECT_TRUE(states.tports[0].state);
    EXPECT_EQ(states.tports[1].data_priority, 1);
    EXPECT_FALSE(states.tports[1].state);
    EXPECT_EQ(states.tports[2].data_priority, 2);
    EXPECT_TRUE(events().empty());
}

// Covers both directions of the radio settings: values to codes in the command, codes to values
// from the reply. Unset fields travel as empty ones, and a value outside its table or range is
// refused with -2 before anything is written.
TEST_F(AtChannel, RadioConfigurationCommandsAndReplies) {
    mModem.setScript([](ScriptedModem& modem, const std::string& cmd) {
        if (cmd.find('=') != std::string::npos) {
            modem.send("OK\r\n");
        } else if (cmd == "AT^DRPC?") {
            modem.send("^DRPC: 2450,3,\"25\",6,1\r\nOK\r\n");
        } else if (cmd == "AT^DRPS?") {
            modem.send("^DRPS: 2450,3,25,6,1\r\nOK\r\n");
        }
    });
    const int unset = INVALID_LONG_VALUE;
    const radio_params_config_t good{unset, 10000, 25, 4000, 1000};
    const radio_params_config_t none{unset, unset, unset, unset, unset};
    // Values at the edge of what is accepted: a power of -40 passes, and a rate of 10999 is sent
    // as code 6, the code that reads back as 10000, so the part below a thousand is dropped.
    const radio_params_config_t highRate{1, 1400, -40, 10999, 30000};
    EXPECT_EQ(mAt->config_radio_params(mAt, &good), 0);
    EXPECT_EQ(mAt->save_radio_params_to_nvram(mAt, &none), 0);
    EXPECT_EQ(mAt->config_radio_params(mAt, &highRate), 0);
    // Each entry breaks one rule: a bandwidth of 2000 has no code, a power of 41 is too high, a
    // rate of 6000 has no code, and a rate may not be negative.
    for (const radio_params_config_t& bad : {radio_params_config_t{1, 2000, 0, 0, 0},
                                             {1, 1400, 41, 0, 0},
                                             {1, 1400, 0, 6000, 0},
                                             {1, 1400, 0, 0, -1000}}) {
        EXPECT_EQ(mAt->config_radio_params(mAt, &bad), -2);
    }
    radio_params_config_t read{};
    ASSERT_EQ(mAt->get_configured_radio_params(mAt, &read), 0);
    EXPECT_EQ(read.freq, 2450);
    EXPECT_EQ(read.bandwidth, 10000);
    EXPECT_EQ(read.power, 25);
    EXPECT_EQ(read.dl_rate, 10000);
    EXPECT_EQ(read.ul_rate, 1000);
    EXPECT_EQ(mAt->get_radio_params_from_nvram(mAt, &read), -2);  // power without quotes
    EXPECT_EQ(read.freq, 2450);
    EXPECT_EQ(read.bandwidth, 10000);
    // Three settings and two queries. The four refused configurations must not appear, or the
    // positions checked below would shift.
    ASSERT_TRUE(mModem.waitForCommands(5));
    const std::vector<std::string> sent = mModem.commands();
    EXPECT_EQ(sent[0], "AT^DRPC=,3,\"25\",4,1");
    EXPECT_EQ(sent[1], "AT^DRPS=,,,,");
    EXPECT_EQ(sent[2], "AT^DRPC=1,0,\"-40\",6,9");
    EXPECT_EQ(sent[3], "AT^DRPC?");
}

// A quote would end the quoted parameter, a line break would end the command, and a semicolon
// could append a second one. Such text is refused with -2, as are a password of 66 characters, a
// raw command of 126 and an unknown TDD setting.
TEST_F(AtChannel, OutsideTextThatWouldChangeACommandIsRefused) {
    EXPECT_EQ(mAt->config_aocn_access_password(mAt, "pa\"ss"), -2);
    EXPECT_EQ(mAt->config_aocn_paired_dev_id(mAt, "id\r\nAT+CFUN=0"), -2);
    EXPECT_EQ(mAt->exec_fxt_command(mAt, "1;+CFUN=0"), -2);
    EXPECT_EQ(mAt->config_ps_data_bearer(mAt, 1, "eth\"0"), -2);
    EXPECT_EQ(mAt->config_aocn_access_password(mAt, std::string(66, 'x').c_str()), -2);
    char reply[256] = {};
    EXPECT_EQ(mAt->send_command(mAt, std::string(126, 'A').c_str(), reply, sizeof(reply)), -2);
    EXPECT_EQ(mAt->set_tdd_config(mAt, 3), -2);
    // Only the last, harmless one reaches the modem.
    ASSERT_EQ(mAt->config_aocn_access_password(mAt, "s3cr3t"), 0);
    // Commands go out in order, so once this one has arrived, an earlier one that had slipped
    // through would be in the list too.
    ASSERT_TRUE(mModem.waitForCommands(1));
    EXPECT_EQ(mModem.commands(), (std::vector<std::string>{"AT^DAPI=\"s3cr3t\""}));
}

// Sends the password along each route that might log it: a setting, its query, raw lower-case
// commands with and without quotes, and a reply that answers the wrong query. An overlong device
// id is checked in the same way.
TEST_F(AtChannel, AccessPasswordStaysOutOfTheLog) {
    LogCapture log;
    mModem.setScript([](ScriptedModem& modem, const std::string& cmd) {
        if (cmd == "AT^DAPI=\"BOOK12\"") {
            modem.send("OK\r\n");
        } else if (cmd == "AT^DAPI?") {
            modem.send("^DAPI: \"BOOK12\"\r\nOK\r\n", 4, 1);
        } else if (cmd == "at^dapi?") {
            modem.send("^DAPI: \"BOOK12\"\r\nOK\r\n");
        } else if (cmd == "AT^DACS?") {
            modem.send("^DAPI: \"BOOK12\"\r\nOK\r\n");
        } else if (cmd == "at^dapi=BOOK12") {
            modem.send("^DAPI: BOOK12\r\nOK\r\n");  // a report without quotes, nobody's reply
        } else if (cmd == "AT^DPDIL?") {
            modem.send("^DPDIL: \"RADIO" + std::string(70, '7') + "\"\r\nOK\r\n");  // too long an id
        }
    });
    ASSERT_EQ(mAt->config_aocn_access_password(mAt, "BOOK12"), 0);
    char pwd[65] = {};
    ASSERT_EQ(mAt->get_aocn_access_password(mAt, pwd, sizeof(pwd)), 0);
    // The reply buffer is also an input: the text in it on entry names the reply line the caller
    // expects.
    char reply[256] = "^DAPI:";
    ASSERT_EQ(mAt->send_command(mAt, "at^dapi?", reply, sizeof(reply)), 0);
    bool on = false;
    bool state = false;
    EXPECT_EQ(mAt->get_access_state(mAt, &on, &state), -6);  // "%s not found in %s!" shows the reply
    // A raw, lower-case setting without quotes: written as it stands, and its text still stays out of the log.
    char written[8] = {};
    ASSERT_EQ(mAt->send_command(mAt, "at^dapi=BOOK12", written, sizeof(written)), 0);
    EXPECT_STREQ(written, "OK");
    char id[65] = {};
    // The id is 75 characters long, more than the call accepts, so this takes the error path that
    // logs a message about the id.
    EXPECT_EQ(mAt->get_aocn_paired_dev_id(mAt, id, sizeof(id)), -2);
    ASSERT_TRUE(log.contains("Got an invalid device id"));
    // The length is still that of the real line: "^DAPI: " has 7 characters and "BOOK12" has 6,
    // which makes 13, while the text itself is masked. These two checks also prove that the log
    // was captured; without them the loop below could pass on an empty one.
    ASSERT_TRUE(log.contains("recv_total=13 [^DAPI: ***]"));
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("BOOK12"), std::string::npos) << line;
        EXPECT_EQ(line.find("RADIO7"), std::string::npos) << line;
    }
}

// Of 33 callers one is refused with -7, one times out with -6 and 31 are answered. That makes 32
// commands at the modem, since the refused one is not written.
TEST_F(AtChannel, ThirtyThirdPendingCommandIsRefusedAndNotWritten) {
    // The modem keeps the first query unanswered while 32 more callers arrive; one of them finds the queue full.
    std::atomic<bool> answer{false};
    mModem.setScript([&](ScriptedModem& modem, const std::string& cmd) {
        // The flag is read when a command arrives, so the query that came in before it was set
        // gets no answer later either.
        if (answer && cmd == "AT^DUBR?") {
            modem.send("^DUBR: 9600\r\nOK\r\n");
        }
    });
    constexpr int kCallers = 33;
    std::mutex lock;
    std::condition_variable changed;
    int refused = 0;
    int answered = 0;
    int timedOut = 0;
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
        callers.emplace_back([&] {
            int baud = 0;
            const int ret = mAt->get_uart_baud_rate(mAt, &baud);
            std::lock_guard guard(lock);
            refused += ret == -7 ? 1 : 0;
            answered += ret == 0 && baud == 9600 ? 1 : 0;
            timedOut += ret == -6 ? 1 : 0;
            changed.notify_all();
        });
    }
    {
        // The block releases the lock before the joins below. The callers need it to record their
        // results, so joining while holding it would deadlock.
        std::unique_lock guard(lock);
        EXPECT_TRUE(changed.wait_for(guard, 10s, [&] { return refused > 0; }));
    }
    answer = true;  // the first query stays unanswered and times out; the others are answered as they go out
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(timedOut, 1);
    EXPECT_EQ(answered, kCallers - 2);
    EXPECT_EQ(mModem.commands().size(), static_cast<size_t>(kCallers - 1));
}

// One row of the pass-through table: a raw command, the expected return code and reply text, and
// whether the command may reach the modem.
struct PassThroughCase {
    const char* command;
    const char* keywords;  // what the caller puts into the reply buffer
    int result;
    const char* reply;
    bool sent;
};

// Runs raw commands through one open channel. Some are passed to the modem, some are answered by
// the channel itself, such as "AT^ELFUN=?", which succeeds without being sent, and some are
// refused. The line end in the expected text matters: a recognised "AT^DACS=1" yields "OK\n",
// while "AT+CFUN=0" yields a bare "OK".
TEST_F(AtChannel, PassThroughTable) {
    mModem.setScript([](ScriptedModem& modem, const std::string& cmd) {
        if (cmd == "AT^DACS?") {
            modem.send("^DACS: 1,0\r\nOK\r\n");
        } else if (cmd == "AT^DACS=1" || cmd == "AT+CFUN=0" || cmd == "AT^XYZ=1") {
            modem.send("OK\r\n");
        } else if (cmd == "at^dacs?") {
            modem.send("^DACS: 0,0\r\nOK\r\n");
        }
    });
    const PassThroughCase cases[] = {
        {"AT^DACS?", "", 0, "^DACS: 1,0\n", true},
        {"AT^DACS=1", "", 0, "OK\n", true},
        {"AT^DACSX=1", "", -2, "", false},
        {"AT^DACS", "", -2, "", false},
        {"at^dacs?", "^DACS:", 0, "^DACS: 0,0\n", true},
        {"AT^DGMR=1", "", -2, "+CME ERROR: 100\n", false},
        {"AT^DCMR?", "", -2, "+CME ERROR: 100\n", false},
        {"AT+CFUN?", "", -2, "ERROR", false},
        {"AT+CFUN=0", "", 0, "OK", true},
        {"AT^ELFUN=2", "", -2, "+CME ERROR: 100\n", false},
        {"AT^ELFUN=?", "", 0, "^ELFUN:(0-1)\n", false},
        {"AT^ELCFGUL?", "", 0, "^ELCFGUL:0\n", false},
        {"AT^QVMFUN=1", "", -9, "", false},
        {"AT^XYZ=1", "", 0, "OK", true},
    };
    size_t expectedSent = 0;
    for (const PassThroughCase& c : cases) {
        char reply[256] = {};
        // The buffer is filled before the call because send_command reads the expected keyword
        // from it. An empty string means that the caller names none.
        strcpy(reply, c.keywords);
        EXPECT_EQ(mAt->send_command(mAt, c.command, reply, sizeof(reply)), c.result) << c.command;
        // A failing row with an empty reply makes no statement about the buffer, so only its
        // return code is compared. In all other rows the text must match exactly.
        if (c.result != -9 && c.result != -2) {
            EXPECT_STREQ(reply, c.reply) << c.command;
        } else if (c.reply[0] != '\0') {
            EXPECT_STREQ(reply, c.reply) << c.command;
        }
        expectedSent += c.sent ? 1 : 0;
        ASSERT_TRUE(mModem.waitForCommands(expectedSent));
        // The list of commands grows over the whole table, so the running total shows at which row
        // a command was wrongly sent or held back.
        EXPECT_EQ(mModem.commands().size(), expectedSent) << c.command;
    }
}

// No script is set here, so the command goes unanswered. The call returns -6 and replaces the
// caller's keyword with "ERROR", so the buffer does not keep its input text after a failure.
TEST_F(AtChannel, PassThroughWithoutAnAnswerFails) {
    char reply[256] = "^XYZ:";
    EXPECT_EQ(mAt->send_command(mAt, "AT^XYZ?", reply, sizeof(reply)), -6);
    EXPECT_STREQ(reply, "ERROR");
}

TEST_F(AtChannel, VersionsAddressesAndDeviceInfo) {
    mModem.setScript([](ScriptedModem& modem, const std::string& cmd) {
        if (cmd == "AT^DCMR=17") {
            // The version comes as hex digits: 41, 42 and 5a are A, B and Z, the line break 0d 0a
            // is left out, and the single 5 at the end has no partner and is dropped. The result
            // is "ABZ".
            modem.send("^DCMR: 17,41420d0a5a5\r\nOK\r\n");
        } else if (cmd == "AT^DAOCNDA?") {
            modem.send(
                "^DAOCNDA: 1,0,\"192.168.1.10\",\"192.168.1.11\"\r\n^DAOCNDA: 1,1,\"10.0.0.1\"\r\n"
                "^DAOCNDA: 2,2,\"10.0.0.2\"\r\n^DAOCNDA: 2,3,\"10.0.0.3\"\r\nOK\r\n",
                9, 1);
        } else if (cmd == "AT^DAOCNDI?") {
            modem.send("^DAOCNDI: \"dev-01\",1,f\r\nOK\r\n");
        }
    });
    char version[65] = {};
    ASSERT_EQ(mAt->get_phy_version(mAt, version, sizeof(version)), 0);
    EXPECT_STREQ(version, "ABZ");
    dev_addrs_t addrs{};
    ASSERT_EQ(mAt->get_aocn_dev_addr(mAt, &addrs), 0);
    // Four address lines arrive and three are kept. The type ends up as 2 although the first two
    // lines carry 1, and the optional second address is stored as the paired one.
    EXPECT_EQ(addrs.tports_num, 3);
    EXPECT_EQ(addrs.type, 2);
    EXPECT_STREQ(addrs.tports[0].ip_addr, "192.168.1.10");
    EXPECT_STREQ(addrs.tports[0].paired_ip_addr, "192.168.1.11");
    EXPECT_STREQ(addrs.tports[2].ip_addr, "10.0.0.2");
    aocn_dev_info_t info{};
    ASSERT_EQ(mAt->get_aocn_dev_info(mAt, &info), 0);
    EXPECT_STREQ(info.id, "dev-01");
    EXPECT_EQ(info.type, 1);
    // The band field is hexadecimal, so "f" reads as 15.
    EXPECT_EQ(info.band_bitmap, 15);
}

// Operations that are not supported return -9 and do not reach the modem. Bad arguments are
// checked first where there are any to check: net_cfg with null addresses, power mode 3 and OTA
// mode 3 return -2. A null handle gives -1 for a supported query, but get_mod_version returns -9
// even then.
TEST_F(AtChannel, UnsupportedOperationsAnswerWithoutTheModem) {
    char text[16];
    int type = 0;
    EXPECT_EQ(mAt->get_mod_version(nullptr, text, sizeof(text)), -9);
    EXPECT_EQ(mAt->net_cfg(mAt, 0, "10.0.0.1", "10.0.0.2"), -9);
    EXPECT_EQ(mAt->net_cfg(mAt, 0, nullptr, nullptr), -2);
    EXPECT_EQ(mAt->get_net_cfg(mAt, &type, text, sizeof(text)), -9);
    EXPECT_EQ(mAt->power_ctrl(mAt, REBOOT), -9);
    EXPECT_EQ(mAt->power_ctrl(mAt, 3), -2);
    EXPECT_EQ(mAt->start_ota(mAt, 3), -2);
    EXPECT_EQ(mAt->start_ota(mAt, 1), -9);
    EXPECT_EQ(mAt->get_access_state(nullptr, nullptr, nullptr), -1);
    EXPECT_TRUE(mModem.commands().empty());
}

TEST_F(AtChannel, HungUpTerminalIsReportedOnceAndStillCloses) {
    LogCapture log;
    mModem.hangUp();
    // Polls for up to 10 s, because the channel notices the hang-up on a thread of its own.
    for (int i = 0; i < 1000 && !log.contains("Failed to call read!"); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(log.contains("Failed to call read!"));
    int baud = 0;
    EXPECT_EQ(mAt->get_uart_baud_rate(mAt, &baud), -1);  // nothing can be written to a dead line
    ASSERT_EQ(mAt->close(mAt), 0);
    // Keeps TearDown from closing the same handle a second time.
    mAt = nullptr;
    size_t reports = 0;
    for (const std::string& line : log.lines()) {
        reports += line.find("Failed to call read!") != std::string::npos ? 1U : 0U;
    }
    EXPECT_EQ(reports, 1u);  // a lasting error does not flood the log
}

// In each case hw_at_open returns null instead of a half-open handle. "/dev/null" does exist; that
// call fails for its missing callback. With the default options a missing device fails as well,
// where the waiting option would keep the call blocked.
TEST(AtOpen, RefusesBadArgumentsAndMissingDevices) {
    auto cb = [](char*, void*) {};
    EXPECT_EQ(hw_at_open(nullptr, cb, nullptr), nullptr);
    EXPECT_EQ(hw_at_open("", cb, nullptr), nullptr);
    EXPECT_EQ(hw_at_open("/dev/null", nullptr, nullptr), nullptr);
    EXPECT_EQ(hw_at_open("/dev/TTYRVX99", cb, nullptr), nullptr);
}

}  // namespace
}  // namespace runtime::test

namespace runtime::test {
namespace {

TEST(AtOpen, SettingServiceWaitsForItsDeviceNode) {
    ScriptedModem modem;
    const std::string link = "/tmp/TTYRVX21";
    // A link left over from an earlier run would let the open succeed without waiting, and would
    // make the symlink call below fail.
    unlink(link.c_str());
    Options waiting;
    waiting.atWaitForDevice = true;
    configure(waiting);
    LogCapture log(LOG_LEVEL_DBG);
    hw_at_t* at = nullptr;
    // The open blocks until the path exists, so it needs a thread of its own while this one
    // creates the link.
    std::thread opener([&] {
        at = hw_at_open(
            link.c_str(), [](char*, void*) {}, nullptr);
    });
    // The modem service publishes its port only after the daemon started waiting for it.
    for (int i = 0; i < 1000 && !log.contains("is NOT exist!"); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(log.contains("is NOT exist!"));
    symlink(modem.path().c_str(), link.c_str());
    // The join also makes the handle written by the other thread visible here; `at` must not be
    // read before it.
    opener.join();
    ASSERT_NE(at, nullptr);
    modem.setScript([](ScriptedModem& m, const std::string&) { m.send("^DSTC: 0\r\nOK\r\n"); });
    int conf = -1;
    EXPECT_EQ(at->get_tdd_config(at, &conf), 0);
    EXPECT_EQ(conf, 0);
    at->close(at);
    configure(Options{});  // once no thread of the channel reads the options any more
}

}  // namespace
}  // namespace runtime::test
