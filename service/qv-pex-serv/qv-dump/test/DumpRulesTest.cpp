// The rules of qv-dump that are tables: settings, frame heads, dump types, file names, head search.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DumpArchive.h"
#include "DumpConfig.h"
#include "DumpFrames.h"
#include "HeadSearch.h"

namespace qv_dump {
namespace {

/// The settings that a command line gives, with the program in /system/bin.
void parse(DumpConfig& config, const std::vector<std::string>& args) {
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    static std::string program = "qv-dump";
    argv.push_back(program.data());
    for (auto& w : words) {
        argv.push_back(w.data());
    }
    EXPECT_EQ(parseOptions(static_cast<int>(argv.size()), argv.data(), config), ParseResult::Run);
    readConfig(config, "/system/bin/");
}

DumpConfig parsed(const std::vector<std::string>& args) {
    auto config = std::make_unique<DumpConfig>();
    parse(*config, args);
    return *config;
}

TEST(DumpConfig, TimeOutsBelowFifteenSecondsAreRaisedAndZeroMeansNone) {
    EXPECT_EQ(timeoutFromProperty("15"), 15000U);  // the value when unset
    EXPECT_EQ(timeoutFromProperty("0"), 0U);
    EXPECT_EQ(timeoutFromProperty("20000"), 20000U);
    EXPECT_EQ(timeoutFromProperty("100"), 15000U);
}

TEST(DumpConfig, OutputPathsAreFullOrRelativeToTheProgramsFolder) {
    EXPECT_EQ(parsed({}).logPath, "/data/local/log-modem");
    EXPECT_EQ(parsed({"-o", "dumps"}).logPath, "/system/bin/dumps");
    EXPECT_EQ(parsed({"-o", "a/b"}).logPath, "/system/bin/log-modem");
    EXPECT_EQ(parsed({"-o", "/x/y"}).logPath, "/x/y");

    DumpConfig config = parsed({"-o", "dumps"});
    ASSERT_TRUE(checkLogPath(config, 0));
    EXPECT_EQ(config.logPath.size(), std::string("/system/bin/dumps").size() + 16);
    EXPECT_EQ(config.subPath.substr(0, config.logPath.size() + 6), config.logPath + "/DUMP-");

    DumpConfig tooLong = parsed({"-o", "/" + std::string(250, 'a')});
    EXPECT_FALSE(checkLogPath(tooLong, 0));
}

TEST(DumpConfig, OptionsAndKindsSetTheRun) {
    const DumpConfig manual = parsed({"-l", "0", "-r", "1", "-k", "1"});
    EXPECT_EQ(manual.logEnable, 1);
    EXPECT_EQ(manual.resetEnable, 0);
    EXPECT_TRUE(parsed({"-l", "0", "-r", "1"}).resetOnly());
    EXPECT_EQ(parsed({"-n", "/dev/ttyS1", "-t", "1"}).devType, kDevSerial);
    EXPECT_EQ(parsed({"-b", "38400"}).baudRate, 38400);
    EXPECT_EQ(parsed({"-p", "9600"}).baudRate, 9600);
    EXPECT_EQ(parsed({"-l", "257"}).logEnable, 1);  // byte-wide settings keep the low 8 bits

    EXPECT_FALSE(checkConfig(parsed({"-l", "0", "-r", "0"})));
    EXPECT_TRUE(checkConfig(parsed({"-l", "0", "-r", "0", "-k", "9"})));

    std::string prog = "qv-dump";
    std::string help = "-h";
    char* argv[] = {prog.data(), help.data()};
    DumpConfig config;
    EXPECT_EQ(parseOptions(2, argv, config), ParseResult::Usage);
}

TEST(DumpFrames, RequestsAreBuiltAndModemFramesDecoded) {
    uint8_t head[kFrameHeadSize];
    ASSERT_EQ(buildFrame(kExceptionTypeRequest, head), 10);
    EXPECT_EQ(std::vector<uint8_t>(head, head + 10), (std::vector<uint8_t>{0x4D, 0x45, 0, 0, 0, 2, 0, 0, 0, 0}));
    ASSERT_EQ(buildFrame(kDumpAck, head), 10);
    EXPECT_EQ(head[2], 3);
    EXPECT_EQ(buildFrame(0, head), -1);
    EXPECT_EQ(buildFrame(11, head), -1);

    struct Case {
        uint8_t type, sub;
        uint8_t length[4];
        int code;
        uint32_t expected;
    };
    const Case cases[] = {
        {4, 2, {5, 0, 0, 0}, kExceptionTypeResponse, 5},
        {4, 1, {0, 0, 1, 0}, kDumpResponse, 256},  // big-endian in a dump response alone
        {2, 1, {0, 0, 0, 0}, kDumpCompleteIndication, 0},
        {5, 1, {0, 0, 0, 0}, kAck, 0},
        {7, 7, {0, 0, 0, 0}, kInvalid, 0},
    };
    for (const Case& c : cases) {
        const uint8_t raw[kFrameHeadSize] = {'M',   'E',         c.type,      9,           9,
                                             c.sub, c.length[0], c.length[1], c.length[2], c.length[3]};
        const FrameHead frame = decodeFrameHead(raw);
        EXPECT_EQ(frame.code, c.code) << int{c.type} << "/" << int{c.sub};
        EXPECT_EQ(frame.length, c.expected) << int{c.type} << "/" << int{c.sub};
    }
    EXPECT_STREQ(frameName(kDumpResponse), "Dump response");
    EXPECT_STREQ(frameName(42), "Invalid");

    const uint8_t block[kBlockHeadSize] = {0x80, 1,   2, 3, 'A', 'R', 'M', '9', 0,    'z',
                                           'z',  'z', 0, 2, 0,   0,   0,   0,   0x27, 0x10};
    const BlockHead b = decodeBlockHead(block);
    EXPECT_EQ(b.type, 0x80);
    EXPECT_EQ(b.name, "ARM9");
    EXPECT_EQ(b.startAddr, 0x20000U);
    EXPECT_EQ(b.size, 10000U);
    const uint8_t full[kBlockHeadSize] = {0, 0, 0, 0, '1', '2', '3', '4', '5', '6', '7', '8'};
    EXPECT_EQ(decodeBlockHead(full).name, "12345678");
}

TEST(DumpFrames, ModemTextsBecomePlainFileNames) {
    EXPECT_EQ(fileNameOf("abc:d"), "abc_d");
    EXPECT_EQ(fileNameOf("../../x"), ".._.._x");
    EXPECT_EQ(fileNameOf("a\"*<>?|/:\\b"), "a_________b");
    EXPECT_EQ(fileNameOf("x:pf,AAA,CP0:y"), "x_pf,AAA,CP0_y");
}

TEST(DumpArchive, TheExceptionTextNamesTypeAndModule) {
    struct Case {
        const char* text;
        bool known;
        const char* type;
        const char* module;
    };
    const Case cases[] = {
        {"x:pf,ARM,CP0:y", true, "pf", "CP0"},
        {"x:pl,ARM,CP1,z", true, "pl", "CP1"},
        {"x:pl1,ARM,CP2,z", true, "pl", "CP2"},
        {"a:hls,b info:MOD\"c", true, "hls", "MOD"},
        {"plain text", false, "", ""},
        // Without the delimiter that ends it, a field stays empty.
        {"x:pf,ARM,CP0", true, "pf", ""},
        {"x:pl,ARM,CP1", true, "pl", ""},
        {"a:hls,b info:MOD", true, "hls", ""},
    };
    for (const Case& c : cases) {
        DumpType type;
        EXPECT_EQ(parseDumpType(c.text, type), c.known) << c.text;
        EXPECT_EQ(type.type, c.type) << c.text;
        EXPECT_EQ(type.module, c.module) << c.text;
    }
    DumpType type;
    parseDumpType("x:pf,ARM," + std::string(100, 'm') + ":y", type);
    EXPECT_EQ(type.module.size(), 79U);
}

TEST(DumpArchive, NoticesGoOutOnlyWhereTheyAreDue) {
    DumpConfig config;
    Notice notice{0, kStatusDone, "x:pf,AAA,CP0:y", 100, 200, "/data/local/a.tgz"};
    const auto argv = noticeCommand(config, notice);
    ASSERT_EQ(argv.size(), 31U);
    EXPECT_EQ(argv[6], "0");
    EXPECT_EQ(argv[18], "/data/local/a.tgz");
    EXPECT_EQ(argv[21], "pf");
    EXPECT_EQ(argv[24], "CP0");

    notice.exceptionText = "no marker";
    EXPECT_TRUE(noticeCommand(config, notice).empty());
    config.kind = kKindManual;  // a manual dump is announced whatever the text says
    EXPECT_FALSE(noticeCommand(config, notice).empty());
    config.kind = kKindDefault;
    config.logEnable = 0;
    config.resetEnable = 1;
    notice.exceptionText = "x:pf,AAA,CP0:y";
    EXPECT_TRUE(noticeCommand(config, notice).empty());
}

TEST(HeadSearch, AHeadIsFoundAfterABrokenSyncAndOnlyWhenWhole) {
    using Step = collector::HeadSearch::Step;
    collector::HeadSearch search(0xB9, 0x01, 5);
    // B9 B9 01 ...: the second B9 begins the head.
    const uint8_t stream[] = {0xB9, 0xB9, 0x01, 0x00, 0x00};
    for (const uint8_t b : stream) {
        EXPECT_EQ(search.feed(b), Step::Gathering);
    }
    EXPECT_EQ(search.missing(), 1U);
    EXPECT_EQ(search.feed(0x03), Step::Whole);
    EXPECT_EQ(std::vector<uint8_t>(search.head().begin(), search.head().end()),
              (std::vector<uint8_t>{0xB9, 0x01, 0x00, 0x00, 0x03}));
    EXPECT_EQ(search.feed(0x42), Step::NotFirst);
    EXPECT_EQ(search.feed(0xB9), Step::Gathering);
    EXPECT_EQ(search.feed(0x42), Step::NotSecond);
    EXPECT_EQ(search.missing(), 1U);
}

}  // namespace
}  // namespace qv_dump
