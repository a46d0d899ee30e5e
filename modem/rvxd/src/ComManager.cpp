// COMs and channels: registration, open and close of COMs with their reader and flush threads, channel
// allocation and release, the pty and bridge drivers, and the inter-task messages of the channel manager.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>

#include "Amux.h"
#include "ComTable.h"
#include "Log.h"
#include "Nvram.h"
#include "Telephony.h"
#include "WorkQueue.h"
#include "common/ThreadName.h"
#include "rvx/rvx_adapter.h"
#include "rvx/rvx_tel.h"

namespace rvxd {

namespace {

using namespace std::chrono_literals;

constexpr const char* kFixedNames[17] = {"UART",  "USB",   "USB1", "USB2",          "USB3",         "USB4",
                                         "USB5",  "USB6",  "USB7", "BRIDGE0",       "/dev/bridge2", "NCM",
                                         "DPRAM", "UART1", "SPI",  "/dev/TTYRVX01", "SDIO_COMM"};
constexpr const char* kFixedFamilies[] = {"UART", "USB", "NCM", "DPRAM", "BRIDGE", "bridge", "TTYRVX01", "SDIO_COMM"};
constexpr int kFirstDynamicSlot = 17;
constexpr uint32_t kUsbComId = 0x2;
constexpr int kPtyReadLen = 8092;
constexpr int kBridgeReadLen = 3100;
constexpr int kMuxReadLen = 3100;
constexpr int kPtyWaitMs = 250;

constexpr uint32_t MSG_COM_STATE = 10853;
constexpr uint32_t MSG_CLOSE_COM = 10854;
constexpr size_t kCeerTextField = 129;

std::array<Channel, kChannelCount> gChannels;
std::array<Com, kComSlots> gComs;
std::mutex gChannelAlloc;  // "GETCHNID"
std::mutex gComTable;      // names, descriptors and ids of the COM slots
std::mutex gMuxSlots;
std::array<bool, 3> gMuxTaken{};
std::atomic<bool> gReady{false};
std::atomic<bool> gModemOpen{false};

uint32_t fixedId(int slot) {
    return 1u << slot;
}

/// Id of a dynamic slot: one above the slot before it, starting one above the last fixed id.
uint32_t dynamicId(int slot) {
    return fixedId(16) + static_cast<uint32_t>(slot - 16);
}

int slotOf(uint32_t comId) {
    if (comId == 0) {
        return -1;
    }
    for (int i = 0; i < kComSlots; ++i) {
        if (gComs[static_cast<size_t>(i)].id == comId) {
            return i;
        }
    }
    return -1;
}

int defaultPhone() {
    tel_phone_cfg_st cfg{};
    const bool phone0 = tp_gen_get_phone_cfg_info(&cfg, 0) == 0;
    const bool phone1 = tp_gen_get_phone_cfg_info(&cfg, 1) == 0;
    return !phone0 && phone1 ? 1 : 0;
}

// ---- pty driver ----
int ptyOpen(const char* name, int* err) {
    return tp_man_comm_pty_open(name, err);
}
int ptyClose(int h) {
    return tp_man_comm_pty_close(h);
}
int ptyRead(int h, uint8_t* buf, int offset, int count, int) {
    const int n = tp_man_comm_pty_recv(h, buf + offset, static_cast<size_t>(std::min(count, 3000)), kPtyWaitMs);
    return n == TP_PTY_LINK_LOST ? -10 : n;
}
int ptyWrite(int h, const uint8_t* data, int offset, int len) {
    const int n = tp_man_comm_pty_send(h, data + offset, static_cast<size_t>(len));
    return n < 0 ? 0 : n;
}

// ---- bridge driver: a device node ----
int bridgeOpen(const char* name, int* err) {
    const int fd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    *err = fd < 0 ? -1 : 0;
    return fd;
}
int bridgeClose(int h) {
    return ::close(h);
}
int bridgeRead(int h, uint8_t* buf, int offset, int count, int) {
    const ssize_t n = ::read(h, buf + offset, static_cast<size_t>(count));
    if (n <= 0) {
        std::this_thread::sleep_for(20ms);  // a device that has nothing to say must not make us spin
        return 0;
    }
    return static_cast<int>(n);
}
int bridgeWrite(int h, const uint8_t* data, int offset, int len) {
    int done = 0;
    int idle = 0;
    while (done < len) {
        const ssize_t n = ::write(h, data + offset + done, static_cast<size_t>(len - done));
        if (n < 0) {
            return -1;
        }
        if (n == 0 && ++idle > 3) {
            return -1;
        }
        if (n > 0) {
            idle = 0;
        }
        done += static_cast<int>(n);
    }
    return done;
}

void postComState(uint32_t comId, uint32_t status, uint32_t mux) {
    const uint32_t msg[3] = {comId, status, mux};
    tp_comm_channel_post_msg(0, MSG_COM_STATE, msg, sizeof(msg));
}

// ---- mux slots ----
int takeMuxSlot() {
    std::lock_guard lock(gMuxSlots);
    for (int s = 1; s <= 2; ++s) {
        if (!gMuxTaken[static_cast<size_t>(s)]) {
            gMuxTaken[static_cast<size_t>(s)] = true;
            return s;
        }
    }
    return 0;
}
void freeMuxSlot(int s) {
    std::lock_guard lock(gMuxSlots);
    if (s == 1 || s == 2) {
        gMuxTaken[static_cast<size_t>(s)] = false;
    }
}

/// The COM that holds a mux slot, searched in every slot; -1 when none does (never slot 0 by default).
int comOfMuxSlot(int muxSlot) {
    for (int i = 0; i < kComSlots; ++i) {
        if (gComs[static_cast<size_t>(i)].mux && gComs[static_cast<size_t>(i)].muxSlot == muxSlot) {
            return i;
        }
    }
    return -1;
}

// Device callbacks that a multiplexer instance uses for the COM in its slot.
template <int MuxSlot>
struct MuxDevice {
    static Com* com() {
        const int slot = comOfMuxSlot(MuxSlot);
        return slot < 0 ? nullptr : &gComs[static_cast<size_t>(slot)];
    }
    static int open(const char* name) {
        Com* c = com();
        int err = 0;
        const int h = c != nullptr ? c->desc.open(name, &err) : -1;
        return c == nullptr || err != 0 ? -1 : h;
    }
    static int close(int h) {
        Com* c = com();
        return c != nullptr ? c->desc.close(h) : -1;
    }
    static int write(int h, const uint8_t* data, int len, int) {
        Com* c = com();
        return c != nullptr ? c->desc.write(h, data, 0, len) : -1;
    }
    static int read(int h, uint8_t* buf, int len, int timeout) {
        Com* c = com();
        const int n = c != nullptr ? c->desc.read(h, buf, 0, len, timeout) : -1;
        return n < 0 ? 0 : n;
    }
    static int config(int, int, int, int, int) { return 0; }
    static void state(int link, int state, int flag);
};

void muxStateChanged(int muxSlot, int link, int state) {
    RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: mux %d state %d link %d\n", muxSlot, state, link);
    const int slot = comOfMuxSlot(muxSlot);
    const char* which = muxSlot == 1 ? "" : "2";
    if (slot < 0) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Change state callback%s failed!-parameter error!\n", which);
        return;
    }
    if (state == 255) {
        gComs[static_cast<size_t>(slot)].multiLink = 0;
        for (Channel& ch : gChannels) {
            if (ch.comSlot == slot) {
                atiext_channel_close(ch.id);
            }
        }
        return;
    }
    if (state != 0 && state != 1) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Change state callback%s failed!-parameter error 2!\n", which);
        return;
    }
    for (Channel& ch : gChannels) {
        if (ch.comSlot == slot) {
            ch.stat = state == 0 ? CHANNEL_DATA : CHANNEL_COMMAND;
            return;
        }
    }
    RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Change state callback%s failed!-parameter error!\n", which);
}

template <int MuxSlot>
void MuxDevice<MuxSlot>::state(int link, int state, int) {
    muxStateChanged(MuxSlot, link, state);
}

/// Releases a slot: remaining threads, descriptor, multiplex data, buffer.
void releaseSlot(Com& com) {
    {
        std::lock_guard lock(com.sem);
        if (com.reader.joinable()) {
            if (com.reader.get_id() == std::this_thread::get_id()) {
                com.reader.detach();
            } else {
                com.reader.join();
            }
        }
        if (com.flusher.joinable()) {
            com.flusher.join();
        }
    }
    std::lock_guard lock(gComTable);
    com.id = 0;
    com.name.clear();
    com.desc = {};
    com.mux = 0;
    com.muxSlot = 0;
    com.multiLink = 0;
    com.closing = false;
    com.status = ATIEXT_COM_CLOSE;
    com.readerId = std::thread::id{};
}

// Reader thread: open the device (or the multiplexer on it), then run the reader loop.
void readerEntry(int slot, const std::string& name) {
    common::nameThisThread(name.c_str());
    Com& com = gComs[static_cast<size_t>(slot)];
    com.readerId = std::this_thread::get_id();
    bool opened = false;
    {
        std::lock_guard lock(com.sem);
        if (com.mux) {
            AmuxDevice dev;
            if (com.muxSlot == 1) {
                dev = {MuxDevice<1>::open,   MuxDevice<1>::close, MuxDevice<1>::write, MuxDevice<1>::read,
                       MuxDevice<1>::config, kMuxReadLen,         MuxDevice<1>::state};
            } else {
                dev = {MuxDevice<2>::open,   MuxDevice<2>::close, MuxDevice<2>::write, MuxDevice<2>::read,
                       MuxDevice<2>::config, kMuxReadLen,         MuxDevice<2>::state};
            }
            Amux& amux = amux_instance(com.muxSlot);
            amux.registerDevice(dev);
            opened = amux.initex(com.name.c_str()) == 0;
            com.handle = opened ? 0 : -1;
        } else {
            int err = 0;
            const int h = com.desc.open(com.name.c_str(), &err);
            opened = err == 0;
            com.handle = opened ? h : -1;
            if (!opened) {
                RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Init and open com failure!-com open failure\n");
            }
        }
        if (opened) {
            com.status = ATIEXT_COM_OPEN;
            postComState(com.id, 1, static_cast<uint32_t>(com.mux.load()));
        }
    }
    if (!opened) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Init and open com failed\n");
        com.readerRunning = false;
        com.flush.post();
        return;
    }
    if (com.name.find("socket") != std::string::npos) {
        tp_socket_first_use(slot);
    }
    atiext_reader_loop(slot);
    com.readerRunning = false;
    com.flush.post();
}

void flusherEntry(int slot, const std::string& name) {
    common::nameThisThread(name.c_str());
    Com& com = gComs[static_cast<size_t>(slot)];
    for (;;) {
        com.flush.wait();
        if (com.status == ATIEXT_COM_LOST) {
            atiext_release_first_channel_of_com(slot);
            com.status = ATIEXT_COM_OPEN;
            continue;
        }
        if (com.closing || (!com.readerRunning && com.status != ATIEXT_COM_OPEN)) {
            RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: COM is going to close\n");
            break;
        }
        atiext_flush_com(slot);
    }
    com.flusherRunning = false;
}

/// Steps 5 and 6 of opening: start the reader and flush threads of a registered COM.
int startCom(int slot) {
    Com& com = gComs[static_cast<size_t>(slot)];
    com.status = ATIEXT_COM_OPENING;
    com.closing = false;
    com.readerRunning = true;
    com.flusherRunning = true;
    // Decided before the threads start: a short-lived COM may be gone (and its name cleared) by the wait.
    const bool tty = com.name.find("TTY") != std::string::npos || com.name.find("tty") != std::string::npos;
    const std::string readerName = com.name + (com.mux ? "-AMUX" : "");
    {
        // The reader takes the semaphore first thing, so it runs only once both handles are stored.
        std::lock_guard lock(com.sem);
        com.reader = std::thread(readerEntry, slot, readerName);
        com.flusher = std::thread(flusherEntry, slot, readerName + "-FLUSH");
    }
    // A pty COM is ready once its handle is set; wait a little for it, as clients open right away.
    if (tty) {
        for (int i = 0; i < 10 && com.handle < 0 && com.readerRunning; ++i) {
            std::this_thread::sleep_for(5ms);
        }
    }
    return 0;
}

void closeAndReleaseCom(int slot) {
    Com& com = gComs[static_cast<size_t>(slot)];
    {
        std::lock_guard lock(com.sem);
        com.closing = true;
        if (com.mux) {
            if (amux_instance(com.muxSlot).exit() != 0) {
                RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: acm close and release amux com failure\n");
            }
            freeMuxSlot(com.muxSlot);
        }
    }
    // Wake the flush thread until both threads have ended; the reader sees the closing flag.
    while (com.readerRunning || com.flusherRunning) {
        com.flush.postIfIdle();
        std::this_thread::sleep_for(20ms);
    }
    {
        std::lock_guard lock(com.sem);
        if (!com.mux && com.handle >= 0 && com.desc.close(com.handle) != 0) {
            RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Close and release com failure!-com open failure\n");
        }
        com.handle = -1;
        com.status = ATIEXT_COM_CLOSE;
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][GVAL]: acm_com_info_st[%d].com_status = ATIEXT_COM_CLOSE\n", slot);
        postComState(com.id, 0, static_cast<uint32_t>(com.mux.load()));
    }
    releaseSlot(com);
}

void interTaskHandler(uint32_t msgId, const void* data, uint32_t len);

void handleAtiextMsg(AtiextMsg& msg) {
    switch (msg.id) {
        case MSG_ATIEXT_SEND_URC:
            tp_atiext_send_urc(msg.text.c_str(), msg.phone);
            break;
        case MSG_ATIEXT_COMM_CONFIG:
            std::this_thread::sleep_for(1000ms);
            amux_instance(1).commConfig(msg.baud, msg.bits, msg.parity, msg.stop);
            break;
        case MSG_ATIEXT_BACKUP_PLUS_DISTRIBUTE:
        case MSG_ATIEXT_CHANNEL_CALLBACK:
            // The data path holds no '+' back and no channel registers a callback, so there is nothing to do.
            RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: message %u for channel %d: nothing to do\n", msg.id, msg.channel);
            break;
        default:
            RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: unknown message %u\n", msg.id);
            break;
    }
}

WorkQueue<AtiextMsg> gMessages("ATIEXT", 50, handleAtiextMsg);

}  // namespace

bool tp_atiext_post_msg(AtiextMsg msg) {
    return gReady && gMessages.post(std::move(msg));
}

Channel* atiext_channel(uint8_t channelId) {
    return channelId >= 1 && channelId <= kChannelCount ? &gChannels[channelId - 1u] : nullptr;
}

Com& atiext_com(int slot) {
    return gComs[static_cast<size_t>(slot)];
}

bool tp_atiext_ready() {
    return gReady;
}

int tp_atiext_init() {
    if (gReady) {
        return 0;
    }
    atiext_aep_registry_reset();
    const int phone = defaultPhone();
    for (int i = 0; i < kChannelCount; ++i) {
        Channel& ch = gChannels[static_cast<size_t>(i)];
        ch.id = static_cast<uint8_t>(i + 1);
        ch.comSlot = kNoComSlot;
        ch.link = 0;
        ch.phone = phone;
    }
    gMessages.start();
    if (tp_comm_channel_create("PUB_ITC", interTaskHandler, 0) != 0) {
        return -1;
    }
    for (uint32_t id : {10952u, 10953u, MSG_CLOSE_COM, 10954u}) {
        tp_comm_channel_reg_msg("PUB_ITC", id);
    }
    gReady = true;
    return 0;
}

uint32_t tp_atiext_register_com(const atiext_com_desc_st* desc) {
    if (!gReady) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: atiext not inited\n");
        return 0;
    }
    if (desc == nullptr || !desc->open || !desc->close || !desc->read || !desc->write) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Register a COM unsuccessful!--input parameter not vaild.\n");
        return 0;
    }
    const std::string name(desc->name, strnlen(desc->name, 30));
    std::lock_guard lock(gComTable);
    bool fixedFamily = false;
    for (const char* family : kFixedFamilies) {
        fixedFamily = fixedFamily || name.find(family) != std::string::npos;
    }
    int slot = -1;
    if (fixedFamily) {
        for (int i = 0; i < kFirstDynamicSlot; ++i) {
            if (name == kFixedNames[i]) {
                slot = i;
            }
        }
        if (slot < 0) {
            RVX_LOG(TP_MOD_ATIEXT,
                    "[ATIEXT][FLOW]: Register a COM unsuccessful!--exceed the maxmum number of NVRAM "
                    "COM supported.\n");
            return 0;
        }
        if (gComs[static_cast<size_t>(slot)].id != 0 && gComs[static_cast<size_t>(slot)].name == name) {
            return gComs[static_cast<size_t>(slot)].id;
        }
    } else {
        // Search every dynamic slot for the name first; only then take the first free one.
        for (int i = kFirstDynamicSlot; i < kComSlots; ++i) {
            if (gComs[static_cast<size_t>(i)].id != 0 && gComs[static_cast<size_t>(i)].name == name) {
                return gComs[static_cast<size_t>(i)].id;
            }
        }
        for (int i = kFirstDynamicSlot; i < kComSlots && slot < 0; ++i) {
            if (gComs[static_cast<size_t>(i)].id == 0) {
                slot = i;
            }
        }
        if (slot < 0) {
            RVX_LOG(TP_MOD_ATIEXT,
                    "[ATIEXT][FLOW]: Register a COM unsuccessful!--exceed the maxmum number of "
                    "register COM supported.\n");
            return 0;
        }
    }
    Com& com = gComs[static_cast<size_t>(slot)];
    com.desc = *desc;
    com.name = name;
    com.id = slot < kFirstDynamicSlot ? fixedId(slot) : dynamicId(slot);
    return com.id;
}

int tp_atiext_unregister_com(uint32_t comId) {
    const int slot = slotOf(comId);
    if (slot < 0) {
        return -1;
    }
    Com& com = gComs[static_cast<size_t>(slot)];
    if (com.status != ATIEXT_COM_CLOSE || com.readerRunning) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Unregister a COM unsuccessful!--this com is not closed.\n");
        return -1;
    }
    releaseSlot(com);
    return 0;
}

int acm_register_nvram_configed_com(const char* name, atiext_com_desc_st* desc) {
    *desc = {};
    snprintf(desc->name, sizeof(desc->name), "%s", name);
    if (strstr(name, "BRIDGE") != nullptr || strstr(name, "bridge") != nullptr) {
        desc->open = bridgeOpen;
        desc->close = bridgeClose;
        desc->read = bridgeRead;
        desc->write = bridgeWrite;
        desc->read_len = kBridgeReadLen;
        return 0;
    }
    if (strstr(name, "TTYRVX") != nullptr) {
        desc->open = ptyOpen;
        desc->close = ptyClose;
        desc->read = ptyRead;
        desc->write = ptyWrite;
        desc->read_len = kPtyReadLen;
        return 0;
    }
    return -1;
}

int tp_atiext_open_com(uint32_t comId, int mux) {
    if (!gReady) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: atiext not inited\n");
        return -1;
    }
    if (comId == kUsbComId) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: USB driver support multi endpoint.\n");
        return -1;
    }
    for (int i = 0; i < kFirstDynamicSlot; ++i) {
        if (comId == fixedId(i) && gComs[static_cast<size_t>(i)].id == 0) {
            atiext_com_desc_st desc{};
            if (acm_register_nvram_configed_com(kFixedNames[i], &desc) == 0) {
                tp_atiext_register_com(&desc);
            }
        }
    }
    const int slot = slotOf(comId);
    if (slot < 0) {
        return -1;
    }
    Com& com = gComs[static_cast<size_t>(slot)];
    std::unique_lock lock(com.sem);
    if (com.status != ATIEXT_COM_CLOSE || com.readerRunning) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: The com has been opened.\n");
        return 1;
    }
    if (mux) {
        const int muxSlot = takeMuxSlot();
        if (muxSlot == 0) {
            RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Open com failure!--not allow to set mux\n");
            return 2;
        }
        com.mux = 1;
        com.muxSlot = static_cast<uint8_t>(muxSlot);
    }
    for (int phone = 0; phone < 2; ++phone) {
        tpm_tel_ati_cb_reg(phone, atiext_acm_downlink_cb);
    }
    lock.unlock();
    return startCom(slot);
}

int tp_atiext_close_com(uint32_t comId) {
    const int slot = slotOf(comId);
    if (slot < 0) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Close com failure--the com doesn't esxit\n");
        return -1;
    }
    if (comId == kUsbComId) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: USB driver support multi endpoint.\n");
        return -1;
    }
    Com& com = gComs[static_cast<size_t>(slot)];
    if (com.readerId == std::this_thread::get_id()) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Close com failure--can not close the com in itself thread\n");
        return -1;
    }
    if (com.status == ATIEXT_COM_CLOSE && !com.readerRunning && !com.flusherRunning) {
        return 0;
    }
    for (Channel& ch : gChannels) {
        if (ch.comSlot == slot) {
            atiext_channel_close(ch.id);
        }
    }
    closeAndReleaseCom(slot);
    RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: The com close successfully.\n");
    return 0;
}

int tp_atiext_acm_open_modem() {
    if (gModemOpen.exchange(true)) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Modem has been opened.\n");
        return 0;
    }
    for (int phone = 0; phone < 2; ++phone) {
        tpm_tel_ati_cb_reg(phone, atiext_acm_downlink_cb);
    }
    dt_extend_at_cmd_init();
    uint32_t muxMask = 0;
    if (tp_nvram_read_item(NV_MUX_COM_MASK, &muxMask, NVRAM_INTERNAL_SELECT) == 0) {
        for (int i = 0; i < kFirstDynamicSlot; ++i) {
            if ((muxMask & fixedId(i)) == 0 || gComs[static_cast<size_t>(i)].status != ATIEXT_COM_CLOSE) {
                continue;
            }
            const int muxSlot = takeMuxSlot();
            if (muxSlot == 0) {
                break;
            }
            if (fixedId(i) != kUsbComId) {
                gComs[static_cast<size_t>(i)].mux = 1;
                gComs[static_cast<size_t>(i)].muxSlot = static_cast<uint8_t>(muxSlot);
            }
        }
    }
    uint32_t transferMask = 0;
    if (tp_nvram_read_item(NV_TRANSFER_COM_MASK, &transferMask, NVRAM_INTERNAL_SELECT) != 0) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Get transfer com from nvram failure\n");
        return -1;
    }
    for (int i = 0; i < kFirstDynamicSlot; ++i) {
        if ((transferMask & fixedId(i)) == 0 || fixedId(i) == kUsbComId ||
            gComs[static_cast<size_t>(i)].status != ATIEXT_COM_CLOSE) {
            continue;
        }
        atiext_com_desc_st desc{};
        if (acm_register_nvram_configed_com(kFixedNames[i], &desc) == 0 && tp_atiext_register_com(&desc) != 0) {
            startCom(i);
        }
    }
    RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Modem is opened.\n");
    return 0;
}

int tp_atiext_get_com_index_by_com_id(uint32_t comId, int* slot) {
    const int s = slotOf(comId);
    if (s < 0 || slot == nullptr) {
        return -1;
    }
    *slot = s;
    return 0;
}

int acm_get_channel_id(int comSlot, uint8_t link, uint8_t* channelId) {
    std::lock_guard lock(gChannelAlloc);
    for (Channel& ch : gChannels) {
        if (ch.comSlot == comSlot && ch.link == link) {
            *channelId = ch.id;
            return 0;
        }
    }
    for (Channel& ch : gChannels) {
        if (ch.link != 0 || ch.comSlot != kNoComSlot) {
            continue;
        }
        ch.comSlot = static_cast<uint8_t>(comSlot);
        ch.link = link;
        // Unsolicited results go to every channel, or only to the COM (and link) that NV names.
        uint32_t urcCom = 0;
        uint32_t urcLink = 0;
        if (tp_nvram_read_item(NV_URC_COM_ID, &urcCom, NVRAM_INTERNAL_SELECT) != 0) {
            urcCom = 0;
        }
        tp_nvram_read_item(NV_URC_LINK, &urcLink, NVRAM_INTERNAL_SELECT);
        if (urcCom == 0) {
            ch.urc = 1;
        } else {
            ch.urc = gComs[static_cast<size_t>(comSlot)].id == urcCom && (link == 0 || link == urcLink) ? 1 : 0;
        }
        *channelId = ch.id;
        return 0;
    }
    RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: Get channel id failure!-not found idle channel!\n");
    return -1;
}

int atiext_channel_close(uint8_t channelId) {
    Channel* ch = atiext_channel(channelId);
    if (ch == nullptr) {
        return -1;
    }
    tp_atiext_free_all_node_in_queue(channelId, QUEUE_UPLINK | QUEUE_MODEM | QUEUE_LOCAL);
    if (tpm_tel_ati_chl_close(ch->phone, channelId) < 0) {
        RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: close modem channel %d failed\n", channelId);
    }
    std::lock_guard lock(gChannelAlloc);
    ch->stat = CHANNEL_COMMAND;
    ch->link = 0;
    ch->comSlot = kNoComSlot;
    ch->urc = 0;
    ch->phone = defaultPhone();
    {
        std::lock_guard qlock(ch->mutex);
        ch->lastCeer.clear();
    }
    RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][GVAL]: g_atiext_channel[%d].channel_stat=%d\n", channelId - 1, 0);
    return 0;
}

void atiext_release_first_channel_of_com(int slot) {
    for (Channel& ch : gChannels) {
        if (ch.comSlot == slot) {
            atiext_channel_close(ch.id);
            return;
        }
    }
}

void dt_amux_set_current_channel_id(uint8_t channelId) {
    Channel* ch = atiext_channel(channelId);
    if (ch != nullptr && ch->comSlot != kNoComSlot) {
        gComs[ch->comSlot].currentChannel = channelId;
    }
}

int dt_amux_get_current_channel_id(uint8_t* channelId) {
    for (Com& com : gComs) {
        if (com.id != 0 && com.readerId == std::this_thread::get_id()) {
            *channelId = com.currentChannel;
            return 0;
        }
    }
    return -1;
}

int tp_atiext_get_current_phone_id(uint8_t channelId, int* phone) {
    Channel* ch = atiext_channel(channelId);
    if (ch == nullptr || phone == nullptr) {
        return -1;
    }
    *phone = ch->phone;
    return 0;
}

int tp_atiext_set_phone_id(uint8_t channelId, int phone) {
    Channel* ch = atiext_channel(channelId);
    if (ch == nullptr) {
        return -1;
    }
    ch->phone = phone;
    return 0;
}

int tp_atiext_get_urc_flag(uint8_t channelId, int* flag) {
    Channel* ch = atiext_channel(channelId);
    if (ch == nullptr) {
        return -1;
    }
    *flag = ch->urc;
    return 0;
}

int tp_atiext_set_urc_flag(uint8_t channelId, int flag) {
    Channel* ch = atiext_channel(channelId);
    if (ch == nullptr) {
        return -1;
    }
    ch->urc = flag;
    return 0;
}

uint8_t tp_atiext_get_channel_stat(uint8_t channelId) {
    Channel* ch = atiext_channel(channelId);
    return ch == nullptr ? static_cast<uint8_t>(CHANNEL_COMMAND) : ch->stat.load();
}

std::string tp_atiext_channel_com_name(uint8_t channelId) {
    Channel* ch = atiext_channel(channelId);
    if (ch == nullptr || ch->comSlot == kNoComSlot) {
        return {};
    }
    std::lock_guard lock(gComTable);
    return gComs[ch->comSlot].name;
}

void atiext_wake_flush_of_channel(uint8_t channelId) {
    Channel* ch = atiext_channel(channelId);
    if (ch != nullptr && ch->comSlot != kNoComSlot) {
        gComs[ch->comSlot].flush.postIfIdle();
    }
}

namespace {

void interTaskHandler(uint32_t msgId, const void* data, uint32_t len) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (msgId) {
        case 10952: {
            if (bytes == nullptr || len < sizeof(atiext_hls_state_st)) {
                RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: TPM_TPH_TELEPHONY_STATE_IND input data_ptr is null\n");
                return;
            }
            atiext_hls_state_st state;
            memcpy(&state, bytes, sizeof(state));
            if (state.state == 2) {
                tpm_tel_ati_cb_reg(static_cast<int>(state.phone), atiext_acm_downlink_cb);
            }
            tp_atiext_config_hls(&state);
            break;
        }
        case 10953: {
            if (bytes == nullptr || len <= 8) {
                return;
            }
            uint32_t phone;
            memcpy(&phone, bytes, 4);
            const std::string text(reinterpret_cast<const char*>(bytes + 8),
                                   strnlen(reinterpret_cast<const char*>(bytes + 8), len - 8));
            if (tp_atiext_send_urc(text.c_str(), static_cast<int>(phone)) != 0) {
                RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: TPM_TPH_TELEPHONY_STATE_IND send urc error\n");
                uint16_t l = static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF));
                atiext_handle_aep_unsolited_com(static_cast<int>(phone), text.c_str(), &l, 255);
            }
            break;
        }
        case MSG_CLOSE_COM: {
            if (bytes == nullptr || len < 4) {
                return;
            }
            uint32_t comId;
            memcpy(&comId, bytes, 4);
            tp_atiext_close_com(comId);
            break;
        }
        case 10954: {
            // word (must be 0), channel id at byte 8, text from byte 9 in a 129-byte field, length at 138.
            if (bytes == nullptr || len < 140) {
                RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: TPM_TEL_COMMN_CEER_INFO_IND channel id error!\n");
                return;
            }
            uint32_t word;
            uint16_t textLen;
            memcpy(&word, bytes, 4);
            memcpy(&textLen, bytes + 138, 2);
            Channel* ch = atiext_channel(bytes[8]);
            if (word != 0 || ch == nullptr || textLen == 0) {
                RVX_LOG(TP_MOD_ATIEXT, "[ATIEXT][FLOW]: TPM_TEL_COMMN_CEER_INFO_IND channel id error!\n");
                return;
            }
            const size_t n = std::min<size_t>(textLen, kCeerTextField);  // never past its field
            std::lock_guard lock(ch->mutex);
            ch->lastCeer.assign(reinterpret_cast<const char*>(bytes + 9),
                                strnlen(reinterpret_cast<const char*>(bytes + 9), n));
            break;
        }
        default:
            break;
    }
}

}  // namespace

}  // namespace rvxd
