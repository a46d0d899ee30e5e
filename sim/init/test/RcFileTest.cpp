/*
 * Feeds small rc texts to the parser and checks the configuration it fills along with the
 * complaints it raises. The parsing tests go through one helper that gathers both into a single
 * value; the account lookup is called directly. Several expectations name a place such as
 * "test.rc:8", counted from the first line of the text, so a line added to a text shifts them.
 */
#include "RcFile.h"

#include <gtest/gtest.h>

namespace {

struct Parsed {
    init::RcConfig config;
    std::vector<std::string> complaints;
};

// A complaint arrives through the callback while parsing goes on, so one call can yield several of
// them next to a configuration that is still filled.
Parsed parse(std::string_view text) {
    Parsed parsed;
    init::parseRc(text, "test.rc", parsed.config,
                  [&](const std::string& complaint) { parsed.complaints.push_back(complaint); });
    return parsed;
}

TEST(RcFile, ServicesAndActionsAreReadWithTheirOptions) {
    const Parsed parsed = parse(R"(# a unit's services
service zor-master /system/bin/zor -i master
    class main
    user system
    group radio inet net_raw
    disabled
    onrestart setprop zor.restarted "yes please"
    onrestart restart kov

service once /system/bin/tool "two words" a\ b \
        continued
    oneshot

on property:ro.boot.unit=air && property:sys.ready=*
    start zor-master
on boot
    setprop sys.ready 1
)");
    // The message is evaluated only when the check fails, which means there is a first complaint
    // to print.
    EXPECT_TRUE(parsed.complaints.empty()) << parsed.complaints[0];
    ASSERT_EQ(parsed.config.services.size(), 2u);
    const init::ServiceConfig& zor = parsed.config.services[0];
    EXPECT_EQ(zor.name, "zor-master");
    EXPECT_EQ(zor.argv, (std::vector<std::string>{"/system/bin/zor", "-i", "master"}));
    EXPECT_EQ(zor.className, "main");
    EXPECT_EQ(zor.uid, 1000u);
    // The first name of the `group` line becomes the primary group; the ones after it go to the
    // supplementary groups in their order.
    EXPECT_EQ(zor.gid, 1001u);
    EXPECT_EQ(zor.groups, (std::vector<gid_t>{3003, 3004}));
    EXPECT_TRUE(zor.disabled);
    EXPECT_FALSE(zor.oneshot);
    ASSERT_EQ(zor.onrestart.size(), 2u);
    EXPECT_EQ(zor.onrestart[0].args, (std::vector<std::string>{"setprop", "zor.restarted", "yes please"}));
    EXPECT_EQ(zor.onrestart[1].origin, "test.rc:8");

    const init::ServiceConfig& once = parsed.config.services[1];
    // Quotes and an escaped space each keep a blank inside one argument, and the backslash at the
    // line's end draws "continued" into the same command.
    EXPECT_EQ(once.argv, (std::vector<std::string>{"/system/bin/tool", "two words", "a b", "continued"}));
    EXPECT_TRUE(once.oneshot);
    // No `class` line was given, so the service falls into the class "default".
    EXPECT_EQ(once.className, "default");

    ASSERT_EQ(parsed.config.actions.size(), 2u);
    const init::Trigger& trigger = parsed.config.actions[0].trigger;
    EXPECT_TRUE(trigger.event.empty());
    ASSERT_EQ(trigger.properties.size(), 2u);
    EXPECT_EQ(trigger.properties[0], (std::pair<std::string, std::string>{"ro.boot.unit", "air"}));
    // The star is kept as plain text in the trigger; the parser does not resolve it.
    EXPECT_EQ(trigger.properties[1].second, "*");
    EXPECT_EQ(parsed.config.actions[1].trigger.event, "boot");
    EXPECT_EQ(parsed.config.actions[1].commands[0].origin, "test.rc:17");
}

TEST(RcFile, EachBadLineIsReportedAndTheRestStillCounts) {
    // Every case is followed by a good service, which must survive it.
    struct Case {
        const char* text;
        const char* complaint;  // part of the one message expected, which names line 1 or 2
    };
    const Case cases[] = {
        {"frobnicate now\n", "test.rc:1: 'frobnicate' outside"},
        {"service\n", "test.rc:1: 'service' needs a name"},
        {"service a relative/path\n", "not an absolute path"},
        {"service has.dot /bin/x\n", "bad service name"},
        {"service a-name-much-longer-than-22 /bin/x\n", "bad service name"},
        {"service s /bin/x\n    colour blue\n", "test.rc:2: unknown option 'colour'"},
        {"service s /bin/x\n    user nosuchuser\n", "test.rc:2: 'user' needs one known user"},
        {"service s /bin/x\n    group radio nosuchgroup\n", "unknown group 'nosuchgroup'"},
        {"service s /bin/x\n    oneshot please\n", "'oneshot' takes no argument"},
        {"service s /bin/x\n    onrestart reboot\n", "unknown command 'reboot'"},
        {"on\n", "'on' needs a trigger"},
        {"on sunrise\n", "unknown trigger 'sunrise'"},
        {"on property:bad..name=1\n", "bad property trigger"},
        {"on property:a=1 &&\n", "ends in '&&'"},
        {"on boot && init\n", "stands alone"},
        {"on boot\n    start\n", "'start' takes 1 argument"},
        {"on boot\n    setprop a.b\n", "'setprop' takes 2 argument"},
        {"on boot\n    setprop a..b 1\n", "bad property name"},
        {"on boot\n    exec /bin/sh\n", "unknown command 'exec'"},
        {"on boot\n    mkdir data/x\n", "absolute path"},
        {"on boot\n    mkdir /data/x 0789\n", "bad mode '0789'"},
        {"on boot\n    mkdir /data/x 0771 shell nogroup\n", "unknown account 'nogroup'"},
        {"on boot\n    mkdir /data/x 0771 shell shell 1\n", "'mkdir' takes 1 to 4 argument"},
        {"on boot\n    setprop a \"unterminated\n", "test.rc:2: unterminated quote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed parsed = parse(std::string(c.text) + "service good /system/bin/good\n    class core\n");
        // Exactly one complaint is allowed, so an error that spills over into the good service's
        // lines fails here. Being an ASSERT it leaves the whole test, and the later cases do not
        // run.
        ASSERT_EQ(parsed.complaints.size(), 1u);
        EXPECT_NE(parsed.complaints[0].find(c.complaint), std::string::npos) << parsed.complaints[0];
        ASSERT_FALSE(parsed.config.services.empty());
        // The good service is looked for at the back because a service whose option was bad may
        // stand before it.
        EXPECT_EQ(parsed.config.services.back().name, "good");
        EXPECT_EQ(parsed.config.services.back().className, "core");
    }
}

// The `oneshot` line belongs to the rejected service. It must neither change the first one nor
// raise a complaint of its own, hence one complaint and a first service that is still not oneshot.
TEST(RcFile, ASecondServiceOfTheSameNameIsRejectedWithItsOptions) {
    const Parsed parsed = parse("service s /bin/first\nservice s /bin/second\n    oneshot\n");
    ASSERT_EQ(parsed.complaints.size(), 1u);
    EXPECT_NE(parsed.complaints[0].find("already defined at test.rc:1"), std::string::npos);
    ASSERT_EQ(parsed.config.services.size(), 1u);
    EXPECT_EQ(parsed.config.services[0].argv[0], "/bin/first");
    EXPECT_FALSE(parsed.config.services[0].oneshot);
}

// A number must fill the whole text, so "12ab" is refused although it starts with digits, and so
// is the empty string.
TEST(RcFile, AccountsAreNamesOrNumbers) {
    unsigned id = 0;
    EXPECT_TRUE(init::accountId("shell", id));
    EXPECT_EQ(id, 2000u);
    EXPECT_TRUE(init::accountId("1234", id));
    EXPECT_EQ(id, 1234u);
    EXPECT_FALSE(init::accountId("12ab", id));
    EXPECT_FALSE(init::accountId("", id));
}

}  // namespace
