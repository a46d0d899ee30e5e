#include <cutils/properties.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/FileIo.h"
#include "rvx/mdm_link.h"
#include "rvx/rvx_mdm.h"
#include "src/Nvram.h"

namespace rvxd {
namespace {

constexpr const char* kDir = "/data/marivold/nvram";
constexpr const char* kDa = "/data/marivold/nvram/nvram_sysconfig_da.bin";
constexpr const char* kMa = "/data/marivold/nvram/nvram_sysconfig_ma.bin";
constexpr const char* kBak = "/data/nvram_bak.bin";
constexpr const char* kStatus = "/data/marivold/nvram/nvram.log";
constexpr uint32_t kL = 0x20000;

std::string prop(const char* name) {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(name, value, "");
    return value;
}

void put32(std::string& s, uint32_t v) {
    s.append(reinterpret_cast<const char*>(&v), 4);
}

class NvramTest : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir("/data/marivold", 0770);
        mkdir(kDir, 0770);
        makeDa(kL);
        cache.assign(rvx::kCacheSize, 0);
        g_js_ram_modem_nvram_cache_base_addr = cache.data();
    }
    void TearDown() override {
        tp_nvram_delete();
        for (const char* f : {kDa, kMa, kBak, kStatus, "/data/marivold/nvram/nvram_sysconfig_ba.bin",
                              "/data/marivold/nvram/nvram_user_data.bin", "/fxt/nvram_fxt_data.bin"}) {
            unlink(f);
        }
        g_js_ram_modem_nvram_cache_base_addr = nullptr;
    }
    void makeDa(uint32_t length) {
        std::string da(length, '\0');
        for (uint32_t i = 0; i < length; ++i) {
            da[i] = static_cast<char>(i * 13);
        }
        ASSERT_EQ(common::replaceFile(kDa, da, 0660), 0);
        mDa = da;
    }
    std::string file(const char* path) {
        std::string s;
        common::readFile(path, s);
        return s;
    }

    std::vector<uint8_t> cache;
    std::string mDa;
};

TEST_F(NvramTest, OffsetsRouteToTheirAreasWithinTheDaLength) {
    ASSERT_EQ(tp_nvram_init(), 0);
    uint32_t v = 0;
    EXPECT_EQ(tp_nvram_read_item(0x7FFFC, &v, NVRAM_INTERNAL_SELECT), 0);
    EXPECT_EQ(v, 0xFFFFFFFFu);  // a new factory file is all ones
    EXPECT_EQ(tp_nvram_read_item(0x7FFFD, &v, NVRAM_INTERNAL_SELECT), -1);
    uint8_t buf[4];
    EXPECT_EQ(tp_nvram_read_data(buf, 4, 0x0A0000, NVRAM_INTERNAL_SELECT), -1);  // past L, inside the window
    EXPECT_EQ(tp_nvram_read_data(buf, 4, 0x13FFFC, NVRAM_INTERNAL_SELECT), 0);
    EXPECT_EQ(memcmp(buf, mDa.data() + 0x1FFFC, 4), 0);  // a new MA starts as a copy of DA
    EXPECT_EQ(tp_nvram_read_item(0x140000, &v, NVRAM_INTERNAL_SELECT), -1);
    EXPECT_EQ(tp_nvram_read_item(0x080000, &v, NVRAM_EXTERNAL_SELECT), -1);
    EXPECT_EQ(tp_nvram_read_item(0, &v, 7), -1);
    EXPECT_EQ(tp_nvram_write_item(g_js_flash_nvram_data_size - 4, 7, NVRAM_USER_DATA_SELECT), 0);
    EXPECT_EQ(tp_nvram_write_item(g_js_flash_nvram_data_size - 3, 7, NVRAM_USER_DATA_SELECT), -1);
    EXPECT_EQ(tp_nvram_read_cache(buf, 4, kL + NV_MA_BASE - 4, NVRAM_INTERNAL_SELECT), 0);
    EXPECT_EQ(tp_nvram_read_cache(buf, 4, kL + NV_MA_BASE - 3, NVRAM_INTERNAL_SELECT), -1);
    // The start's result is recorded at offset 0 of the status file, when there is one.
}

TEST_F(NvramTest, MaWritesReachRamAndCacheAtOnceAndTheFileByTheFlush) {
    ASSERT_EQ(tp_nvram_init(), 0);
    ASSERT_EQ(tp_nvram_write_byte(0x120010, 0x5A, NVRAM_INTERNAL_SELECT), 0);
    uint8_t b = 0;
    ASSERT_EQ(tp_nvram_read_data(&b, 1, 0x120010, NVRAM_INTERNAL_SELECT), 0);
    EXPECT_EQ(b, 0x5A);
    EXPECT_EQ(cache[0x120010], 0x5A);
    for (uint32_t i = 0; i < 200; ++i) {
        tp_nvram_write_item(0x120100 + 4 * i, i, NVRAM_INTERNAL_SELECT);
    }
    ASSERT_EQ(tp_nvram_flush(), 0);
    const std::string ma = file(kMa);
    ASSERT_EQ(ma.size(), kL);
    EXPECT_EQ(static_cast<uint8_t>(ma[0x10]), 0x5A);
    uint32_t last = 0;
    memcpy(&last, ma.data() + 0x100 + 4 * 199, 4);
    EXPECT_EQ(last, 199u);
}

TEST_F(NvramTest, StatusRecordKeepsTheResultAtItsStart) {
    ASSERT_EQ(common::replaceFile(kStatus, std::string("\x01\x07\x07\x09", 4), 0660), 0);
    ASSERT_EQ(tp_nvram_init(), 0);
    EXPECT_EQ(file(kStatus), std::string("\x00\x00\x00\x09", 4));
}

TEST_F(NvramTest, BackupRecordsAreCheckedBeforeTheyAreApplied) {
    property_set("persist.sys.poweron.trace_log", "0");
    std::string bak;
    auto record = [&](uint32_t offset, const std::string& data) {
        put32(bak, offset);
        put32(bak, static_cast<uint32_t>(data.size()));
        bak += data;
    };
    record(0x10, "ABCD");
    record(51370, "SKIP");                // consumed, never written
    record(0x20, std::string(100, 'L'));  // over 72 bytes
    record(kL - 2, "OUTS");               // beyond MA
    record(0x30, "EFGH");
    put32(bak, 0);
    put32(bak, 0);
    ASSERT_EQ(common::replaceFile(kBak, bak, 0660), 0);
    ASSERT_EQ(tp_nvram_init(), 0);
    const std::string ma = file(kMa);
    EXPECT_EQ(ma.substr(0x10, 4), "ABCD");
    EXPECT_EQ(ma.substr(0x30, 4), "EFGH");
    EXPECT_EQ(ma.substr(0x20, 4), mDa.substr(0x20, 4));
    EXPECT_EQ(ma.substr(kL - 2, 2), mDa.substr(kL - 2, 2));
    EXPECT_EQ(ma.size(), kL);
    EXPECT_NE(access(kBak, F_OK), 0);
    EXPECT_EQ(prop("persist.sys.poweron.trace_log"), "1");
}

TEST_F(NvramTest, BackupFileWithTheMarkerIsDeletedUnapplied) {
    property_set("persist.sys.poweron.trace_log", "0");
    std::string bak;
    put32(bak, 50032);
    put32(bak, 4);
    bak += "WXYZ";
    put32(bak, 50036);
    put32(bak, 0);
    ASSERT_EQ(common::replaceFile(kBak, bak, 0660), 0);
    ASSERT_EQ(tp_nvram_init(), 0);
    EXPECT_NE(access(kBak, F_OK), 0);
    EXPECT_EQ(prop("persist.sys.poweron.trace_log"), "0");
    EXPECT_EQ(file(kMa), mDa);
}

TEST_F(NvramTest, StandbySwapRunsOnceAndIsNotUndoneByTheNextStart) {
    makeDa(rvx::kDaFileSize);  // the standby copies lie up to 0x2D800
    ASSERT_EQ(tp_nvram_init(), 0);
    ASSERT_EQ(tp_nvram_delete(), 0);
    const std::string before = file(kMa);
    property_set("sys.qv.swap.nvram.standby", "1");
    ASSERT_EQ(tp_nvram_init(), 0);
    EXPECT_EQ(prop("sys.qv.swap.nvram.standby"), "0");
    std::string swapped = file(kMa);
    EXPECT_EQ(swapped.substr(0x40C, 12), before.substr(0x418, 12));
    EXPECT_EQ(swapped.substr(0x418, 12), before.substr(0x40C, 12));
    EXPECT_EQ(swapped.substr(0x8000, 76800), before.substr(0x1AC00, 76800));
    ASSERT_EQ(tp_nvram_delete(), 0);
    ASSERT_EQ(tp_nvram_init(), 0);
    EXPECT_EQ(file(kMa), swapped);
}

}  // namespace
}  // namespace rvxd
