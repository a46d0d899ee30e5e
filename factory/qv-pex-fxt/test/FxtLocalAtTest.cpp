#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/FileIo.h"
#include "fxt_context.h"
#include "fxt_local_at.h"

namespace {

/// The PC side as a socket pair: a line goes in as the PC loop would have received it, and what the
/// daemon writes back is read from the other end.
class LocalAtTest : public ::testing::Test {
protected:
    void SetUp() override {
        fxt_context_reset();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pc_), 0);
        g_ctx.m_fd_pc = pc_[0];
        mkdir("/fxt/BT", 0777);
        mkdir("/fxt/WIFI", 0777);
    }
    void TearDown() override {
        close(pc_[0]);
        close(pc_[1]);
        g_ctx.m_fd_pc = -1;
    }

    /// Runs the line; the answer text, or "<frame>" when the error frame is to be sent.
    std::string at(const std::string& line) {
        memset(&g_ctx.m_rx_buf, 0, sizeof(g_ctx.m_rx_buf));
        memcpy(g_ctx.m_rx_buf.m_buf_a, line.data(), line.size());
        g_ctx.m_rx_buf.m_buf_len = static_cast<uint32_t>(line.size());
        const int ret = handle_fxt_pc_req_at(line.c_str());
        if (ret == FXT_ERR_NOT_HANDLED) {
            return "<modem>";
        }
        if (ret != 0) {
            return "<frame>";
        }
        pollfd p{pc_[1], POLLIN, 0};
        char buf[512] = {};
        if (poll(&p, 1, 1000) != 1 || read(pc_[1], buf, sizeof(buf) - 1) <= 0) {
            return "<nothing>";
        }
        return buf;
    }

    static std::string file(const char* path) {
        std::string text;
        return common::readFile(path, text) == 0 ? text : "<missing>";
    }

    int pc_[2] = {-1, -1};
};

constexpr char kOk[] = "\r\nOK\r\n";
constexpr char kError[] = "\r\nERROR\r\n";
constexpr char kCme[] = "\r\n+CME ERROR: 100\r\n";

TEST_F(LocalAtTest, BluetoothAddressIsCutToNineteenAndReadBackQuoted) {
    unlink("/fxt/BT/BT_Address.txt");
    EXPECT_EQ(at("AT^DBTADDR=\"00:11:22:33:44:55\"\r"), kCme) << "no address file to write";
    ASSERT_EQ(common::replaceFile("/fxt/BT/BT_Address.txt", std::string("x\n"), 0644), 0);
    EXPECT_EQ(at("AT^DBTADDR=\"0123456789ABCDEFGHIJKLMNO\"\r"), kOk);
    EXPECT_EQ(file("/fxt/BT/BT_Address.txt"), "0123456789ABCDEFGHI\n");
    EXPECT_EQ(at("AT^DBTADDR?\r"), "\r\n^DBTADDR: \"0123456789ABCDEFGHI\"\r\n\r\nOK\r\n");
    EXPECT_EQ(at("AT^DBTADDR=\"\"\r"), kCme);
    EXPECT_EQ(file("/fxt/BT/BT_Address.txt"), "0123456789ABCDEFGHI\n");
    EXPECT_EQ(at("AT^DBTADDR=?\r"), kOk);
}

TEST_F(LocalAtTest, WifiAddressDropsOnlyItsLineEnd) {
    ASSERT_EQ(common::replaceFile("/fxt/WIFI/WIFI_nvram.txt", std::string("00:90:4C:11:22:33\n"), 0644), 0);
    EXPECT_EQ(at("AT^DWIFIADDR?\r"), "\r\n^DWIFIADDR: \"00:90:4C:11:22:33\"\r\n\r\nOK\r\n");
    ASSERT_EQ(common::replaceFile("/fxt/WIFI/WIFI_nvram.txt", std::string("00:90:4C:11:22:34"), 0644), 0);
    EXPECT_EQ(at("AT^DWIFIADDR?\r"), "\r\n^DWIFIADDR: \"00:90:4C:11:22:34\"\r\n\r\nOK\r\n")
        << "a last line without a line end keeps its last character";
    EXPECT_EQ(at("AT^DWIFIADDR=\"AA:BB\"\r"), kOk);
    EXPECT_EQ(file("/fxt/WIFI/WIFI_nvram.txt"), "AA:BB\n");
}

TEST_F(LocalAtTest, ParametersAndTokens) {
    unlink("/fxt/power_usb_fxt.txt");
    EXPECT_EQ(at("AT^DFXT1=2\r"), "\r\n^DFXT1: 1\r\n\r\nOK\r\n") << "a missing file permits";
    EXPECT_EQ(at("AT^DFXT1=?\r"), kError);
    EXPECT_EQ(file("/fxt/power_usb_fxt.txt"), "<missing>");
    EXPECT_EQ(at("AT^DFXT1="), "<frame>");
    EXPECT_EQ(at("AT^DFXT1=0\r"), kOk);
    EXPECT_EQ(file("/fxt/power_usb_fxt.txt"), "0");

    EXPECT_EQ(at("AT^DPCBACTRL=2,PCB123\r"), kOk);
    EXPECT_EQ(file("/fxt/sn-2.txt"), "PCB123\r") << "stored with the line end that followed it";
    EXPECT_EQ(at("AT^DPCBACTRL=1\r"), "\r\n^DPCBACTRL: PCB123\r\r\n\r\nOK\r\n");
    EXPECT_EQ(at("AT^DPCBACTRL=2"), "<frame>");
    EXPECT_EQ(at("AT^DPCBACTRL=3\r"), kError);

    EXPECT_EQ(at("AT^DGPSCTRL=\r"), kError);
    EXPECT_EQ(at("AT^DGPSCTRL="), "<frame>");
    EXPECT_EQ(at("AT^DBTCTRL=1\r"), kOk);
    EXPECT_EQ(at("AT^DBTCTRL=7\r"), kError);
    EXPECT_EQ(at("AT^DDEVCONNCHK=3\r"), kOk);
    EXPECT_EQ(at("AT^DDEVCONNCHK=\r"), kError);
}

TEST_F(LocalAtTest, PrefixesAreFoundAnywhereInTableOrder) {
    EXPECT_EQ(at("ATE0;AT^DFXT1=?\r"), kError);
    EXPECT_EQ(at("AT^DFXT1=5;AT^DBTADDR=?\r"), kOk) << "the earlier command of the table answers";
    EXPECT_EQ(at("ATI\r"), "<modem>");
}

}  // namespace
