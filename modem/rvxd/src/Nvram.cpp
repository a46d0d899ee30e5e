// The NVRAM manager. Offsets route to the FXT, DA, MA and BA windows (or the user data file); MA is read
// from a RAM copy and written through a queue by one writer thread, so callers never wait for storage.
#include <android/log.h>
#include <cutils/properties.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Log.h"
#include "Nvram.h"
#include "common/Crc32.h"
#include "common/FileIo.h"
#include "common/ThreadName.h"
#include "common/UniqueFd.h"
#include "rvx/mdm_link.h"
#include "rvx/rvx_mdm.h"

namespace rvxd {

namespace {

using common::UniqueFd;
using namespace std::chrono_literals;

constexpr const char* kFxtFile = "/fxt/nvram_fxt_data.bin";
constexpr const char* kFxtCheckFile = "/fxt/nvram_fxt_check_data.bin";
constexpr const char* kDaFile = "/data/marivold/nvram/nvram_sysconfig_da.bin";
constexpr const char* kMaFile = "/data/marivold/nvram/nvram_sysconfig_ma.bin";
constexpr const char* kBaFile = "/data/marivold/nvram/nvram_sysconfig_ba.bin";
constexpr const char* kUserFile = "/data/marivold/nvram/nvram_user_data.bin";
constexpr const char* kStatusFile = "/data/marivold/nvram/nvram.log";
constexpr const char* kBakFile = "/data/nvram_bak.bin";
constexpr const char* kSwapProperty = "sys.qv.swap.nvram.standby";

constexpr uint32_t kFxtSize = 0x80000;
constexpr uint32_t kWindow = 0xA0000;
constexpr uint32_t kBakRecordMax = 72;
constexpr uint32_t kBakSkipOffset = 51370;
constexpr uint32_t kBakMagic1 = 50032;
constexpr uint32_t kBakMagic2 = 50036;

struct CheckRecord {
    uint32_t crc;
    uint32_t region_offset;
    uint32_t region_length;
    uint32_t file_length;
    uint32_t reserved;
};
static_assert(sizeof(CheckRecord) == 20);

struct MaWrite {
    uint32_t offset;  ///< in the MA file
    std::vector<uint8_t> data;
};

enum class Area { Fxt, Da, Ma, Ba, User, None };

struct Manager {
    std::atomic<bool> initialised{false};
    UniqueFd fxt, da, ma, ba, user;
    uint32_t L = 0;
    std::vector<uint8_t> maRam;
    std::mutex flushMutex, userMutex, fxtMutex, baMutex, daMutex;
    // NV_Q: MA writes in order, drained by the writer thread.
    std::mutex queueMutex;
    std::condition_variable queueCv;
    std::condition_variable drainedCv;
    std::deque<MaWrite> queue;
    bool writerBusy = false;
    bool stopWriter = false;
    std::thread writer;
};
Manager gNv;

bool readAt(int fd, void* buf, size_t len, off_t off) {
    auto* p = static_cast<uint8_t*>(buf);
    while (len > 0) {
        const ssize_t n = pread(fd, p, len, off);
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
        off += n;
    }
    return true;
}

bool writeAt(int fd, const void* buf, size_t len, off_t off) {
    const auto* p = static_cast<const uint8_t*>(buf);
    while (len > 0) {
        const ssize_t n = pwrite(fd, p, len, off);
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
        off += n;
    }
    return true;
}

off_t fileLength(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_size : -1;
}

UniqueFd openRw(const char* path) {
    return UniqueFd(::open(path, O_RDWR | O_CLOEXEC));
}

bool exists(const char* path) {
    return access(path, F_OK) == 0;
}

/// The area that holds [offset, offset + n), tested in the documented order.
Area route(uint32_t offset, uint32_t n, bool block) {
    const uint64_t end = static_cast<uint64_t>(offset) + n;
    const uint32_t L = gNv.L;
    if (offset <= 0x7FFFF && end <= 0x80000 && (!block || n <= 0x80000)) {
        return Area::Fxt;
    }
    if (offset - NV_DA_BASE <= 0x9FFFF && end <= uint64_t{L} + NV_DA_BASE && (!block || n <= L)) {
        return Area::Da;
    }
    if (offset - NV_MA_BASE <= 0x9FFFF && end <= uint64_t{L} + NV_MA_BASE && (!block || n <= L)) {
        return Area::Ma;
    }
    if (offset - NV_BA_BASE <= 0x7FFFF && end <= uint64_t{L} + NV_BA_BASE && (!block || n <= L)) {
        return Area::Ba;
    }
    return Area::None;
}

bool checkSelect(uint32_t offset, uint32_t n, int select, bool block, Area& area) {
    if (!gNv.initialised) {
        RVX_ERR(TP_MOD_NV, "[NV][FLOW]: NVRAM manager has not been initializd.\n");
        return false;
    }
    if (select == NVRAM_EXTERNAL_SELECT) {
        RVX_ERR(TP_MOD_NV, "[NV][FLOW]: NVRAM_EXTERNAL_SELECT is not supported!\n");
        return false;
    }
    if (select == NVRAM_USER_DATA_SELECT) {
        const uint32_t S = g_js_flash_nvram_data_size;
        if (offset < S && n <= S && static_cast<uint64_t>(offset) + n <= S) {
            area = Area::User;
            return true;
        }
        RVX_ERR(TP_MOD_NV, "[NV][FLOW]: Unknown as!\n");
        return false;
    }
    if (select != NVRAM_INTERNAL_SELECT) {
        RVX_ERR(TP_MOD_NV, "[NV][FLOW]: Unknown as!\n");
        return false;
    }
    area = route(offset, n, block);
    if (area == Area::None) {
        RVX_ERR(TP_MOD_NV, "[NV][FLOW]: offset is invalid!\n");
        return false;
    }
    return true;
}

void toCache(uint32_t offset, const void* data, uint32_t n) {
    if (g_js_ram_modem_nvram_cache_base_addr != nullptr && static_cast<uint64_t>(offset) + n <= rvx::kCacheSize) {
        memcpy(g_js_ram_modem_nvram_cache_base_addr + offset, data, n);
    }
}

int readArea(Area area, void* buf, uint32_t n, uint32_t offset) {
    auto fileRead = [&](std::mutex& m, UniqueFd& fd, uint32_t base) {
        std::lock_guard lock(m);
        return fd && readAt(fd.get(), buf, n, offset - base) ? 0 : -1;
    };
    switch (area) {
        case Area::Fxt:
            return fileRead(gNv.fxtMutex, gNv.fxt, NV_FXT_BASE);
        case Area::Da:
            return fileRead(gNv.daMutex, gNv.da, NV_DA_BASE);
        case Area::Ba:
            return fileRead(gNv.baMutex, gNv.ba, NV_BA_BASE);
        case Area::User:
            return fileRead(gNv.userMutex, gNv.user, 0);
        case Area::Ma: {
            std::lock_guard lock(gNv.flushMutex);
            if (n == 0 || gNv.maRam.size() < static_cast<size_t>(offset - NV_MA_BASE) + n) {
                return -1;
            }
            memcpy(buf, gNv.maRam.data() + (offset - NV_MA_BASE), n);
            return 0;
        }
        case Area::None:
            break;
    }
    return -1;
}

int writeArea(Area area, const void* data, uint32_t n, uint32_t offset) {
    auto fileWrite = [&](std::mutex& m, UniqueFd& fd, uint32_t base, bool cache) {
        std::lock_guard lock(m);
        if (!fd || !writeAt(fd.get(), data, n, offset - base)) {
            return -1;
        }
        if (cache) {
            toCache(offset, data, n);
        }
        return 0;
    };
    switch (area) {
        case Area::Fxt:
            return fileWrite(gNv.fxtMutex, gNv.fxt, NV_FXT_BASE, true);
        case Area::Da:
            return fileWrite(gNv.daMutex, gNv.da, NV_DA_BASE, true);
        case Area::Ba:
            return fileWrite(gNv.baMutex, gNv.ba, NV_BA_BASE, false);
        case Area::User:
            return fileWrite(gNv.userMutex, gNv.user, 0, false);
        case Area::Ma: {
            const uint32_t fileOffset = offset - NV_MA_BASE;
            {
                std::lock_guard lock(gNv.flushMutex);
                if (gNv.maRam.size() < static_cast<size_t>(fileOffset) + n) {
                    return -1;
                }
                memcpy(gNv.maRam.data() + fileOffset, data, n);
            }
            MaWrite w{fileOffset,
                      std::vector<uint8_t>(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n)};
            {
                std::lock_guard lock(gNv.queueMutex);
                gNv.queue.push_back(std::move(w));
            }
            gNv.queueCv.notify_one();
            if (g_js_ram_modem_nvram_cache_base_addr == nullptr) {
                return -1;
            }
            toCache(offset, data, n);
            return 0;
        }
        case Area::None:
            break;
    }
    return -1;
}

void writerLoop() {
    common::nameThisThread("thread_man_nvram");
    for (;;) {
        MaWrite w;
        {
            std::unique_lock lock(gNv.queueMutex);
            gNv.queueCv.wait(lock, [] { return !gNv.queue.empty() || gNv.stopWriter; });
            if (gNv.queue.empty()) {
                return;
            }
            w = std::move(gNv.queue.front());
            gNv.queue.pop_front();
            gNv.writerBusy = true;
        }
        if (gNv.ma && !w.data.empty() &&
            !writeAt(gNv.ma.get(), w.data.data(), w.data.size(), static_cast<off_t>(w.offset))) {
            RVX_ERR(TP_MOD_NV, "[NV][FLOW]: MA write at 0x%X failed\n", w.offset);
        }
        {
            std::lock_guard lock(gNv.queueMutex);
            gNv.writerBusy = false;
        }
        gNv.drainedCv.notify_all();
    }
}

int fxtChecksum(CheckRecord& rec) {
    UniqueFd own;
    int fd = gNv.fxt.get();
    if (fd < 0) {
        own = openRw(kFxtFile);
        fd = own.get();
    }
    if (fd < 0) {
        return -1;
    }
    const off_t length = fileLength(fd);
    uint64_t start = rec.region_offset;
    uint64_t remain = rec.region_length;
    if (rec.region_offset == 0 && rec.region_length == 0) {
        start = 0;
        remain = static_cast<uint64_t>(length);
    }
    if (start + remain > static_cast<uint64_t>(length)) {
        return -1;  // the region is not all there: the file counts as damaged
    }
    std::vector<uint8_t> chunk(1024);
    uint32_t c = 0;
    off_t pos = static_cast<off_t>(start);
    while (remain > 0) {
        const size_t n = remain > 1024 ? 1024 : static_cast<size_t>(remain);
        if (!readAt(fd, chunk.data(), n, pos)) {
            return -1;
        }
        c = common::GenerateCRC32_ex(chunk.data(), n, c);
        pos += static_cast<off_t>(n);
        remain -= n;
    }
    rec.crc = c;
    return 0;
}

int recoverBoth() {
    const bool wasOpen = static_cast<bool>(gNv.fxt);
    gNv.fxt.reset();
    if (tp_os_fxt_file_recover(kFxtFile) == -1 || tp_os_fxt_file_recover(kFxtCheckFile) == -1) {
        RVX_ERR(TP_MOD_NV, "[NV][FLOW]ERR: recover all fail\n");
        return -1;
    }
    if (wasOpen) {
        gNv.fxt = openRw(kFxtFile);
    }
    return 0;
}

int fxtRecoverRegion() {
    if (tp_os_fxt_file_recover(kFxtCheckFile) == -1) {
        RVX_ERR(TP_MOD_NV, "[NV][FLOW]ERR: recover check sum fail\n");
        return -1;
    }
    CheckRecord rec{};
    std::string raw;
    if (common::readFile(kFxtCheckFile, raw) != 0 || raw.size() < sizeof(rec)) {
        return -1;
    }
    memcpy(&rec, raw.data(), sizeof(rec));
    if (rec.region_offset == 0 && rec.region_length == 0) {
        RVX_LOG(TP_MOD_NV, "[NV][FLOW]INFO: back up all FXT file\n");
        return recoverBoth();
    }
    UniqueFd fd = openRw(kFxtFile);
    const off_t length = fd ? fileLength(fd.get()) : -1;
    const uint64_t regionEnd = uint64_t{rec.region_offset} + rec.region_length;
    // Only a file of the recorded length whose region lies inside it keeps its head and tail.
    if (length < 0 || static_cast<uint64_t>(length) != rec.file_length || regionEnd > rec.file_length) {
        RVX_LOG(TP_MOD_NV, "[NV][FLOW]INFO: current file length is not equal to original length, fxt data damaged!\n");
        return recoverBoth();
    }
    std::vector<uint8_t> head(rec.region_offset);
    std::vector<uint8_t> tail(rec.file_length - regionEnd);
    if (!readAt(fd.get(), head.data(), head.size(), 0) ||
        !readAt(fd.get(), tail.data(), tail.size(), static_cast<off_t>(regionEnd))) {
        return recoverBoth();
    }
    fd.reset();
    if (recoverBoth() != 0) {
        return -1;
    }
    UniqueFd out = openRw(kFxtFile);
    if (!out || !writeAt(out.get(), head.data(), head.size(), 0) ||
        !writeAt(out.get(), tail.data(), tail.size(), static_cast<off_t>(regionEnd)) || fsync(out.get()) != 0) {
        return -1;
    }
    return 0;
}

/// Applies the pending records of the back-up file to the MA file. The records come from outside: each
/// is checked against its own length and the MA area before it is written.
int bakRestore(int maFd) {
    if (!exists(kBakFile)) {
        RVX_LOG(TP_MOD_NV, "[NV][FLOW]: nvram backup file not exist!\n");
        return -1;
    }
    std::string bak;
    if (common::readFile(kBakFile, bak) != 0) {
        return -1;
    }
    auto word = [&](size_t at, uint32_t& v) {
        if (at + 4 > bak.size()) {
            return false;
        }
        memcpy(&v, bak.data() + at, 4);
        return true;
    };
    uint32_t m1 = 0;
    uint32_t m2 = 0;
    if (word(0, m1) && word(12, m2) && m1 == kBakMagic1 && m2 == kBakMagic2) {
        unlink(kBakFile);
        return 0;
    }
    const off_t maLength = fileLength(maFd);
    size_t pos = 0;
    for (;;) {
        uint32_t offset = 0;
        uint32_t length = 0;
        if (!word(pos, offset) || !word(pos + 4, length) || (offset == 0 && length == 0)) {
            break;
        }
        pos += 8;
        if (pos + length > bak.size()) {
            RVX_ERR(TP_MOD_NV, "[NV][FLOW]: backup record at 0x%X cut short\n", offset);
            break;
        }
        const uint8_t* data = reinterpret_cast<const uint8_t*>(bak.data()) + pos;
        pos += length;
        if (offset == kBakSkipOffset) {
            continue;
        }
        if (length > kBakRecordMax) {
            RVX_ERR(TP_MOD_NV, "[NV][FLOW]: backup record at 0x%X too long (%u)\n", offset, length);
            continue;
        }
        if (static_cast<uint64_t>(offset) + length > static_cast<uint64_t>(maLength)) {
            RVX_ERR(TP_MOD_NV, "[NV][FLOW]: backup record 0x%X outside MA\n", offset);
            continue;
        }
        uint32_t first = 0;
        memcpy(&first, data, std::min<uint32_t>(length, 4));
        RVX_LOG(TP_MOD_NV, "[NV][FLOW]: write offset=0x%X,length=%d,value=0x%02X!\n", offset, length, first);
        writeAt(maFd, data, length, offset);
    }
    // The records are on storage before their file goes.
    fsync(maFd);
    unlink(kBakFile);
    property_set("persist.sys.poweron.trace_log", "1");
    __android_log_print(ANDROID_LOG_INFO, "RIL_RVXD", "set persist.sys.poweron.trace_log to 1");
    std::this_thread::sleep_for(50ms);
    sync();
    return 0;
}

/// Swaps the active and standby copies in MA. The swapped file is complete under a new name before the
/// property is reset, and the rename follows: a kill at any point leaves either the old file with the
/// property still set (the swap is redone from the old file) or the new file (committed).
int dataExchange() {
    const std::string pending = std::string(kMaFile) + ".swap";
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(kSwapProperty, value, "0");
    if (value[0] != '1') {
        return 0;
    }
    std::string ma;
    if (common::readFile(kMaFile, ma) != 0) {
        return -1;
    }
    struct Pair {
        size_t a, b, len;
    };
    static constexpr Pair kPairs[] = {{0x800, 0xB64, 868}, {0x40C, 0x418, 12}, {0x8000, 0x1AC00, 76800}};
    for (const Pair& p : kPairs) {
        if (p.b + p.len > ma.size()) {
            RVX_ERR(TP_MOD_NV, "[NV][FLOW]: MA too short for the standby swap\n");
            return -1;
        }
        std::string first = ma.substr(p.a, p.len);
        ma.replace(p.a, p.len, ma, p.b, p.len);
        ma.replace(p.b, p.len, first);
    }
    if (common::replaceFile(pending, ma, 0660) != 0) {
        return -1;
    }
    property_set(kSwapProperty, "0");
    return rename(pending.c_str(), kMaFile) == 0 ? 0 : -1;
}

/// A swap that a kill interrupted: committed (property reset) means the new file is the one; otherwise
/// the half-made file goes and the swap runs again from the old one.
void settleInterruptedSwap() {
    const std::string pending = std::string(kMaFile) + ".swap";
    if (!exists(pending.c_str())) {
        return;
    }
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(kSwapProperty, value, "0");
    if (value[0] == '1') {
        unlink(pending.c_str());
    } else {
        rename(pending.c_str(), kMaFile);
    }
}

}  // namespace

uint32_t tp_nvram_da_length() {
    return gNv.L;
}

int tp_nvram_init() {
    if (gNv.initialised) {
        RVX_LOG(TP_MOD_NV, "[NV][FLOW]: NVRAM manager has been initializd.\n");
        return 0;
    }
    if (at_modem_get_nvram_cache_base_addr() != 0) {
        RVX_ERR(TP_MOD_NV, "[NV][FLOW]: at_modem_nvram_cache_base_addr ERROR!\n");
        return -1;
    }
    uint8_t status[4] = {};
    UniqueFd statusFd;
    if (exists(kStatusFile)) {
        statusFd = openRw(kStatusFile);
        if (statusFd) {
            readAt(statusFd.get(), status, sizeof(status), 0);
            status[1] = 0;
            status[2] = 0;
        }
    }
    if (exists(kFxtCheckFile)) {
        std::string raw;
        CheckRecord rec{};
        if (common::readFile(kFxtCheckFile, raw) == 0 && raw.size() >= sizeof(rec)) {
            memcpy(&rec, raw.data(), sizeof(rec));
            CheckRecord computed = rec;
            const bool ok = fxtChecksum(computed) == 0;
            if (!ok || computed.crc != rec.crc) {
                fxtRecoverRegion();
            }
        }
    }
    auto fail = [&]() {
        status[0] = 1;
        if (statusFd) {
            writeAt(statusFd.get(), status, sizeof(status), 0);
        }
        return -1;
    };
    if (!exists(kFxtFile)) {
        std::vector<uint8_t> blank(kFxtSize, 0xFF);
        if (common::replaceFile(kFxtFile, blank, 0660) != 0) {
            return fail();
        }
    }
    gNv.fxt = openRw(kFxtFile);
    gNv.da = openRw(kDaFile);
    if (!gNv.fxt || !gNv.da) {
        if (!gNv.da) {
            RVX_ERR(TP_MOD_NV, "[NV][FLOW]: DA File open error!\n");
        }
        return fail();
    }
    gNv.L = static_cast<uint32_t>(std::min<off_t>(fileLength(gNv.da.get()), kWindow));
    std::vector<uint8_t> daHead(gNv.L);
    if (!readAt(gNv.da.get(), daHead.data(), daHead.size(), 0)) {
        return fail();
    }
    settleInterruptedSwap();
    if (!exists(kMaFile) && common::replaceFile(kMaFile, daHead, 0660) != 0) {
        // A new MA is complete before it has its name: a kill leaves no short MA behind.
        return fail();
    }
    gNv.ma = openRw(kMaFile);
    if (!gNv.ma) {
        return fail();
    }
    bakRestore(gNv.ma.get());
    // The swap replaces the MA file by rename, so it runs with the file closed.
    gNv.ma.reset();
    if (dataExchange() != 0) {
        RVX_ERR(TP_MOD_NV, "[NV][FLOW]: htp_nvram_data_exchange fail!\n");
        return fail();
    }
    gNv.ma = openRw(kMaFile);
    if (!gNv.ma) {
        return fail();
    }
    if (exists(kBaFile)) {
        gNv.ba = openRw(kBaFile);
        if (gNv.ba) {
            writeAt(gNv.ba.get(), daHead.data(), daHead.size(), 0);
        }
    } else {
        gNv.ba.reset(::open(kBaFile, O_RDWR | O_CREAT | O_CLOEXEC, 0660));
    }
    if (!exists(kUserFile)) {
        UniqueFd(::open(kUserFile, O_RDWR | O_CREAT | O_CLOEXEC, 0660));
    }
    gNv.user = openRw(kUserFile);
    if (!gNv.ba || !gNv.user) {
        return fail();
    }
    gNv.maRam.assign(gNv.L, 0);
    const off_t maLength = fileLength(gNv.ma.get());
    if (maLength > 0) {
        readAt(gNv.ma.get(), gNv.maRam.data(), std::min<size_t>(gNv.L, static_cast<size_t>(maLength)), 0);
    }
    gNv.stopWriter = false;
    gNv.writer = std::thread(writerLoop);
    gNv.initialised = true;
    status[0] = 0;
    if (statusFd) {
        writeAt(statusFd.get(), status, sizeof(status), 0);
    }
    tp_nvram_sync_shm_data();
    return 0;
}

int tp_nvram_flush() {
    if (!gNv.initialised) {
        return 0;
    }
    std::unique_lock lock(gNv.queueMutex);
    gNv.drainedCv.wait(lock, [] { return gNv.queue.empty() && !gNv.writerBusy; });
    lock.unlock();
    return gNv.ma && fsync(gNv.ma.get()) == 0 ? 0 : -1;
}

int tp_nvram_delete() {
    if (!gNv.initialised) {
        return 0;
    }
    if (tp_nvram_backup_param_setting() == -1) {
        RVX_ERR(TP_MOD_NV, "[NV][FLOW]: Backup param setting error!\n");
        return -1;
    }
    tp_nvram_flush();
    {
        std::lock_guard lock(gNv.queueMutex);
        gNv.stopWriter = true;
    }
    gNv.queueCv.notify_all();
    if (gNv.writer.joinable()) {
        gNv.writer.join();
    }
    gNv.fxt.reset();
    gNv.ma.reset();
    gNv.da.reset();
    gNv.ba.reset();
    gNv.user.reset();
    gNv.maRam.clear();
    gNv.initialised = false;
    return 0;
}

int tp_nvram_read_data(void* buf, uint32_t len, uint32_t offset, int select) {
    Area area;
    if (buf == nullptr || !checkSelect(offset, len, select, true, area)) {
        return -1;
    }
    return readArea(area, buf, len, offset);
}

int tp_nvram_read_item(uint32_t offset, uint32_t* out, int select) {
    Area area;
    if (out == nullptr || !checkSelect(offset, 4, select, false, area)) {
        return -1;
    }
    return readArea(area, out, 4, offset);
}

int tp_nvram_read_cache(void* buf, uint32_t len, uint32_t offset, int select) {
    const uint8_t* cache = g_js_ram_modem_nvram_cache_base_addr;
    if (buf == nullptr || cache == nullptr) {
        return -1;
    }
    const uint64_t end = static_cast<uint64_t>(offset) + len;
    if (select == NVRAM_INTERNAL_SELECT) {
        const uint64_t limit = uint64_t{gNv.L} + NV_MA_BASE;
        if (offset >= limit || end > limit) {
            RVX_ERR(TP_MOD_NV, "[NV][FLOW]: offset is invalid!\n");
            return -1;
        }
        memcpy(buf, cache + offset, len);
        return 0;
    }
    if (select == NVRAM_USER_DATA_SELECT) {
        const uint32_t S = g_js_flash_nvram_data_size;
        if (offset >= S || len > S || end > S) {
            RVX_ERR(TP_MOD_NV, "[NV][FLOW]: Unknown as!\n");
            return -1;
        }
        memcpy(buf, cache + NV_DA_BASE + 2 * uint64_t{gNv.L} + offset, len);
        return 0;
    }
    RVX_ERR(TP_MOD_NV, select == NVRAM_EXTERNAL_SELECT ? "[NV][FLOW]: NVRAM_EXTERNAL_SELECT is not supported!\n"
                                                       : "[NV][FLOW]: Unknown as!\n");
    return -1;
}

int tp_nvram_write_byte(uint32_t offset, uint8_t value, int select) {
    Area area;
    if (!checkSelect(offset, 1, select, false, area)) {
        return -1;
    }
    return writeArea(area, &value, 1, offset);
}

int tp_nvram_write_item(uint32_t offset, uint32_t value, int select) {
    Area area;
    if (!checkSelect(offset, 4, select, false, area)) {
        return -1;
    }
    return writeArea(area, &value, 4, offset);
}

int tp_nvram_sync_shm_data() {
    if (!gNv.fxt || !gNv.da || !gNv.ma || !gNv.user || g_js_ram_modem_nvram_cache_base_addr == nullptr) {
        return -1;
    }
    uint8_t* cache = g_js_ram_modem_nvram_cache_base_addr;
    struct Copy {
        int fd;
        uint32_t cacheOffset, len;
    };
    const Copy copies[] = {
        {gNv.fxt.get(), 0, kFxtSize}, {gNv.da.get(), NV_DA_BASE, kWindow}, {gNv.ma.get(), NV_MA_BASE, kWindow}};
    for (const Copy& c : copies) {
        const ssize_t n = pread(c.fd, cache + c.cacheOffset, c.len, 0);
        if (n != static_cast<ssize_t>(c.len)) {
            RVX_LOG(TP_MOD_NV, "[NV][FLOW]: short read %zd of %u into the cache\n", n, c.len);
        }
    }
    return 0;
}

int tp_nvram_backup_param_setting() {
    if (!gNv.ma) {
        gNv.ma = openRw(kMaFile);
    }
    if (!gNv.ba) {
        gNv.ba = openRw(kBaFile);
    }
    if (!gNv.ma || !gNv.ba) {
        return -1;
    }
    std::vector<uint8_t> a(4096), b(4096);
    bool same = true;
    for (uint32_t off = 0; off + 4096 <= gNv.L; off += 4096) {
        if (!readAt(gNv.ma.get(), a.data(), 4096, off) || !readAt(gNv.ba.get(), b.data(), 4096, off) || a != b) {
            RVX_LOG(TP_MOD_NV, "[NV][FLOW]: MA != BA!\n");
            same = false;
            break;
        }
    }
    if (same) {
        return 0;
    }
    RVX_LOG(TP_MOD_NV, "[NV][FLOW]: Copy MA to BA.\n");
    std::vector<uint8_t> all(gNv.L);
    if (!readAt(gNv.ma.get(), all.data(), all.size(), 0)) {
        return -1;
    }
    std::lock_guard lock(gNv.baMutex);
    return writeAt(gNv.ba.get(), all.data(), all.size(), 0) && fsync(gNv.ba.get()) == 0 ? 0 : -1;
}

}  // namespace rvxd
