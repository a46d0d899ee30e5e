// Runs on a board, whose init serves the properties.

#include <cutils/properties.h>

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

namespace {

// Exercises the property functions against the running init, with child processes where a value
// has to cross a process border. Values live in init and outlast a test, so the tests use names of
// their own. This helper reads a property back, checks that the returned length fits the text, and
// gives "unset" by default, which lets the tests tell a missing value from a stored one.
std::string get(const char* name, const char* fallback = "unset") {
    char value[PROPERTY_VALUE_MAX];
    const int length = property_get(name, value, fallback);
    EXPECT_EQ(length, static_cast<int>(strlen(value)));
    return value;
}

/// Runs `body` in a child process and returns its exit status.
template <typename Body>
int inChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The body's result becomes the exit status, of which only the low 8 bits survive: a
        // property_set that returns -1 is seen as 255.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 stands for a child that ended by a signal, which no exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Properties, AValueSetInOneProcessIsReadInAnother) {
    ASSERT_EQ(inChild([] { return property_set("test.cross.child", "from child"); }), 0);
    EXPECT_EQ(get("test.cross.child"), "from child");

    ASSERT_EQ(property_set("test.cross.parent", "from parent"), 0);
    // The child reports through its exit status because a failed expectation there would not reach
    // the parent's results.
    EXPECT_EQ(inChild([] { return get("test.cross.parent") == "from parent" ? 0 : 1; }), 0);
}

TEST(Properties, NamesAndValuesBeyondTheLimitsAreRefusedAndChangeNothing) {
    // Five characters and 26 more make 31, the longest name allowed; 91 is likewise the longest
    // value.
    const std::string name31 = "test." + std::string(26, 'n');
    const std::string value91(91, 'v');
    struct Case {
        std::string name;
        std::string value;
        bool accepted;
    };
    const Case cases[] = {
        {name31, value91, true},
        {name31 + "x", "v", false},            // 32 characters
        {"test.value", value91 + "x", false},  // 92 characters
        {"", "v", false},
        {".test", "v", false},
        {"test.", "v", false},
        {"test..double", "v", false},
        {"test.blank name", "v", false},
        {"test/slash", "v", false},
        {"test.Fine-name_1:x@y", "v", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " = " + c.value);
        // Cleared so that the EINVAL below can only come from this call.
        errno = 0;
        const int ret = property_set(c.name.c_str(), c.value.c_str());
        if (c.accepted) {
            EXPECT_EQ(ret, 0);
            EXPECT_EQ(get(c.name.c_str()), c.value);
        } else {
            EXPECT_EQ(ret, -1);
            EXPECT_EQ(errno, EINVAL);
            // For a bad name property_get gives the default by itself; for "test.value" init is
            // really asked, which shows that the refused value was not stored.
            EXPECT_EQ(get(c.name.c_str()), "unset");
        }
    }
    // A refused value leaves the earlier one in place.
    ASSERT_EQ(property_set("test.kept", "old"), 0);
    EXPECT_EQ(property_set("test.kept", (value91 + "x").c_str()), -1);
    EXPECT_EQ(get("test.kept"), "old");
}

TEST(Properties, ReadOnlyPropertiesAreSetOnce) {
    // Needs a board on which this name has not been set since its start, because a second run
    // would already be refused here.
    ASSERT_EQ(property_set("ro.test.once", "first"), 0);
    EXPECT_EQ(property_set("ro.test.once", "second"), -1);
    // Init's ReadOnly answer arrives as EROFS by way of errnoOf.
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(get("ro.test.once"), "first");
    EXPECT_EQ(get("ro.boot.unit"), getenv("KOVLINK_UNIT"));
}

TEST(Properties, UnsetPropertiesGiveTheDefault) {
    char value[PROPERTY_VALUE_MAX];
    EXPECT_EQ(property_get("test.never.set", value, "fallback"), 8);
    EXPECT_STREQ(value, "fallback");
    EXPECT_EQ(property_get("test.never.set", value, nullptr), 0);
    EXPECT_STREQ(value, "");
    // The double dot makes the name invalid, yet the default is still copied and its length, 1,
    // returned.
    EXPECT_EQ(property_get("bad..name", value, "x"), 1);
    EXPECT_STREQ(value, "x");
    // An empty value reads as unset, as callers that test for a default expect.
    ASSERT_EQ(property_set("test.empty", "x"), 0);
    ASSERT_EQ(property_set("test.empty", ""), 0);
    EXPECT_EQ(get("test.empty"), "unset");
}

TEST(Properties, ListShowsEveryPropertyInNameOrder) {
    // Set in reverse order, so a list in order of setting would fail the check.
    ASSERT_EQ(property_set("test.list.b", "2"), 0);
    ASSERT_EQ(property_set("test.list.a", "1"), 0);
    std::map<std::string, std::string> seen;
    std::string previous;
    bool ordered = true;
    auto collect = [&](const char* key, const char* value) {
        // The strict comparison also catches a name listed twice. `previous` starts empty, which
        // sorts before every real name.
        ordered = ordered && previous < key;
        previous = key;
        seen[key] = value;
    };
    using Collect = decltype(collect);
    // property_list takes a plain function pointer, which a lambda with captures can't become. The
    // captureless one converts, and finds `collect` through the cookie.
    ASSERT_EQ(property_list([](const char* k, const char* v, void* c) { (*static_cast<Collect*>(c))(k, v); }, &collect),
              0);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(seen["test.list.a"], "1");
    EXPECT_EQ(seen["test.list.b"], "2");
}

TEST(Properties, ControlOfAnUnknownServiceFails) {
    EXPECT_EQ(property_set("ctl.start", "no-such-service"), -1);
    // Here the control verb itself is unknown, while above it is the service.
    EXPECT_EQ(property_set("ctl.frobnicate", "x"), -1);
    EXPECT_EQ(get("ctl.start"), "unset");  // controls are requests, not stored values
}

}  // namespace
