// Runs on a board of its own: /data, /cache and the properties are the board's.
#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "OtaInstaller.h"
#include "OtaPackage.h"
#include "common/FileIo.h"
#include "common/RecoveryCommand.h"

namespace ota {
namespace {

namespace fs = std::filesystem;
using common::kRecoveryCommandFile;

std::string fileText(const char* path) {
    std::string text;
    return common::readFile(path, text) == 0 ? text : "<missing>";
}

class OtaFolder : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(kOtaFolder);
        fs::create_directories(kOtaFolder);
        fs::remove_all("/cache/recovery");
        fs::create_directories("/cache/recovery");
    }

    static void place(const std::string& name) {
        ASSERT_EQ(common::replaceFile(std::string(kOtaFolder) + "/" + name, "package", 0644), 0);
    }
};

TEST_F(OtaFolder, TheCommandFileIsReplacedWhole) {
    ASSERT_EQ(common::replaceFile(kRecoveryCommandFile, std::string(200, 'x'), 0644), 0);
    ASSERT_EQ(common::writeRecoveryCommand("/data/ota/pkgA.zip", common::RecoveryLayout::kPadded), 0);
    EXPECT_EQ(fileText(kRecoveryCommandFile),
              common::recoveryCommand("/data/ota/pkgA.zip", common::RecoveryLayout::kPadded));
    struct stat st {};
    ASSERT_EQ(::stat(kRecoveryCommandFile, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(OtaFolder, WithoutTheRecoveryFolderTheCommandIsNotWritten) {
    fs::remove_all("/cache/recovery");
    EXPECT_EQ(common::writeRecoveryCommand("/data/ota/pkgA.zip", common::RecoveryLayout::kPadded), -ENOENT);
}

TEST_F(OtaFolder, TheOnlyReadableEntryIsThePackage) {
    place("pkgA_v2.zip");
    EXPECT_EQ(findPackage(), "/data/ota/pkgA_v2.zip");
}

TEST_F(OtaFolder, AnEmptyOrMissingFolderHasNoPackage) {
    EXPECT_EQ(findPackage(), "");
    fs::remove_all(kOtaFolder);
    EXPECT_EQ(findPackage(), "");
}

TEST_F(OtaFolder, AnUnreadableEntryIsNoPackage) {
    fs::create_symlink("/data/nowhere.zip", std::string(kOtaFolder) + "/pkgA_v2.zip");
    EXPECT_EQ(findPackage(), "");
}

TEST_F(OtaFolder, APathOver58CharactersIsNoPackage) {
    const std::string longest(kPackagePathMax - std::string("/data/ota/").size(), 'n');
    place(longest);
    EXPECT_EQ(findPackage(), "/data/ota/" + longest);
    fs::remove(std::string(kOtaFolder) + "/" + longest);
    place(longest + "n");
    EXPECT_EQ(findPackage(), "");
}

TEST_F(OtaFolder, ANameWithALineFeedIsNoPackage) {
    // Recovery would take what follows the line feed as an argument of its own.
    place("pkgA.zip\n--wipe_data");
    EXPECT_EQ(findPackage(), "");
}

TEST_F(OtaFolder, APackageOfAnotherBuildOrNoneWritesNoCommand) {
    // The property is the build's: it can be set once, and the board of this test has none.
    ASSERT_EQ(property_set("ro.build.functions", "pkgA"), 0);
    place("other.zip");
    runOtaInstaller();
    EXPECT_EQ(fileText(kRecoveryCommandFile), "<missing>");

    fs::remove(std::string(kOtaFolder) + "/other.zip");
    runOtaInstaller();
    EXPECT_EQ(fileText(kRecoveryCommandFile), "<missing>");
}

}  // namespace
}  // namespace ota
