// The flash-access plug-in: when the modem reports changed NV records, the changed bytes are copied from
// the shared NV cache into the NV files, so that they survive a restart. Reading the record list and
// writing the records run on two worker threads; the unsolicited hook returns at once.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Extensions.h"
#include "Log.h"
#include "Nvram.h"
#include "Telephony.h"
#include "WorkQueue.h"
#include "common/UniqueFd.h"
#include "rvx/at_param.h"
#include "rvx/rvx_adapter.h"
#include "rvx/rvx_mdm.h"

namespace rvxd {

namespace {

constexpr uint32_t kTimeoutMs = 35000;
constexpr size_t kDfsrReply = 2050000;
constexpr size_t kRecordWindow = 2050;
constexpr int kMaxRecords = 1000;
constexpr uint32_t kMaxRecordLength = 1000;
constexpr int kRvxModeFxt = 2;
constexpr const char* kFiles[4] = {"/fxt/nvram_fxt_data.bin", "/data/marivold/nvram/nvram_sysconfig_da.bin",
                                   "/data/marivold/nvram/nvram_sysconfig_ma.bin",
                                   "/data/marivold/nvram/nvram_user_data.bin"};

struct ReadRequest {
    uint32_t phone = 0;
    uint32_t type = 0;
};
struct WriteRecord {
    uint32_t phone = 0;
    uint32_t type = 0;
    std::string text;
};

void dataRead(ReadRequest& req);
void dataWrite(WriteRecord& rec);

std::atomic<bool> gInitialised{false};
std::atomic<int> gUnsolHandling{1};
std::atomic<uint8_t> gDendtstResend{0};
std::atomic<uint8_t> gDfstFirst{2};
constexpr uint8_t kDfstSecond = 1;
std::mutex gReadMutex;  // "aep_flashacc_data_read_mutex"
std::mutex gInitMutex;
std::array<common::UniqueFd, 4> gFiles;
WorkQueue<ReadRequest> gReadQueue("AEP_FLASHACC_READ_THREAD", 8, dataRead);
WorkQueue<WriteRecord> gWriteQueue("AEP_FLASHACC_WRITE_THREAD", 1000, dataWrite);

/// Size of a file's area: a record must lie inside it.
uint64_t areaSize(uint32_t file) {
    switch (file) {
        case 0:
            return 0x80000;
        case 1:
        case 2:
            return tp_nvram_da_length();
        default:
            return g_js_flash_nvram_data_size;
    }
}

int sendCommand(const char* cmd, char* reply, uint32_t size) {
    return tpm_tel_ati_sync_cmd_send(0, cmd, static_cast<uint32_t>(strlen(cmd)), kTimeoutMs, reply, size);
}

int writeFile(uint32_t file, uint32_t offset, const uint8_t* data, size_t len) {
    const int fd = gFiles[file].get();
    if (fd < 0) {
        RVX_ERR(TP_MOD_AEP, "g_aep_flashacc_get_file_status null\n");
        return -1;
    }
    size_t done = 0;
    while (done < len) {
        const ssize_t n = pwrite(fd, data + done, len - done, static_cast<off_t>(offset + done));
        if (n <= 0) {
            RVX_ERR(TP_MOD_AEP, "fwrite file fail\n");
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    // On storage before the next record is written.
    return fsync(fd) == 0 ? 0 : -1;
}

void dataWrite(WriteRecord& rec) {
    if (rec.type != 1 || rec.text.empty()) {
        return;
    }
    uint8_t count = 0;
    sc_atiext_parse_param_number(rec.text.c_str(), &count);
    uint32_t file = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    const char* cursor = rec.text.c_str();
    if (count != 3 || sc_atiext_parse(&cursor, "LLL", &file, &offset, &length) != 0 || file > 3 || length < 1 ||
        length > kMaxRecordLength || uint64_t{offset} + length > areaSize(file)) {
        RVX_ERR(TP_MOD_AEP, "[AEP_FLASHACC][FLOW]: bad ^DFSR record dropped\n");
        return;
    }
    std::vector<uint8_t> bytes(length);
    static constexpr uint32_t kCacheBase[] = {NV_FXT_BASE, NV_DA_BASE, NV_MA_BASE, 0};
    const int select = file == 3 ? NVRAM_USER_DATA_SELECT : NVRAM_INTERNAL_SELECT;
    if (tp_nvram_read_cache(bytes.data(), length, kCacheBase[file] + offset, select) != 0) {
        return;
    }
    writeFile(file, offset, bytes.data(), length);
}

int parseModemData(const std::string& reply) {
    static constexpr char kMarker[] = "\r\n^DFSR: ";
    size_t cursor = 0;
    int result = -1;
    for (int n = 0; n < kMaxRecords; ++n) {
        const size_t at = reply.find(kMarker, cursor);
        if (at == std::string::npos || at - cursor >= kRecordWindow) {
            break;
        }
        const size_t start = at + strlen(kMarker);
        const size_t end = reply.find("\r\n", start);
        if (end == std::string::npos) {
            RVX_LOG(TP_MOD_AEP, "do not find end flag, node count is %d!", n);
            break;
        }
        if (end > start) {
            result = gWriteQueue.post(WriteRecord{0, 1, reply.substr(start, end + 2 - start)}) ? 0 : -1;
        }
        cursor = end + 2;
    }
    return result;
}

void dataRead(ReadRequest& req) {
    if (req.type != 0) {
        return;
    }
    std::lock_guard lock(gReadMutex);
    std::string reply(kDfsrReply, '\0');
    if (sendCommand("AT^DFSR\r", reply.data(), static_cast<uint32_t>(reply.size())) <= 0) {
        RVX_ERR(TP_MOD_AEP, "[AEP_FLASHACC][FLOW]: AT^DFSR failed\n");
        return;
    }
    reply.resize(strlen(reply.c_str()));
    parseModemData(reply);
}

/// Copies a whole area from the cache to its file: at most `window` bytes, bounded by what NV holds.
int writeWholeArea(uint32_t file, uint32_t cacheOffset, uint32_t window) {
    std::lock_guard lock(gReadMutex);
    const uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(window, areaSize(file)));
    std::vector<uint8_t> bytes(len);
    if (len == 0 || tp_nvram_read_cache(bytes.data(), len, cacheOffset, NVRAM_INTERNAL_SELECT) != 0) {
        return -1;
    }
    return writeFile(file, 0, bytes.data(), len);
}

/// A single parameter of which only the low byte counts.
bool lowByteParameter(const char* text, uint8_t& value) {
    uint8_t count = 0;
    sc_atiext_parse_param_number(text, &count);
    uint32_t v = 0;
    const char* cursor = text;
    if (count != 1 || sc_atiext_parse(&cursor, "L", &v) != 0) {
        return false;
    }
    value = static_cast<uint8_t>(v);
    return true;
}

int dealWithUnsol(const char* text, uint16_t len) {
    if (len == 0 || memchr(text, '\n', len) == nullptr) {
        return -1;
    }
    const std::string t(text, len);
    if (const size_t at = t.find("^DFSUI: "); at != std::string::npos) {
        uint8_t resend = 0;
        if (!lowByteParameter(t.c_str() + at + 8, resend)) {
            return -1;
        }
        if (resend == 0) {
            RVX_LOG(TP_MOD_AEP, "MODEM has cleaned the data, so do nothing.");
            return 0;
        }
        if (!gInitialised || !gUnsolHandling) {
            RVX_LOG(TP_MOD_AEP, "aep_flashacc is close");
            return -1;
        }
        return gReadQueue.post(ReadRequest{0, 0}) ? 0 : -1;
    }
    if (const size_t at = t.find("^DENDTST: "); at != std::string::npos) {
        uint8_t resend = 0;
        if (!lowByteParameter(t.c_str() + at + 10, resend)) {
            return -1;
        }
        if (resend == 0) {
            RVX_LOG(TP_MOD_AEP, "MODEM has cleaned the data, so do nothing.");
            return 0;
        }
        // One exchange: the hook runs on the flush thread of every port that took the report.
        if (gDendtstResend.exchange(resend) == resend) {
            return 0;
        }
        if (writeWholeArea(0, NV_FXT_BASE, 0x80000) == 0) {
            char reply[100];
            sendCommand("AT^DMAET\r", reply, sizeof(reply));
        }
        return 0;
    }
    return 0;
}

int flashaccInit(int phone) {
    if (phone >= 2) {
        RVX_ERR(TP_MOD_AEP, "[AEP_FLASHACC][FLOW]: Phone id error\n");
        return -1;
    }
    std::lock_guard lock(gInitMutex);
    if (gInitialised) {
        RVX_LOG(TP_MOD_AEP, "[AEP_FLASHACC][FLOW]: AEP_FLASHACC already exist\n");
        return 0;
    }
    gReadQueue.start();
    gWriteQueue.start();
    int result = 0;
    for (size_t i = 0; i < gFiles.size(); ++i) {
        gFiles[i].reset(::open(kFiles[i], O_RDWR | O_CLOEXEC));
        if (!gFiles[i]) {
            RVX_ERR(TP_MOD_AEP, "[AEP_FLASHACC][FLOW]: g_aep_flashacc_open_file() open %s fail\n", kFiles[i]);
            result = -1;
            break;
        }
    }
    gInitialised = true;
    return result;
}

int flashaccRelease(int phone) {
    if (phone > 1) {
        return -1;
    }
    std::lock_guard lock(gInitMutex);
    if (!gInitialised) {
        RVX_LOG(TP_MOD_AEP, "[AEP_FLASHACC][FLOW]: AEP_FLASHACC already quit!\n");
        return 0;
    }
    gReadQueue.stop();
    gWriteQueue.stop();
    for (auto& f : gFiles) {
        f.reset();
    }
    gInitialised = false;
    gUnsolHandling = 1;
    return 0;
}

int flashaccConfigHls(const atiext_hls_state_st* state) {
    if (state == nullptr || state->phone > 1) {
        RVX_ERR(TP_MOD_AEP, "[AEP_FLASHACC][FLOW]: bad telephony state\n");
        return -1;
    }
    char cmd[32];
    char reply[100];
    snprintf(cmd, sizeof(cmd), "AT^DFSI=%d\r", gUnsolHandling.load() == 1 ? 1 : 0);
    if (sendCommand(cmd, reply, sizeof(reply)) < 0) {
        RVX_LOG(TP_MOD_AEP, "[AEP_FLASHACC][FLOW]:tp_aep_flashacc_config_hls() set unsolicited_indication FALSE.\n");
        gUnsolHandling = 0;
        return -1;
    }
    if (cfg_get_rvx_mode() == kRvxModeFxt) {
        gDfstFirst = 0;
    }
    snprintf(cmd, sizeof(cmd), "AT^DFST=%d,%d\r", gDfstFirst.load(), kDfstSecond);
    // The send reports success as a positive sequence number; the registry takes only 0 as success.
    if (sendCommand(cmd, reply, sizeof(reply)) <= 0) {
        RVX_ERR(TP_MOD_AEP, "[AEP_FLASHACC][FLOW]: AT^DFST failed\n");
        return -1;
    }
    return 0;
}

int flashaccUnsol(int, const char* text, uint16_t* len, uint8_t) {
    if (text == nullptr || len == nullptr) {
        RVX_ERR(TP_MOD_AEP, "[AEP_FLASHACC][FLOW]: null unsolicited text\n");
        return -1;
    }
    if (gUnsolHandling == 0) {
        return 0;
    }
    return dealWithUnsol(text, *len);
}

int nothing(int) {
    return 0;
}
int nothingHls(const atiext_hls_state_st*) {
    return 0;
}

}  // namespace

atiext_aep_st aep_flashacc_entry(int phone) {
    atiext_aep_st e{};
    e.state = 1;
    snprintf(e.name, sizeof(e.name), "AEP_FLASHACC");
    e.init = phone == 0 ? flashaccInit : nothing;
    e.release = phone == 0 ? flashaccRelease : nothing;
    e.config_hls = phone == 0 ? flashaccConfigHls : nothingHls;
    e.unsol_command = flashaccUnsol;
    return e;
}

int g_aep_flashacc_update_hls_datas(int phone) {
    if (phone != 0 && phone != 1) {
        RVX_ERR(TP_MOD_AEP, "[AEP_FLASHACC][FLOW]: g_aep_flashacc_update_hls_datas() phone_id >= TEL_PHONE_MAX\n");
        return -1;
    }
    return writeWholeArea(2, NV_MA_BASE, 0xA0000);
}

}  // namespace rvxd
