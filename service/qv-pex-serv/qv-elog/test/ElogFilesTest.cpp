// The recorder's files and configuration, on a folder of the test's own.

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ElogConfig.h"
#include "ElogFiles.h"
#include "FsUtil.h"
#include "PfSeparator.h"

namespace qv_elog {
namespace {

using Bytes = std::vector<uint8_t>;

std::string makeTempDir() {
    char path[] = "/tmp/elog-files-XXXXXX";
    return mkdtemp(path);
}

std::vector<std::string> list(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                names.emplace_back(e->d_name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

/// The name parts after the stem ("_00.bin_last_0"), the header file and the uplink file left out.
std::vector<std::string> dataNames(const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& n : list(dir)) {
        if (n.find("_head.bin") == std::string::npos && n != "log_up_data.dat" &&
            n.find("data.bin") == std::string::npos) {
            out.push_back(n.substr(n.find('_', n.find('_') + 1)));
        }
    }
    return out;
}

class ElogFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        mRoot = makeTempDir();
        mCfg.log_path = mRoot + "/elog";
        mCfg.log_name.clear();
        mCfg.circle_size = 1;
    }
    void TearDown() override { removeTree(mRoot); }

    /// Files with the header already complete, so that data goes straight to the data files.
    std::unique_ptr<ElogFiles> openHls() {
        auto files = std::make_unique<ElogFiles>(mCfg, [this](int status) { mStatuses.push_back(status); });
        files->setEnabled(ELOG_CHANNEL_HLS, true);
        EXPECT_EQ(files->open(ELOG_CHANNEL_HLS), 0);
        const Bytes fill(kHeaderDataBytes, 0xAA);
        EXPECT_EQ(files->save_stream_data(fill.data(), fill.size(), ELOG_CHANNEL_HLS), 0);
        return files;
    }
    void feed(ElogFiles& files, size_t bytes, uint8_t value) {
        const Bytes block(bytes, value);
        ASSERT_EQ(files.save_stream_data(block.data(), block.size(), ELOG_CHANNEL_HLS), 0);
    }

    std::string mRoot;
    elog_config_st mCfg;
    std::vector<int> mStatuses;
};

TEST_F(ElogFilesTest, ThreeFilesRotateOldestOutAndTheOpenOneKeepsItsLastName) {
    mCfg.circle_files = 3;
    auto files = openHls();
    const std::string dir = mRoot + "/elog/HLS";
    EXPECT_EQ(dataNames(dir), (std::vector<std::string>{"_00.bin_last_0"}));
    for (uint8_t i = 1; i <= 4; ++i) {
        feed(*files, 1048576, i);
    }
    feed(*files, 10, 5);
    // Files 1 to 4 were closed; the first is gone, 2 to 4 moved down, 5 is being written.
    EXPECT_EQ(dataNames(dir), (std::vector<std::string>{"_00.bin", "_01.bin", "_02.bin", "_02.bin_last_4"}));
    const std::vector<std::string> all = list(dir);
    const std::string stem = all[0].substr(0, all[0].find('_', all[0].find('_') + 1));
    EXPECT_EQ(readAll(dir + "/" + stem + "_00.bin"), Bytes(1048576, 2));
    EXPECT_EQ(readAll(dir + "/" + stem + "_02.bin"), Bytes(1048576, 4));
    EXPECT_EQ(readAll(dir + "/" + stem + "_02.bin_last_4"), Bytes(10, 5));
    EXPECT_TRUE(mStatuses.empty());
}

TEST_F(ElogFilesTest, AWriteEndingAtTheLimitStaysAndOneByteMoreStartsTheNextFile) {
    mCfg.circle_files = 1;
    auto files = openHls();
    const std::string dir = mRoot + "/elog/HLS";
    feed(*files, 1048575, 1);
    feed(*files, 1, 2);
    EXPECT_EQ(dataNames(dir), (std::vector<std::string>{"_00.bin_last_0"}));
    feed(*files, 1, 3);
    EXPECT_EQ(dataNames(dir), (std::vector<std::string>{"_00.bin", "_00.bin_last_1"}));
    feed(*files, 1048576, 4);  // with one file kept, each closed file replaces the last
    EXPECT_EQ(dataNames(dir), (std::vector<std::string>{"_00.bin", "_00.bin_last_2"}));
}

TEST_F(ElogFilesTest, NoFilesToKeepStopsWith91WhenTheFileIsFull) {
    mCfg.circle_files = 0;
    auto files = openHls();
    feed(*files, 1048000, 1);
    const Bytes more(1000, 2);
    EXPECT_EQ(files->save_stream_data(more.data(), more.size(), ELOG_CHANNEL_HLS), -117);
    EXPECT_EQ(mStatuses, (std::vector<int>{91}));
}

TEST_F(ElogFilesTest, IndexWidthFollowsTheNumberOfFilesAndThePrefixIsPlainText) {
    struct Case {
        long files;
        const char* name;
        const char* suffix;
        const char* expected;  // the data file's name after the stem
    };
    const Case cases[] = {
        {100, "", "bin", "_00.bin_last_0"},
        {101, "", "bin", "_000.bin_last_0"},
        {0, "", "", "_00_last_0"},
    };
    for (const Case& c : cases) {
        removeTree(mRoot + "/elog");
        mCfg.circle_files = c.files;
        mCfg.log_name = c.name;
        mCfg.log_name_suffix = c.suffix;
        ElogFiles files(mCfg, [](int) {});
        files.setEnabled(ELOG_CHANNEL_PHY0, true);
        ASSERT_EQ(files.open(ELOG_CHANNEL_PHY0), 0);
        EXPECT_EQ(dataNames(mRoot + "/elog/PHY0"), (std::vector<std::string>{c.expected})) << c.files;
    }
    removeTree(mRoot + "/elog");
    mCfg.log_name = "YYYY-MM-DD_hh:mm:ss";
    ElogFiles files(mCfg, [](int) {});
    files.setEnabled(ELOG_CHANNEL_PHY0, true);
    ASSERT_EQ(files.open(ELOG_CHANNEL_PHY0), 0);
    for (const std::string& n : list(mRoot + "/elog/PHY0")) {
        if (n != "log_up_data.dat") {
            EXPECT_EQ(n.rfind("YYYY-MM-DD_hh:mm:ss_20", 0), 0u) << n;
        }
    }
}

TEST_F(ElogFilesTest, HeaderCarriesTheStreamCodeAndTheTimestampInItsOrder) {
    uint8_t hls[kFileHeaderSize];
    uint8_t phy0[kFileHeaderSize];
    get_elog_file_header(ELOG_CHANNEL_HLS, 0x01020304, 0, hls);
    get_elog_file_header(ELOG_CHANNEL_PHY0, 0x01020304, 0, phy0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(hls), 13), "MarivoldUeLog");
    EXPECT_EQ(hls[14], 1);
    EXPECT_EQ(hls[18], 1);
    EXPECT_EQ(phy0[18], 2);
    EXPECT_EQ(Bytes(hls + 43, hls + 47), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Bytes(phy0 + 43, phy0 + 47), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(hls + 19)), "1970-01-01,00:00:00.000");
    EXPECT_EQ(Bytes(hls + 252, hls + 256), (Bytes{0xFF, 0xEE, 0xDD, 0xCC}));
}

TEST_F(ElogFilesTest, TheHeaderFileTakesTheFirstFiveMiBAndABlockCrossingThemWhole) {
    mCfg.circle_files = 1;
    ElogFiles files(mCfg, [](int) {});
    files.setEnabled(ELOG_CHANNEL_HLS, true);
    ASSERT_EQ(files.open(ELOG_CHANNEL_HLS), 0);
    feed(files, kHeaderDataBytes - 1, 1);
    feed(files, 100, 2);  // crosses the 5 MiB: goes to the header file whole
    feed(files, 7, 3);
    ASSERT_EQ(files.update_header_file_timestamp(ELOG_CHANNEL_HLS, 0x0A0B0C0D), 0);
    const std::string dir = mRoot + "/elog/HLS";
    std::string head;
    std::string data;
    for (const std::string& n : list(dir)) {
        if (n.find("_head.bin") != std::string::npos) {
            head = dir + "/" + n;
        } else if (n.find("_last_") != std::string::npos) {
            data = dir + "/" + n;
        }
    }
    const Bytes h = readAll(head);
    ASSERT_EQ(h.size(), kFileHeaderSize + kHeaderDataBytes - 1 + 100);
    EXPECT_EQ(Bytes(h.begin() + 43, h.begin() + 47), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(h.back(), 2);
    EXPECT_EQ(readAll(data), Bytes(7, 3));
}

TEST(ElogFolders, CopiesShiftExactlyNTimesAndTheOldestGoes) {
    const std::string root = makeTempDir();
    const std::string path = root + "/log with blank";
    for (const char* dir : {"", "-1", "-2", "-3"}) {
        ASSERT_TRUE(makeFolders(path + dir));
        std::ofstream(path + dir + "/mark") << dir;
    }
    ASSERT_TRUE(makeFolders(root + "/log"));  // what a shell would have taken for the first word
    shiftCopies(path, "-", 3);
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(readAll(path + "-1/mark"), Bytes());
    EXPECT_EQ(readAll(path + "-3/mark"), (Bytes{'-', '2'}));
    EXPECT_TRUE(exists(root + "/log"));
    // 256 copies keep 256: no counting modulo 256.
    ASSERT_TRUE(makeFolders(path));
    shiftCopies(path, "-", 256);
    EXPECT_TRUE(exists(path + "-1"));
    EXPECT_TRUE(exists(path + "-4"));
    removeTree(root);
}

TEST(ElogFolders, TheLargestCountMovesOnlyTheCopiesThatExist) {
    const std::string root = makeTempDir();
    const std::string path = root + "/elog";
    // Gaps, a name that is not a copy's, and copies above N: only 0, 1 and 5 below N move up by one.
    for (const char* dir : {"", "-1", "-5", "-01", "-x"}) {
        ASSERT_TRUE(makeFolders(path + dir));
        std::ofstream(path + dir + "/mark") << dir;
    }
    shiftCopies(path, "-", UINT32_MAX);
    EXPECT_EQ(list(root), (std::vector<std::string>{"elog-01", "elog-1", "elog-2", "elog-6", "elog-x"}));
    EXPECT_EQ(readAll(path + "-1/mark"), Bytes());
    EXPECT_EQ(readAll(path + "-2/mark"), (Bytes{'-', '1'}));
    EXPECT_EQ(readAll(path + "-6/mark"), (Bytes{'-', '5'}));
    // N itself is removed, and a copy above N stays where it is.
    ASSERT_TRUE(makeFolders(path + "-9"));
    shiftCopies(path, "-", 6);
    EXPECT_EQ(list(root), (std::vector<std::string>{"elog-01", "elog-2", "elog-3", "elog-9", "elog-x"}));
    removeTree(root);
}

/// A configuration file of the given lines, read as qv-elog reads it.
elog_config_st readConfig(const std::string& text, const std::string& cmdLogPath = "") {
    const std::string root = makeTempDir();
    const std::string path = root + "/t.cfg";
    std::ofstream(path) << text;
    elog_config_st cfg;
    cfg.app_path = "/system/bin/";
    int status = 0;
    EXPECT_EQ(elog_cfg_read(cfg, path, cmdLogPath, &status), 0);
    removeTree(root);
    return cfg;
}

TEST(ElogConfig, LogPathRules) {
    const std::string root = makeTempDir();
    // A trailing '/' is dropped, and "/elog" goes below the folder.
    EXPECT_EQ(readConfig("elog.log.path = " + root + "/\n").log_path, root + "/elog");
    // An absolute -l path is the log path itself, with nobody told about a parent folder.
    const elog_config_st cmd = readConfig("elog.log.path = " + root + "\n", "/data/cmd");
    EXPECT_EQ(cmd.log_path, "/data/cmd");
    EXPECT_TRUE(cmd.parent_log_path.empty());
    // Without the key the working folder's "log" is used, and -l is ignored.
    EXPECT_EQ(readConfig("elog.open.hls = 1\n", "/data/cmd").log_path, "log");
    removeTree(root);
}

TEST(ElogConfig, ValuesAndTheirLimits) {
    const elog_config_st cfg = readConfig(
        "elog.circle.size = 1000\n"
        "elog.open.l1 = yes\n"
        "elog.filter.hls = hls.flt\n"
        "elog.filter.l2 = /data/l2.flt\n"
        "elog.hls.token.1 = 000102030405060708090a0b0c0d0e0f\n"
        "elog.hls.token.2 = 00010203\n"
        "# elog.open.pfm = 1\n");
    EXPECT_EQ(cfg.circle_size, 800);
    EXPECT_EQ(cfg.open[ELOG_CHANNEL_PHY0], 0);
    EXPECT_EQ(cfg.open[ELOG_CHANNEL_PFM], 0);
    EXPECT_EQ(cfg.filter[ELOG_CHANNEL_HLS], "/system/bin/hls.flt");
    EXPECT_EQ(cfg.filter[ELOG_CHANNEL_PHY1], "/data/l2.flt");
    EXPECT_EQ(cfg.hls_token[1][15], 0x0F);
    EXPECT_EQ(Bytes(cfg.hls_token[2], cfg.hls_token[2] + 16), Bytes(16, 0));  // malformed: zero
    EXPECT_EQ(cfg.mode, ELOG_MODE_RECORD);
}

TEST(ElogConfig, AFolderCountBeyondThirtyTwoBitsIsRefusedNotCut) {
    const std::string root = makeTempDir();
    struct Case {
        const char* value;
        int result;
        uint32_t count;
    };
    for (const Case& c : {Case{"4294967295", 0, UINT32_MAX}, Case{"4294967297", -100, 3},
                          Case{"99999999999999999999", -100, 3}, Case{"-2", 0, 0}, Case{"7", 0, 7}}) {
        std::ofstream(root + "/t.cfg") << "elog.open.hls = 1\nelog.log.folder.size = " << c.value << "\n";
        elog_config_st cfg;
        int status = 0;
        EXPECT_EQ(elog_cfg_read(cfg, root + "/t.cfg", "", &status), c.result) << c.value;
        EXPECT_EQ(status, c.result == 0 ? 0 : 10) << c.value;
        if (c.result == 0) {
            EXPECT_EQ(cfg.log_folder_size, c.count) << c.value;
        }
    }
    removeTree(root);
}

TEST(ElogConfig, ChecksGiveTheirStatuses) {
    const std::string root = makeTempDir();
    std::ofstream(root + "/empty.flt").close();
    struct Case {
        const char* what;
        int pf, pfm, hls;
        std::string hlsFilter;
        int status;
    };
    const Case cases[] = {
        {"nothing on", 0, 0, 0, "", 20},
        {"PF alone", 1, 0, 0, "", 20},
        {"missing HLS filter", 0, 0, 1, root + "/none.flt", 82},
        {"empty HLS filter", 0, 0, 1, root + "/empty.flt", 72},
    };
    for (const Case& c : cases) {
        elog_config_st cfg;
        cfg.mode = ELOG_MODE_RECORD;
        cfg.open[ELOG_CHANNEL_PF] = c.pf;
        cfg.open[ELOG_CHANNEL_PFM] = c.pfm;
        cfg.open[ELOG_CHANNEL_HLS] = c.hls;
        cfg.open[ELOG_CHANNEL_PHY0] = cfg.open[ELOG_CHANNEL_PHY1] = 0;
        cfg.filter[ELOG_CHANNEL_HLS] = c.hlsFilter;
        cfg.log_path = root + "/elog";
        int status = 0;
        EXPECT_EQ(elog_cfg_check(cfg, &status), -100) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
    }
    removeTree(root);
}

/// The separator over the files of a PFM stream; the test feeds it and steps it.
class PfSeparatorTest : public ElogFilesTest {
protected:
    void SetUp() override {
        ElogFilesTest::SetUp();
        mCfg.circle_files = 1;
        mFiles = std::make_unique<ElogFiles>(mCfg, [this](int s) { mStatuses.push_back(s); });
        mFiles->setEnabled(ELOG_CHANNEL_PFM, true);
        ASSERT_EQ(mFiles->open(ELOG_CHANNEL_PFM), 0);
        mSeparator = std::make_unique<PfSeparator>(
            mCfg, *mFiles, [this](int s) { mStatuses.push_back(s); }, [this] { ++mTerminations; });
    }
    void TearDown() override {
        mSeparator.reset();
        mFiles.reset();
        ElogFilesTest::TearDown();
    }
    /// Feeds `bytes` in pieces of `piece`, as the PFM channel's treat thread does, while the separator's thread
    /// cuts them; returns once `done` holds (false after 10 s).
    template <typename Done>
    bool run(const Bytes& bytes, size_t piece, Done done) {
        EXPECT_EQ(mSeparator->start(), 0);
        mSeparator->setRunning(true);
        for (size_t i = 0; i < bytes.size(); i += piece) {
            mSeparator->offer(bytes.data() + i, static_cast<int>(std::min(piece, bytes.size() - i)));
            usleep(200);
        }
        for (int i = 0; i < 1000; ++i) {
            if (done()) {
                return true;
            }
            usleep(10000);
        }
        return false;
    }
    Bytes pfmStream() {
        for (const std::string& n : list(mRoot + "/elog/PFM")) {
            if (n.find("_head.bin") != std::string::npos) {
                const Bytes h = readAll(mRoot + "/elog/PFM/" + n);
                return Bytes(h.begin() + kFileHeaderSize, h.end());
            }
        }
        return {};
    }

    std::unique_ptr<ElogFiles> mFiles;
    std::unique_ptr<PfSeparator> mSeparator;
    int mTerminations = 0;
};

TEST_F(PfSeparatorTest, RecordsGoToTheirFilesAndTheRestStaysInOrder) {
    const Bytes ip = {0xB9, 1, 0, 0, 0, 0, 0x11, 0, 0x1E, 0, 0, 0, 0, 0, 0, 0x01, 0xB5, 0, 0};
    const Bytes normalBlock = {0xB9, 1, 0, 0, 0, 0, 0x11, 0, 0x0C, 0, 0, 0, 0, 0, 0, 0x01, 0xB5, 0, 1, 0xEE, 0xEF};
    const Bytes plain = {0xB9, 1, 0, 0, 0, 0, 0x05, 0, 0x04, 'a', 'b', 'c', 'd'};
    Bytes stream = {1, 2, 3};
    stream.insert(stream.end(), ip.begin(), ip.end());
    for (uint8_t i = 0; i < 20; ++i) {
        stream.push_back(i);
    }
    stream.insert(stream.end(), plain.begin(), plain.end());
    stream.insert(stream.end(), normalBlock.begin(), normalBlock.end());
    // The same records arriving a byte at a time are cut the same way.
    Bytes ipFile = ip;
    for (uint8_t i = 0; i < 20; ++i) {
        ipFile.push_back(i);
    }
    Bytes expected = {1, 2, 3};
    expected.insert(expected.end(), plain.begin(), plain.end());
    expected.insert(expected.end(), normalBlock.begin(), normalBlock.end());
    EXPECT_TRUE(run(stream, 1, [&] { return pfmStream().size() >= expected.size(); }));
    EXPECT_EQ(readAll(mRoot + "/elog/PFM/ip_data.bin"), ipFile);
    EXPECT_EQ(pfmStream(), expected);
    EXPECT_FALSE(exists(mRoot + "/elog/PFM/binary_data.bin"));
    EXPECT_EQ(mTerminations, 0);
}

TEST_F(PfSeparatorTest, AnotherModulesByteDataGoesToBinaryDataAndAnEarlierRunsFileIsKept) {
    const std::string binary = mRoot + "/elog/PFM/binary_data.bin";
    std::ofstream(binary) << "earlier run";
    const Bytes record = {0xB9, 1, 0, 0, 0, 0, 0x11, 0, 0x0E, 0, 0, 0, 0, 0, 0, 0x01, 0xB6, 0, 0, 9, 8, 7, 6};
    EXPECT_TRUE(run(record, 64, [&] { return readAll(binary).size() >= record.size(); }));
    EXPECT_EQ(readAll(binary), record);
    const Bytes kept = readAll(binary + ".1");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier run");
}

TEST_F(PfSeparatorTest, AStopWritesWhatTheRingStillHolds) {
    // Records and loose bytes that reach the ring while the recorder is still starting are all in it when the
    // stop comes: the stop must write them, not free them.
    const Bytes ip = {0xB9, 1, 0, 0, 0, 0, 0x11, 0, 0x0E, 0, 0, 0, 0, 0, 0, 0x01, 0xB5, 0, 0, 1, 2, 3, 4};
    const Bytes plain = {0xB9, 1, 0, 0, 0, 0, 0x05, 0, 0x04, 'a', 'b', 'c', 'd'};
    Bytes stream;
    Bytes expected;
    Bytes ipFile;
    for (int i = 0; i < 4000; ++i) {
        stream.insert(stream.end(), plain.begin(), plain.end());
        expected.insert(expected.end(), plain.begin(), plain.end());
        stream.insert(stream.end(), ip.begin(), ip.end());
        ipFile.insert(ipFile.end(), ip.begin(), ip.end());
        stream.push_back(static_cast<uint8_t>(i & 0x7F));  // a loose byte, never the sync byte
        expected.push_back(static_cast<uint8_t>(i & 0x7F));
    }
    ASSERT_LT(stream.size(), static_cast<size_t>(PfSeparator::kRingSize));
    ASSERT_EQ(mSeparator->start(), 0);
    for (size_t i = 0; i < stream.size(); i += 4096) {
        mSeparator->offer(stream.data() + i, static_cast<int>(std::min<size_t>(4096, stream.size() - i)));
    }
    mSeparator->setRunning(true);
    mSeparator->stop();
    EXPECT_EQ(pfmStream().size(), expected.size());
    EXPECT_EQ(pfmStream(), expected);
    EXPECT_EQ(readAll(mRoot + "/elog/PFM/ip_data.bin"), ipFile);
    EXPECT_EQ(mTerminations, 0);
}

TEST_F(PfSeparatorTest, AStreamEndingInsideARecordHeadKeepsItsLastBytes) {
    // No more bytes can come at a stop: the cut heads are recorded as they are, not dropped.
    const Bytes plain = {0xB9, 1, 0, 0, 0, 0, 0x05, 0, 0x02, 'a', 'b'};
    struct Case {
        Bytes tail;
    };
    for (const Case& c : {Case{{0xB9, 1, 0}}, Case{{0xB9, 1, 0, 0, 0, 0, 0x11, 0, 0x1E, 0, 0, 0}}}) {
        ASSERT_EQ(mSeparator->start(), 0);
        Bytes stream = plain;
        stream.insert(stream.end(), c.tail.begin(), c.tail.end());
        mSeparator->offer(stream.data(), static_cast<int>(stream.size()));
        mSeparator->setRunning(true);
        mSeparator->stop();
        const Bytes recorded = pfmStream();
        ASSERT_GE(recorded.size(), stream.size());
        EXPECT_EQ(Bytes(recorded.end() - static_cast<std::ptrdiff_t>(stream.size()), recorded.end()), stream);
        EXPECT_EQ(mTerminations, 0);
    }
}

}  // namespace
}  // namespace qv_elog
