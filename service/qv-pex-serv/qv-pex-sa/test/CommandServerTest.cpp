#include "CommandServer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "AutoStartList.h"
#include "LogServices.h"

namespace {

constexpr const char* kOk = "\r\nOK\r\n";
constexpr const char* kError = "\r\nERROR: -1\r\n";

class CommandServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unlink(kList);
        list.read();
    }

    static constexpr const char* kList = "/tmp/sa-test-auto-start.lst";
    sa::AutoStartList list{kList};
    sa::LogServices logs;
    sa::CommandServer server{list, logs};
};

TEST_F(CommandServerTest, RequestsAreParsedAsTheToolWritesThem) {
    struct Case {
        const char* request;
        const char* reply;
    };
    const Case cases[] = {
        {"AT\r", kOk},
        {"junk at\r more", kOk},  // anywhere, in either case
        {"AT", kError},
        {"", kError},
        {"sa+kernel_log?\r", kError},  // "SA" only in upper case
        {"SA+kernel_log?\r", "\r\nKERNEL_LOG: 0\r\n\r\nOK\r\n"},
        {"xxSA  +DMESG_LOG ?\r", "\r\nDMESG_LOG: 0\r\n\r\nOK\r\n"},  // blanks after SA and the name
        {"SA+KERNEL_LOG=?\r", kError},                               // no test handler
        {"SA+START_SERVICE?\r", kError},                             // no read handler
        {"SA+KERNEL_LOG?", kError},                                  // no carriage return
        {"SA+SYSTEM=\"a\rb", kError},                                // the only carriage return is inside the quotes
        {"SA+UNKNOWN\r", kError},
        {"SA+QUERY_SERVICEX=\"qv-pex-sa\"\r", kError},  // a prefix match; the rest is the argument
        {"SA+QUERY_SERVICE=\"qv-pex-sa\"\r", "\r\nQUERY_SERVICE: 1\r\n\r\nOK\r\n"},  // this test's own path
        {"SA+QUERY_SERVICE=  \"no-such-program-anywhere\"\r", "\r\nQUERY_SERVICE: 0\r\n\r\nOK\r\n"},
        {"SA+QUERY_SERVICE=\"\"\r", kError},
        {"SA+QUERY_SERVICE=\"abc\r", kError},
        {"SA+QUERY_SERVICE=\"123456789012345678901234567890123456\"\r", kError},  // 36 characters
        {"SA+QUERY_SERVICE=\"12345678901234567890123456789012345\"\r", "\r\nQUERY_SERVICE: 0\r\n\r\nOK\r\n"},
        {"SA+KERNEL_LOG=2\r", kError},
        {"SA+DMESG_LOG=x\r", kError},
        {"SA+DATA_PACKETS_LOG=0\r", kOk},
        {"SA+SYSTEM=true\r", kError},  // the command must be quoted
        {"SA+SYSTEM=\"true\"\r", kOk},
        {"SA+SYSTEM=\"test -n 'a\rb'\"\r", kOk},
        {"SA+AUTO_START_SERVICE=\"qv-elog\"\r", kError},
        {"SA+AUTO_START_SERVICE=\"qv-elog\",3\r", kError},
        {"SA+AUTO_START_SERVICE=\"qv-elog\",2\r", "\r\nAUTO_START_SERVICE: 0\r\n\r\nOK\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(server.handle(c.request), c.reply);
    }
}

TEST_F(CommandServerTest, TheAutoStartListChangesOnlyWhenAsked) {
    EXPECT_EQ(server.handle("SA+AUTO_START_SERVICE=\"qv-elog\",0\r"), kOk);  // not listed: nothing to do
    EXPECT_EQ(server.handle("SA+AUTO_START_SERVICE=\"qv-elog\",1\r"), kOk);
    EXPECT_EQ(server.handle("SA+AUTO_START_SERVICE=\"qv-elog\" , 1\r"), kOk);  // listed already
    EXPECT_EQ(server.handle("SA+AUTO_START_SERVICE=\"qv-elog\",2\r"), "\r\nAUTO_START_SERVICE: 1\r\n\r\nOK\r\n");
    for (int i = 1; i < 10; ++i) {
        EXPECT_EQ(server.handle("SA+AUTO_START_SERVICE=\"svc" + std::to_string(i) + "\",1\r"), kOk);
    }
    EXPECT_EQ(server.handle("SA+AUTO_START_SERVICE=\"svc10\",1\r"), kError);  // an eleventh name
    EXPECT_EQ(server.handle("SA+AUTO_START_SERVICE=\"qv-elog\",0\r"), kOk);
    EXPECT_EQ(server.handle("SA+AUTO_START_SERVICE=\"svc10\",1\r"), kOk);  // into the record it left

    sa::AutoStartList reread(kList);
    reread.read();
    EXPECT_FALSE(reread.contains("qv-elog"));
    EXPECT_TRUE(reread.contains("svc10"));
    EXPECT_TRUE(reread.contains("svc9"));
}

TEST_F(CommandServerTest, TheSwitchesAreWrittenAsRawBytes) {
    EXPECT_EQ(server.handle("SA+DMESG_LOG=1\r"), kOk);
    std::string setting;
    FILE* f = fopen(sa::CommandServer::kSettingPath, "re");
    ASSERT_NE(f, nullptr);
    char bytes[8] = {};
    const size_t n = fread(bytes, 1, sizeof(bytes), f);
    fclose(f);
    EXPECT_EQ(std::string(bytes, n), std::string("\0 \1 \0", 5));
    EXPECT_EQ(server.handle("SA+DMESG_LOG?\r"), "\r\nDMESG_LOG: 1\r\n\r\nOK\r\n");
}

}  // namespace
