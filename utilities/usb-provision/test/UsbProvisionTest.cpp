#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <string>

#include <gtest/gtest.h>

#include "BlockEvents.h"
#include "KarvelConfig.h"
#include "PtyModem.h"
#include "TreeCopy.h"
#include "UsbProvision.h"
#include "common/FileIo.h"
#include "common/Program.h"

using namespace usb_provision;
using namespace std::string_literals;

TEST(KarvelConfig, KeepsTheFirstValueAndDropsOnlyOneTrailingCarriageReturn) {
    const KarvelConfig config = parseConfig(
        "# ofdm_type=slave\r\n"
        "ofdm_type=master\r\n"
        "ofdm_type=slave\n"
        "no equals sign\n"
        "usb_config= mtp,adb \r\r\n"
        "copy_file=a=b.txt\n"
        "=empty key\n"
        "copy_folder=last line without end");
    EXPECT_EQ(config.at("ofdm_type"), "master");
    EXPECT_EQ(config.at("usb_config"), " mtp,adb \r");
    EXPECT_EQ(config.at("copy_file"), "a=b.txt");
    EXPECT_EQ(config.at(""), "empty key");
    EXPECT_EQ(config.at("copy_folder"), "last line without end");
    EXPECT_EQ(config.size(), 5u);
}

TEST(KarvelConfig, UnreadableFileLeavesTheMapEmpty) {
    KarvelConfig config{{"stale", "1"}};
    readConfigFile("/nonexistent/karvel.cfg", config);
    EXPECT_TRUE(config.empty());
}

TEST(UsbDiskPath, TakesTheFirstMediaMountUpToTheBlank) {
    const struct {
        const char* mounts;
        const char* path;
    } cases[] = {
        {"", ""},
        {"/dev/root / ext4 ro 0 0\ntmpfs /mnt tmpfs rw 0 0\n", ""},
        {"/dev/root / ext4 ro 0 0\n/dev/block/vold/public:8,1 /mnt/media_rw/1A2B-3C4D vfat rw 0 0\n"
         "/dev/block/vold/public:8,17 /mnt/media_rw/9999-0000 vfat rw 0 0\n",
         "/mnt/media_rw/1A2B-3C4D/"},
        {"none /mnt/media_rw/STICK tmpfs rw 0 0", "/mnt/media_rw/STICK/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(usbDiskPathIn(c.mounts), c.path) << c.mounts;
    }
}

TEST(BlockEvents, OnlyAnAddOfABlockDeviceCounts) {
    const struct {
        std::string event;
        bool counts;
    } cases[] = {
        {"add@/block/sda\0ACTION=add\0DEVPATH=/block/sda\0SUBSYSTEM=block\0"s, true},
        {"ACTION=add\0SUBSYSTEM=block_something\0"s, true},
        {"remove@/block/sda\0ACTION=remove\0SUBSYSTEM=block\0"s, false},
        {"add@/devices/usb1\0ACTION=add\0SUBSYSTEM=usb\0"s, false},
        {"ACTION=added\0SUBSYSTEM=block\0"s, false},
        {"ACTION=add\0NOTSUBSYSTEM=block\0"s, false},
        {"ACTION=add"s, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isBlockAdd(c.event), c.counts) << c.event;
    }
}

TEST(TreeCopy, ValuesThatLeaveTheStickAreRefused) {
    const struct {
        const char* value;
        bool ok;
    } cases[] = {
        {"file.txt", true},   {"dir/a b;$(rm -rf x).txt", true},
        {"folder/", true},    {"/abs/on/stick", true},
        {"..", false},        {"../data/zor_password", false},
        {"a/../../b", false}, {"", false},
        {".", false},         {"/", false},
        {"..foo/x", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(staysBelow(c.value), c.ok) << c.value;
    }
    EXPECT_EQ(baseName("dir/a b.txt"), "a b.txt");
    EXPECT_EQ(baseName("folder//"), "folder");
}

class TreeCopyFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/treecopy.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mRoot = pattern;
        mStick = mRoot + "/stick/";
        mDest = mRoot + "/dest/";
        ASSERT_EQ(makeDirs(mStick + "cfg/sub"), 0);
        ASSERT_EQ(makeDirs(mDest), 0);
    }
    void TearDown() override { EXPECT_EQ(common::runProgram({"rm", "-rf", mRoot}), 0); }
    static std::string content(const std::string& path) {
        std::string text;
        return common::readFile(path, text) == 0 ? text : "<missing>";
    }
    std::string mRoot, mStick, mDest;
};

TEST_F(TreeCopyFiles, FileWithShellCharactersIsCopiedUnderItsOwnNameReplacingTheOldOne) {
    const std::string name = "a b;`touch x`$(id).txt";
    ASSERT_EQ(common::replaceFile(mStick + "cfg/" + name, "new", 0644), 0);
    ASSERT_EQ(common::replaceFile(mDest + name, "old and longer", 0644), 0);
    EXPECT_EQ(copyFileInto(mStick, "cfg/" + name, mDest), 0);
    EXPECT_EQ(content(mDest + name), "new");
    EXPECT_NE(::access((mRoot + "/x").c_str(), F_OK), 0);
    EXPECT_NE(::access("x", F_OK), 0);
}

TEST_F(TreeCopyFiles, ALinkAtTheDestinationIsReplacedNotWrittenThrough) {
    ASSERT_EQ(common::replaceFile(mStick + "f", "stick", 0644), 0);
    ASSERT_EQ(common::replaceFile(mRoot + "/victim", "keep", 0644), 0);
    ASSERT_EQ(::symlink((mRoot + "/victim").c_str(), (mDest + "f").c_str()), 0);
    EXPECT_EQ(copyFileInto(mStick, "f", mDest), 0);
    EXPECT_EQ(content(mDest + "f"), "stick");
    EXPECT_EQ(content(mRoot + "/victim"), "keep");
}

TEST_F(TreeCopyFiles, FolderIsCopiedWholeKeepingOtherFiles) {
    ASSERT_EQ(common::replaceFile(mStick + "cfg/top.xml", "top", 0644), 0);
    ASSERT_EQ(common::replaceFile(mStick + "cfg/sub/deep.bin", std::string("\0\1\2", 3), 0644), 0);
    ASSERT_EQ(::chmod((mStick + "cfg/top.xml").c_str(), 0600), 0);
    ASSERT_EQ(makeDirs(mDest + "cfg"), 0);
    ASSERT_EQ(common::replaceFile(mDest + "cfg/top.xml", "old", 0644), 0);
    ASSERT_EQ(common::replaceFile(mDest + "cfg/mine", "mine", 0644), 0);

    EXPECT_EQ(copyTreeInto(mStick, "cfg/", mDest), 0);
    EXPECT_EQ(content(mDest + "cfg/top.xml"), "top");
    EXPECT_EQ(content(mDest + "cfg/sub/deep.bin"), std::string("\0\1\2", 3));
    EXPECT_EQ(content(mDest + "cfg/mine"), "mine");
    struct stat st {};
    ASSERT_EQ(::stat((mDest + "cfg/top.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TreeCopyFiles, MissingSourceFails) {
    EXPECT_LT(copyFileInto(mStick, "absent", mDest), 0);
    EXPECT_LT(copyTreeInto(mStick, "absent", mDest), 0);
    EXPECT_LT(copyFileInto(mStick, "cfg", mDest), 0);  // a folder is no file
}

TEST_F(TreeCopyFiles, ALinkAnywhereOnTheWayCopiesNothingFromOutsideTheStick) {
    // Outside the stick: a private folder with a secret.
    ASSERT_EQ(makeDirs(mRoot + "/private"), 0);
    ASSERT_EQ(common::replaceFile(mRoot + "/private/secret", "s", 0600), 0);
    ASSERT_EQ(::symlink((mRoot + "/private").c_str(), (mStick + "link").c_str()), 0);
    ASSERT_EQ(::symlink((mRoot + "/private").c_str(), (mStick + "cfg/sub/link").c_str()), 0);
    ASSERT_EQ(::symlink((mRoot + "/private/secret").c_str(), (mStick + "cfg/secret").c_str()), 0);
    struct Case {
        const char* value;
        bool folder;
    };
    const Case cases[] = {
        {"link/secret", false}, {"link/", true},       {"link", true},           {"cfg/sub/link/secret", false},
        {"cfg/sub/link", true}, {"cfg/secret", false}, {"./link/secret", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const int ret = c.folder ? copyTreeInto(mStick, c.value, mDest) : copyFileInto(mStick, c.value, mDest);
        EXPECT_EQ(ret, -ELOOP);
        EXPECT_EQ(content(mDest + "secret"), "<missing>");
        EXPECT_EQ(content(mDest + "link/secret"), "<missing>");
    }
    // A folder that holds links is copied without them.
    EXPECT_EQ(copyTreeInto(mStick, "cfg", mDest), 0);
    EXPECT_EQ(content(mDest + "cfg/sub/link/secret"), "<missing>");
    EXPECT_EQ(content(mDest + "cfg/secret"), "<missing>");
    struct stat st {};
    EXPECT_EQ(::lstat((mDest + "cfg/sub").c_str(), &st), 0);
}

TEST(SetOfdmType, AFailedStepGivesMinusOneAndTheNextStepsAreStillMade) {
    const struct {
        int role;
        const char* failing;  // the command answered with ERROR; null: none
        int result;
    } cases[] = {
        {kRoleMaster, nullptr, 0},          {kRoleSlave, nullptr, 0},
        {kRoleMaster, "AT+CFUN=0\r\n", -1}, {kRoleSlave, "AT^DAOCNDI=,1\r\n", -1},
        {kRoleMaster, "AT+CFUN=1\r\n", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing == nullptr ? "none fails" : c.failing);
        PtyModem modem(kAtPort);
        std::future<int> result = std::async(std::launch::async, [&] { return setOfdmType(c.role); });
        std::vector<std::string> commands;
        for (int i = 0; i < 4; ++i) {
            commands.push_back(modem.command());
            modem.send(c.failing != nullptr && commands.back() == c.failing ? "\r\nERROR\r\n" : "\r\nOK\r\n");
        }
        EXPECT_EQ(result.get(), c.result);
        const std::string role = c.role == kRoleMaster ? "0" : "1";
        EXPECT_EQ(commands, (std::vector<std::string>{"AT\r\n", "AT+CFUN=0\r\n", "AT^DAOCNDI=," + role + "\r\n",
                                                      "AT+CFUN=1\r\n"}));
    }
    EXPECT_EQ(setOfdmType(kRoleMaster), -1);  // no port at all
}
