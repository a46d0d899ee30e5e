// Runs on a board: the log files are the board's own.

#define LOG_TAG "LogTest"
#include <log/log.h>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

// Checks the log by writing through the public functions and reading the board's files back as
// text. readLog returns a whole file, or an empty string when it can't be opened, so a search for
// expected text then fails.
std::string readLog(const char* path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(Log, LinesOfEveryProcessReachTheBoardsLogWhole) {
    // Two processes write at once; every line must come out whole, in logcat's threadtime form.
    constexpr int kLines = 200;
    const pid_t pid = fork();
    if (pid == 0) {
        for (int i = 0; i < kLines; ++i) {
            __android_log_print(ANDROID_LOG_WARN, "child", "line %d of the child\n", i);
        }
        // Leaves without running the exit handlers and the remaining tests that the child
        // inherited from the parent.
        _exit(0);
    }
    for (int i = 0; i < kLines; ++i) {
        ALOGE("line %d of the parent", i);
    }
    int status = 0;
    // Once the child has ended, all its lines are in the file, so reading can begin.
    waitpid(pid, &status, 0);

    const std::string text = readLog("/dev/log/main");
    const std::regex line(R"(\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} +\d+ +\d+ ([VDIWEF]) (\w+): line \d+ of the (\w+))");
    int parent = 0;
    int child = 0;
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        // Other programs log here too; only lines containing "line " are held to the pattern.
        if (l.find("line ") == std::string::npos) {
            continue;
        }
        // Matches the entire line, so a line with another one's text mixed in fails.
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        if (m[3] == "parent") {
            EXPECT_EQ(m[1], "E");
            EXPECT_EQ(m[2], "LogTest");
            ++parent;
        } else {
            EXPECT_EQ(m[1], "W");
            EXPECT_EQ(m[2], "child");
            ++child;
        }
    }
    // The counts cover the whole file, so it must hold no such lines from an earlier run.
    EXPECT_EQ(parent, kLines);
    EXPECT_EQ(child, kLines);
}

TEST(Log, BuffersHaveTheirOwnFilesAndSilentMessagesAreDropped) {
    // The result is the message's length, 20 here.
    EXPECT_GT(__android_log_buf_print(LOG_ID_SYSTEM, ANDROID_LOG_INFO, "thermal", "event { THERMAL=%d }", 90), 0);
    EXPECT_NE(readLog("/dev/log/system").find("I thermal: event { THERMAL=90 }\n"), std::string::npos);
    EXPECT_EQ(readLog("/dev/log/main").find("THERMAL=90"), std::string::npos);

    EXPECT_EQ(__android_log_write(ANDROID_LOG_SILENT, "quiet", "never written"), 0);
    EXPECT_EQ(__android_log_write(ANDROID_LOG_DEFAULT, "quiet", "never written"), 0);
    EXPECT_EQ(readLog("/dev/log/main").find("never written"), std::string::npos);
    // Index 9 lies beyond LOG_ID_SYSTEM (3), so appendLine answers -EINVAL before opening
    // anything.
    EXPECT_LT(__android_log_buf_write(9, ANDROID_LOG_INFO, "bad", "no such buffer"), 0);
}

}  // namespace
