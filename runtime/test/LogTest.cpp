// The log sink and the log and record files: filtering, letters, stamps, cut lines, "_last", and lines still
// queued at shutdown.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "common/FileIo.h"
#include "runtime/RecordBuffer.h"

namespace runtime::test {
namespace {

// The managers are process-wide, so both are taken down after a test even if it stopped at a
// failed ASSERT; otherwise the next test would begin with an earlier manager and its file. Tests
// that already deinitialized go through this a second time.
class LogFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/logtestXXXXXX";
        // mkdtemp writes the chosen name into the array it is given, so this has to be a writable
        // array, and the path is copied only afterwards.
        ASSERT_NE(mkdtemp(dir), nullptr);
        mDir = dir;
        mPath = mDir + "/kov.log";
    }
    void TearDown() override {
        LogManager::deinitialize();
        RecordManager::deinitialize();
    }

    std::string contents(const std::string& path) {
        std::string text;
        common::readFile(path, text);
        return text;
    }

    LogManager* start(bool timeStamp = true, bool keepLast = true) {
        return LogManager::initialize(RecordFileOptions{mPath, timeStamp, keepLast});
    }

    std::string mDir;
    std::string mPath;
};

// Until setLevel is called, errors, warnings and info pass, but debug and verbose do not. A line
// written with OFF or MAX as its own level is left out as well. The f(n) numbers tell which line
// is missing or extra when the comparison fails.
TEST_F(LogFiles, LevelsFilterAndLetterEachLine) {
    LogManager* manager = start();
    ASSERT_NE(manager, nullptr);
    log_write(LOG_LEVEL_ERR, "KOV", "f(1):", "error %d", 1);
    log_write(LOG_LEVEL_WAR, "KOV", "f(2):", "warning");
    log_write(LOG_LEVEL_INF, "KOV", "f(3):", "info");
    log_write(LOG_LEVEL_DBG, "KOV", "f(4):", "debug");
    log_write(LOG_LEVEL_VER, "KOV", "f(5):", "verbose");
    log_write(LOG_LEVEL_OFF, "KOV", "f(6):", "level zero");
    log_write(LOG_LEVEL_MAX, "KOV", "f(7):", "level six");
    manager->setLevel(LOG_LEVEL_OFF);
    log_write(LOG_LEVEL_ERR, "KOV", "f(8):", "silenced");
    manager->setLevel(LOG_LEVEL_VER);
    log_write(LOG_LEVEL_VER, "KOV", "f(9):", "verbose now");
    LogManager::deinitialize();  // writes what is still queued

    const std::string text = contents(mPath);
    // Only whole lines match: stamp with six fractional digits, letter, slash, text, line end. A
    // malformed line is skipped and so shows up as a missing letter.
    const std::regex line(R"(\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} ([EWIDV])/(.*)\n)");
    std::string letters;
    std::string messages;
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
        letters += (*it)[1].str();
        messages += (*it)[2].str() + ";";
    }
    EXPECT_EQ(letters, "EWIV");
    EXPECT_EQ(messages, "f(1):error 1;f(2):warning;f(3):info;f(9):verbose now;");
}

// Without a stamp the length is exact: the 7 bytes of "E/f(1):" and 504 of the 600 x make 511. The
// line end falls victim to the cut.
TEST_F(LogFiles, LongMessageIsCutWithoutLineEnd) {
    LogManager* manager = start(false, false);
    ASSERT_NE(manager, nullptr);
    log_write(LOG_LEVEL_ERR, "ZOR", "f(1):", "%s", std::string(600, 'x').c_str());
    LogManager::deinitialize();
    const std::string text = contents(mPath);
    EXPECT_EQ(text.size(), 511u);
    EXPECT_EQ(text.substr(0, 7), "E/f(1):");
    EXPECT_NE(text.back(), '\n');
}

TEST_F(LogFiles, EarlierFileIsKeptAsLastOrTruncated) {
    ASSERT_EQ(common::replaceFile(mPath, std::string("0123456789"), 0644), 0);
    ASSERT_NE(start(), nullptr);
    LogManager::deinitialize();
    EXPECT_EQ(contents(mPath + "_last"), "0123456789");
    EXPECT_EQ(contents(mPath), "");

    // An empty earlier file is simply truncated; without "_last" a full one is too.
    ASSERT_EQ(unlink((mPath + "_last").c_str()), 0);
    // The run above logged nothing, so this start finds an empty file, which must not become a new
    // "_last".
    ASSERT_NE(start(), nullptr);
    LogManager::deinitialize();
    struct stat st {};
    EXPECT_NE(stat((mPath + "_last").c_str(), &st), 0);
    ASSERT_EQ(common::replaceFile(mPath, std::string("old"), 0644), 0);
    ASSERT_NE(start(false, false), nullptr);
    LogManager::deinitialize();
    EXPECT_NE(stat((mPath + "_last").c_str(), &st), 0);
    EXPECT_EQ(contents(mPath), "");
}

TEST_F(LogFiles, LoggingWithoutAManagerDoesNothing) {
    log_write(LOG_LEVEL_ERR, "KOV", "f(1):", "before");
    EXPECT_FALSE(log_is_enabled(LOG_LEVEL_ERR));
    EXPECT_EQ(Record::write("record %d", 1), -4);
    // A log file that cannot be opened must leave no half-made manager behind as the instance.
    EXPECT_EQ(LogManager::initialize(RecordFileOptions{mDir + "/missing/dir/kov.log", true, true}), nullptr);
    EXPECT_EQ(LogManager::getInstance(), nullptr);
}

// The macros have to test the level before their arguments are evaluated, so a suppressed line
// costs no call and has no side effects.
TEST_F(LogFiles, LineBelowTheLevelIsNotFormatted) {
    ASSERT_NE(start(), nullptr);
    int evaluated = 0;
    auto count = [&] { return ++evaluated; };
    LOGD("debug %d", count());
    EXPECT_EQ(evaluated, 0);
    LOGI("info %d", count());
    EXPECT_EQ(evaluated, 1);
}

// A record is stored as bare text: no letter, line end or stamp, even though the stamp option is
// true here.
TEST_F(LogFiles, RecordsReachTheirFile) {
    RecordManager* records = RecordManager::initialize(RecordFileOptions{mDir + "/kov.rec", true, true});
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(Record::write("%s=%d", "rssi", -60), 0);
    RecordManager::deinitialize();
    EXPECT_EQ(contents(mDir + "/kov.rec"), "rssi=-60");
}

}  // namespace
}  // namespace runtime::test
