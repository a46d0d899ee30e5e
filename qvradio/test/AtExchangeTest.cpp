// One short AT exchange against a pty that plays rvxd's port: the first "AT", the end of an answer, a silent
// port, a port that goes away, a port that is not there.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "PtyModem.h"
#include "qvradio/at_exchange.h"

using namespace std::chrono_literals;
using qvradio::AtEnd;

namespace {

constexpr const char* kPort = "/dev/TTYRVX18";

// The commands that reached the modem, which answers each with the next of `replies`.
std::future<std::vector<std::string>> serve(PtyModem& modem, std::vector<std::string> replies) {
    return std::async(std::launch::async, [&modem, replies = std::move(replies)] {
        std::vector<std::string> commands;
        for (const std::string& reply : replies) {
            std::string command = modem.command();
            if (command.empty()) {
                break;
            }
            commands.push_back(command);
            modem.send(reply);
        }
        return commands;
    });
}

TEST(AtExchangeTest, SpeaksFirstAndTakesOnlyTheCommandsAnswer) {
    PtyModem modem(kPort);
    // The first answer comes in two pieces, the second with a line of its own before the final one.
    auto served = std::async(std::launch::async, [&] {
        std::vector<std::string> commands{modem.command()};
        modem.send("\r\nO");
        std::this_thread::sleep_for(100ms);
        modem.send("K\r\n");
        commands.push_back(modem.answer("\r\n+CFUN: 1\r\n\r\nOK\r\n"));
        return commands;
    });
    qvradio::AtPort port(kPort);
    ASSERT_TRUE(port.isOpen());
    const qvradio::AtAnswer answer = port.exchange("AT+CFUN?\r\n", 5s);
    EXPECT_EQ(answer.end, AtEnd::Final);
    EXPECT_TRUE(answer.ok());
    EXPECT_EQ(answer.text, "\r\n+CFUN: 1\r\n\r\nOK\r\n");
    EXPECT_EQ(served.get(), (std::vector<std::string>{"AT\r\n", "AT+CFUN?\r\n"}));
}

TEST(AtExchangeTest, AnAnswerEndsAtItsFinalLine) {
    struct Case {
        std::string reply;
        std::string endMark;
        AtEnd end;
        std::string last;
        bool ok;
    };
    const Case cases[] = {
        {"\r\nOK\r\n", "", AtEnd::Final, "OK", true},
        {"\r\nERROR\r\n", "", AtEnd::Final, "ERROR", false},
        {"\r\n+CME ERROR: 100\r\n", "", AtEnd::Final, "+CME ERROR: 100", false},
        {"\r\n^DMRST\r\n", "^DMRST", AtEnd::Final, "^DMRST", false},
        // A report, an echo or a line that merely holds "OK" ends nothing.
        {"\r\n^DACSI: 1\r\nAT+X\r\nNOT OK\r\n", "", AtEnd::TimedOut, "", false},
        // A final line that is not yet ended may still go on.
        {"\r\nOK", "", AtEnd::TimedOut, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        PtyModem modem(kPort);
        auto served = serve(modem, {"\r\nOK\r\n", c.reply});
        const qvradio::AtAnswer answer = qvradio::atExchange(kPort, "AT+X\r\n", 1s, c.endMark);
        EXPECT_EQ(answer.end, c.end);
        EXPECT_EQ(answer.last, c.last);
        EXPECT_EQ(answer.ok(), c.ok);
        EXPECT_EQ(answer.text, c.reply);
        served.wait();  // before the modem goes, at the end of the case
    }
}

TEST(AtExchangeTest, ASilentPortEndsAtTheLimit) {
    PtyModem modem(kPort);
    auto served = serve(modem, {"", ""});  // reads the commands, answers nothing
    const auto start = std::chrono::steady_clock::now();
    const qvradio::AtAnswer answer = qvradio::atExchange(kPort, "AT+CFUN=1\r\n", 500ms);
    EXPECT_EQ(answer.end, AtEnd::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, qvradio::kAtProbeLimit + 500ms);
    EXPECT_EQ(served.get(), (std::vector<std::string>{"AT\r\n", "AT+CFUN=1\r\n"}));
}

TEST(AtExchangeTest, APortThatGoesAwayEndsTheAnswer) {
    PtyModem modem(kPort);
    auto served = std::async(std::launch::async, [&] {
        modem.answer("\r\nOK\r\n");
        modem.command();
        modem.send("\r\n^DMRST");
        modem.hangUp();
    });
    // The end mark's line is not ended before the port goes.
    const qvradio::AtAnswer answer = qvradio::atExchange(kPort, "AT^DSRST\r", 30s, "^DMRST");
    served.wait();
    EXPECT_EQ(answer.end, AtEnd::ReadFailed);
}

TEST(AtExchangeTest, AMissingPortIsNotOpened) {
    const qvradio::AtAnswer answer = qvradio::atExchange("/dev/TTYRVX77", "AT\r\n", 1s);
    EXPECT_EQ(answer.end, AtEnd::NotOpen);
    EXPECT_EQ(answer.error, ENOENT);
}

}  // namespace
