#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "FxtTestUtil.h"
#include "fxt_app.h"
#include "fxt_at.h"
#include "fxt_context.h"

namespace {

using fxt_test::buffer;
using fxt_test::hex;
using fxt_test::toHex;

/// The AT channel and the APP side as socket pairs: the test plays the modem service and reads the
/// answers that the APP would get.
class TunnelTest : public ::testing::Test {
protected:
    void SetUp() override {
        fxt_context_reset();
        fxt_no_cp = 0;
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, at_), 0);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, app_), 0);
        g_ctx.m_fd_at = at_[0];
        g_ctx.m_pty.m_ptm_fd = app_[0];
    }
    void TearDown() override {
        if (modem_.joinable()) {
            modem_.join();
        }
        for (int fd : {at_[0], at_[1], app_[0], app_[1]}) {
            close(fd);
        }
        g_ctx.m_fd_at = -1;
        g_ctx.m_pty.m_ptm_fd = -1;
    }

    /// The modem service: takes one command line and sends `reply` in one piece.
    void modemAnswers(std::string reply) {
        modem_ = std::thread([this, reply] {
            std::string got;
            char c;
            while (read(at_[1], &c, 1) == 1) {
                got += c;
                if (c == '\r') {
                    break;
                }
            }
            command_ = got;
            if (!reply.empty()) {
                (void)write(at_[1], reply.data(), reply.size());
            }
        });
    }

    int run(const std::string& requestHex) {
        fxt_buffer_st request = buffer(hex(requestHex));
        const int ret = fxt_modem_handle_req(FXT_SRC_APP, &request, &g_ctx.m_tx_buf);
        if (modem_.joinable()) {
            modem_.join();
        }
        return ret;
    }

    /// What reached the APP, as hex ("" when nothing).
    std::string appGot() {
        pollfd p{app_[1], POLLIN, 0};
        if (poll(&p, 1, 0) != 1) {
            return "";
        }
        uint8_t data[4096];
        const ssize_t n = read(app_[1], data, sizeof(data));
        return n > 0 ? toHex(data, static_cast<size_t>(n)) : "";
    }

    int at_[2] = {-1, -1};
    int app_[2] = {-1, -1};
    std::thread modem_;
    std::string command_;
};

TEST_F(TunnelTest, RequestTravelsAsHexAndTheReplyComesBackAsAnAnswer) {
    modemAnswers("\r\n^DTTEST: 300000000002000000ABCD\r\n\r\nOK\r\n");
    EXPECT_EQ(run("0F00BB2F0900EE0401040011000000"), 0);
    EXPECT_EQ(command_, "AT^DTTEST=2F11000000\r");
    EXPECT_EQ(appGot(), "1600BB301000EE0101040000000000EE04030200ABCD");
}

TEST_F(TunnelTest, FinalResultsWithoutAReplyLine) {
    modemAnswers("\r\nOK\r\n");
    EXPECT_EQ(run("0600BB190000"), 0);
    EXPECT_EQ(appGot(), "") << "a bare OK is not answered";
    modemAnswers("\r\nERROR\r\n");
    EXPECT_EQ(run("0600BB190000"), FXT_ERR_FORMAT);
}

TEST_F(TunnelTest, RefusedRequestsWriteNothing) {
    const std::string big(2 * (FXT_TUNNEL_MAX_DATA - 1 + 1), 'A');  // 1530 data bytes behind the id byte
    const std::string atom = "EE0403" + std::string("FA05") + big.substr(0, 2 * 1530);
    const size_t payload = atom.size() / 2;
    auto le16 = [](size_t v) { return toHex(reinterpret_cast<const uint8_t*>(&v), 2); };
    EXPECT_EQ(run(le16(payload + 6) + "BB2F" + le16(payload) + atom), FXT_ERR_FORMAT) << "1531 data bytes";
    EXPECT_EQ(run("0F00BC2F0900EE0401040011000000"), FXT_ERR_FORMAT) << "command head";
    EXPECT_EQ(run("0F00BB2F0900EE0401040011"), FXT_ERR_FORMAT) << "atom past the bytes received";
    EXPECT_EQ(run("0E00BB2F0800EE04010300110000"), FXT_ERR_FORMAT) << "int of three bytes";
    pollfd p{at_[1], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the AT channel saw something";
    fxt_no_cp = 1;
    EXPECT_EQ(run("0600BB190000"), FXT_ERR_NO_CP);
}

TEST_F(TunnelTest, ClosedChannelGivesAnErrorInsteadOfSpinning) {
    fxt_no_cp = 1;  // no reopen: the configured port does not exist here
    close(at_[1]);
    at_[1] = -1;
    char buf[16];
    size_t n = 0;
    EXPECT_EQ(read_at(buf, sizeof(buf), &n), FXT_ERR_FORMAT);
}

TEST(FxtConvert, RequestData) {
    uint8_t out[64];
    size_t n = 0;
    // Request 151 carries the length of each atom before its value.
    ASSERT_EQ(fxt_convert_req_fxt_data_2_at_data(hex("0E00BB970800EE0502030061626364"), out, sizeof(out), &n), 0);
    EXPECT_EQ(toHex(out, n), "970300616263");
    ASSERT_EQ(fxt_convert_req_fxt_data_2_at_data(hex("0E00BB2F0800EE0502030061626364"), out, sizeof(out), &n), 0);
    EXPECT_EQ(toHex(out, n), "2F616263");
    EXPECT_EQ(fxt_convert_req_fxt_data_2_at_data(hex("0E00BB970800EE0502030061626364"), out, 4, &n), FXT_ERR_FORMAT)
        << "output past its capacity";
}

TEST(FxtConvert, ReplyData) {
    struct Case {
        const char* reply;
        const char* answer;  // "" when refused
    };
    const Case cases[] = {
        {"1A00000000", "0F00BB1A0900EE0101040000000000"},
        {"0800000000"
         "313233343536373839303132333435",
         "2300BB081D00EE0101040000000000EE1503"
         "0F00313233343536373839303132333435"},
        {"64FFFFFFFF01",
         "1500BB640F00EE01010400FFFFFFFF"
         "EE2904010001"},  // result -1, SIM present
        {"1A0000000000000007",
         "1800BB1A1200EE0101040000000000EE0D010400"
         "07000000"},
        {"3000000000FF000000ABCD", ""},  // says 255 bytes, holds 2
        {"30000000000000000000", ""},    // a byte array of no bytes
        {"300000", ""},                  // no whole result
        {"1A00000000000007", ""},        // an int of three bytes
    };
    for (const Case& c : cases) {
        fxt_buffer_st answer{};
        const auto data = hex(c.reply);
        const int ret = fxt_convert_rsp_at_data_2_fxt_data(data, &answer, FXT_BUF_SIZE);
        if (*c.answer == '\0') {
            EXPECT_EQ(ret, FXT_ERR_INVALID) << c.reply;
        } else {
            ASSERT_EQ(ret, 0) << c.reply;
            EXPECT_EQ(toHex(answer.m_buf_a, fxt_msg_get_total_len(answer.m_buf_a)), c.answer) << c.reply;
        }
    }
}

TEST(FxtDescription, OnlyTextThatStaysOneCommand) {
    EXPECT_TRUE(fxt_description_is_safe("station ok"));
    EXPECT_TRUE(fxt_description_is_safe("\"a;b\""));
    EXPECT_FALSE(fxt_description_is_safe("a;AT+CFUN=0"));
    EXPECT_FALSE(fxt_description_is_safe("a\rAT+CFUN=0"));
    EXPECT_FALSE(fxt_description_is_safe("a\n"));
    // The modem service edits its line on control bytes, inside quotes too.
    EXPECT_FALSE(fxt_description_is_safe("\b\b+CFUN=0"));
    EXPECT_FALSE(fxt_description_is_safe("\"x\x1a\"AT+CFUN=0"));
    EXPECT_FALSE(fxt_description_is_safe("x\x7f"));
    EXPECT_FALSE(fxt_description_is_safe("\x01"));
    EXPECT_FALSE(fxt_description_is_safe("\x1f"));
    EXPECT_TRUE(fxt_description_is_safe(" ~\xc3\xa9"));
}

}  // namespace
