// The AT multiplexer. One module, two instances (mux slots 1 and 2). In pass-through mode device bytes
// are DLC 0 data and writes go to the device unchanged; in multiplexer mode the 27.010 frames are built
// and taken apart and the far end is answered as the responding station.
#include "Amux.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "Log.h"
#include "common/ThreadName.h"
#include "rvx/rvx_adapter.h"

namespace rvxd {

namespace {

using namespace std::chrono_literals;

// The 27.010 FCS table (reflected x^8 + x^2 + x + 1).
constexpr std::array<uint8_t, 256> makeFcsTable() {
    // Each entry is one byte value pushed through eight shift steps, with 0xE0 folded in whenever
    // a 1 bit falls out. Entry 1, for example, goes 0xE0, 0x70, 0x38, 0x1C, 0x0E, 0x07, 0xE3, 0x91
    // and is stored as 0x91.
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? (c >> 1) ^ 0xE0 : c >> 1;
        }
        t[i] = static_cast<uint8_t>(c);
    }
    return t;
}
constexpr auto kFcsTable = makeFcsTable();

constexpr uint8_t kFlagBasic = 0xF9;
constexpr uint8_t kFlagAdvanced = 0x7E;
constexpr uint8_t kEscape = 0x7D;
// These values have the poll/final bit (0x10) clear, so received control octets are masked with
// ~PF before comparison: a polled SABM arrives as 0x3F.
constexpr uint8_t SABM = 0x2F, UA = 0x63, DM = 0x0F, DISC = 0x43, UIH = 0xEF, PF = 0x10;
// Message types with the command bit (0x02) clear. As a command CLD goes out as 0xC3, as a
// response as 0xC1.
constexpr uint8_t CTRL_PN = 0x81, CTRL_PSC = 0x41, CTRL_CLD = 0xC1, CTRL_TEST = 0x21, CTRL_MSC = 0xE1, CTRL_SNC = 0xD1,
                  CTRL_NSC = 0x11;
// Serves twice: it is the frame size announced in the PN response and the limit at which a frame
// being assembled is given up.
constexpr size_t kN1 = 6142;
constexpr size_t kPiece = 3071;
// Limit for each DLC's queue. At the limit queueControl drops its oldest entry, while Amux::write
// refuses the new one.
constexpr size_t kFifoSlots = 500;
constexpr size_t kRxMerge = 127;
constexpr size_t kRxMaxNodes = 400;
constexpr int kN2 = 4;
constexpr auto kT2 = 750ms;

enum DlcState : uint8_t { DLC_INITIAL = 0, DLC_READY = 1, DLC_ESTABLISHING = 3, DLC_CONNECTED = 4, DLC_RELEASING = 5 };

// One entry of the receive list. Data and open/close notices share the list, so a reader gets them
// in the order they happened. In a notice, data is empty and state holds the event code.
struct RxNode {
    bool notice = false;
    uint8_t dlc = 0;
    std::vector<uint8_t> data;
    uint16_t state = 0;
};

struct Dlc {
    // Gates incoming data and linkControl, and is kept apart from state. DLC 0 is marked open by
    // initex and stays so through resetDlc.
    bool open = false;
    uint8_t state = DLC_INITIAL;
    uint8_t priority = 7;
    uint8_t convergence = 0;
    uint8_t v24 = 0;
    uint8_t linkType = AMUX_LINK_COMMAND;
    std::deque<std::vector<uint8_t>> fifo;  // frames or payload, ready for the device
};

}  // namespace

// The result is the complement of the running value. For the header 03 3F 01 the running value
// goes 0xBD, 0x03, 0xE3, which gives the FCS 0x1C.
uint8_t amux_fcs(std::span<const uint8_t> data) {
    uint8_t fcs = 0xFF;
    for (const uint8_t b : data) {
        fcs = kFcsTable[fcs ^ b];
    }
    return static_cast<uint8_t>(0xFF - fcs);
}

bool amux_fcs_ok(std::span<const uint8_t> covered, uint8_t fcs) {
    uint8_t f = 0xFF;
    for (const uint8_t b : covered) {
        f = kFcsTable[f ^ b];
    }
    // The sender's FCS is the complement of f, so in an intact frame f ^ fcs is 0xFF and its table
    // entry is 0xCF. With f = 0xE3 and FCS 0x1C: 0xE3 ^ 0x1C = 0xFF.
    return kFcsTable[f ^ fcs] == 0xCF;
}

// Both options compute the FCS over the header alone, as 27.010 has it for UIH frames. The
// information field is therefore not covered, and decodeFrame has to check the same range.
std::vector<uint8_t> amux_build_frame(bool advanced, uint8_t address, uint8_t control, std::span<const uint8_t> info) {
    std::vector<uint8_t> frame;
    if (!advanced) {
        std::vector<uint8_t> header{address, control};
        // The low bit of the first length octet says whether it is the last one. Length 5 becomes
        // 0x0B. Length 300 becomes 0x58 0x02, read back as 44 + (2 << 7) = 300.
        if (info.size() < 128) {
            header.push_back(static_cast<uint8_t>(info.size() * 2 + 1));
        } else {
            header.push_back(static_cast<uint8_t>((info.size() * 2) & 0xFE));
            header.push_back(static_cast<uint8_t>(info.size() >> 7));
        }
        frame.push_back(kFlagBasic);
        frame.insert(frame.end(), header.begin(), header.end());
        frame.insert(frame.end(), info.begin(), info.end());
        frame.push_back(amux_fcs(header));
        frame.push_back(kFlagBasic);
        return frame;
    }
    const uint8_t covered[2] = {address, control};
    // Makes sure no flag or escape value appears between the two flags: 0x7E goes out as 7D 5E.
    // The FCS takes this path too, since it can have either value; the flags themselves bypass it.
    auto put = [&](uint8_t b) {
        if (b == kEscape || b == kFlagAdvanced) {
            frame.push_back(kEscape);
            frame.push_back(static_cast<uint8_t>(b ^ 0x20));
        } else {
            frame.push_back(b);
        }
    };
    frame.push_back(kFlagAdvanced);
    put(address);
    put(control);
    for (const uint8_t b : info) {
        put(b);
    }
    put(amux_fcs(covered));
    frame.push_back(kFlagAdvanced);
    return frame;
}

// State shared by the receive thread, the sending thread and the callers of Amux. The helpers that
// touch DLCs, queues or the receive list expect the mutex to be held; deviceBytes and the two
// loops take it themselves.
struct Amux::Impl {
    int instance;
    const char* tag;
    int module;
    const char* recvTaskName;
    const char* pollTaskName;
    std::mutex mutex;  // instance state, FIFOs and receive list
    std::condition_variable rxCv;
    std::condition_variable txCv;
    AmuxDevice device;
    bool started = false;
    bool stop = false;
    // Decides what happens to bytes in both directions. Set by enterMultiplexerMode, cleared by
    // initex and leaveMuxMode.
    bool muxMode = false;
    bool advanced = true;
    // Number of open DLCs, not counting DLC 0.
    uint8_t openCount = 0;
    // Negative means no device is open. Zero is a valid handle, used when the device has no open
    // callback.
    int handle = -1;
    std::string name;
    std::array<Dlc, AMUX_MAX_DLC> dlcs;
    std::deque<RxNode> rx;
    // The frame collected so far, without flags and already unescaped. It is kept between calls
    // because a frame may be spread over several device reads.
    std::vector<uint8_t> assembling;
    bool inFrame = false;
    bool escaped = false;
    bool awake = true;  ///< basic option: a far end's wake-up is answered while awake
    int flagRun = 0;    ///< basic option: flags in a row
    std::thread recvTask;
    std::thread pollTask;
    std::mutex writeMutex;
    // The control command of this end that awaits its response (type without C/R), and whether it came.
    uint8_t awaited = 0;
    bool answered = false;
    std::condition_variable controlCv;

    /// Queues a control command on DLC 0 and waits up to 750 ms for its response, sending it again on
    /// time-out, N2 times at most. Called with the instance lock held (released while waiting).
    bool sendAndAwait(std::unique_lock<std::mutex>& lock, uint8_t type, std::vector<uint8_t> info) {
        for (int attempt = 0; attempt < kN2; ++attempt) {
            // Both fields are set before the command is queued and under the same lock, so a
            // response cannot slip in ahead of them. The response is handled by the thread that
            // feeds in device bytes, so that thread must not be the one waiting here.
            awaited = type;
            answered = false;
            queueControl(3, UIH, info);
            // A stop ends the wait as well. With answered still false, the remaining attempts then
            // pass without waiting and the call returns false.
            if (controlCv.wait_for(lock, kT2, [this] { return answered || stop; }) && answered) {
                awaited = 0;
                return true;
            }
        }
        tp_os_str_printf(module, TP_LOG_ERROR, "[%s][ERROR]: no response to control 0x%02x\n", tag, type);
        // Clearing this makes controlMessage ignore a late response when it looks for a waiter.
        awaited = 0;
        return false;
    }

    void resetDlc(uint8_t d) {
        Dlc& dlc = dlcs[d];
        // DLCs other than 0 go back to READY, so the far end can reopen them with a SABM without
        // negotiating parameters again.
        dlc.state = d == 0 ? DLC_INITIAL : DLC_READY;
        if (d != 0) {
            dlc.open = false;
        }
        // Default priority by groups of eight: DLCs 0 to 7 get 7, DLCs 8 to 15 get 15.
        dlc.priority = static_cast<uint8_t>((d & 0xF8) | 7);
        // Whatever was queued is lost. Answers travel in the queue of DLC 0, so when DLC 0 itself
        // is reset the answer has to be queued afterwards.
        dlc.fifo.clear();
    }

    void notify(uint8_t dlc, int state) {
        // These events go through the receive list, to be picked up by Amux::read in order with
        // the data. Other states go straight to the device callback.
        if (state == AMUX_DLC_CLOSED || state == AMUX_DLC_OPENED || state == 254) {
            rx.push_back(RxNode{true, dlc, {}, static_cast<uint16_t>(state)});
            rxCv.notify_one();
            return;
        }
        if (device.state != nullptr) {
            // The callback runs with the instance mutex held, so it must not call back into this
            // Amux: the mutex is not recursive. States above 3 are reported for DLC 0 whatever the
            // DLC.
            device.state(state > 3 ? 0 : dlc, state, 0);
        }
    }

    void pushData(uint8_t dlc, const uint8_t* data, size_t len) {
        // Small chunks are joined to the last node if it holds data of the same DLC and the sum is
        // at most 127 bytes: 100 + 20 merges, 100 + 40 starts a new node. A notice in between
        // prevents merging, so data does not move across an open or close.
        if (!rx.empty() && !rx.back().notice && rx.back().dlc == dlc && rx.back().data.size() + len <= kRxMerge) {
            rx.back().data.insert(rx.back().data.end(), data, data + len);
            // No wake-up is needed, because the list was already non-empty and readers test for
            // that.
            return;
        }
        rx.push_back(RxNode{false, dlc, std::vector<uint8_t>(data, data + len), 0});
        // The reader has fallen behind: the oldest node is given up so that the newest bytes are
        // kept.
        if (rx.size() > kRxMaxNodes) {
            tp_os_str_printf(module, TP_LOG_FLOW, "discard data %zu from rx list", rx.front().data.size());
            rx.pop_front();
        }
        rxCv.notify_one();
    }

    /// Queues a finished frame on DLC 0 (control answers overtake data).
    void queueControl(uint8_t address, uint8_t control, std::vector<uint8_t> info) {
        auto& fifo = dlcs[0].fifo;
        if (fifo.size() >= kFifoSlots) {
            tp_os_str_printf(module, TP_LOG_FLOW, "fifo of dlc=%d full", 0);
            fifo.pop_front();
        }
        // The frame is built now, not when it is sent, so it keeps its framing even if the mode
        // ends before the sending thread gets to it.
        fifo.push_back(amux_build_frame(advanced, address, control, info));
        txCv.notify_one();
    }

    void answerFrame(uint8_t dlc, uint8_t control) {
        // The +3 sets the address extension bit and the C/R bit, which marks a response when it
        // comes from the responding station. UA for DLC 2 has address 0x0B and control 0x73.
        queueControl(static_cast<uint8_t>(dlc * 4 + 3), static_cast<uint8_t>(control | PF), {});
    }

    // Closes the open DLCs with a notice for each and returns to pass-through. The queue of DLC 0
    // is left alone, so an answer queued just before still goes out.
    void leaveMuxMode() {
        for (uint8_t d = 1; d < AMUX_MAX_DLC; ++d) {
            if (dlcs[d].open) {
                notify(d, AMUX_DLC_CLOSED);
                resetDlc(d);
            }
        }
        openCount = 0;
        muxMode = false;
        notify(0, AMUX_DLC_CLOSED);
        notify(0, 255);
    }

    // Handles one control message: type octet, length octet, then the value. Responses settle a
    // command sent from this end; commands are answered through queueControl.
    void controlMessage(const uint8_t* info, size_t len) {
        if (len < 2) {
            return;
        }
        const uint8_t type = info[0];
        const bool command = (type & 0x02) != 0;
        const uint8_t base = static_cast<uint8_t>(type & ~0x02);
        // The length sits above the extension bit, so 0x11 means 8 value octets.
        const size_t valueLen = info[1] >> 1;
        const uint8_t* value = info + 2;
        // Together with the minimum length tested in the cases below, this keeps the reads of
        // value inside the received frame.
        if (2 + valueLen > len) {
            return;
        }
        if (!command) {
            if (base == CTRL_PN && valueLen >= 8 && (value[0] & 0x3F) < AMUX_MAX_DLC) {
                Dlc& d = dlcs[value[0] & 0x3F];
                d.convergence = static_cast<uint8_t>(value[1] >> 4);
                d.priority = value[2];
                d.state = DLC_READY;
            } else if (base == CTRL_CLD) {
                // Done before the waiter is woken, so when linkControl sees its close-down
                // answered, multiplexer mode has already been left.
                leaveMuxMode();
            }
            // Only a response of the awaited type counts; any other leaves the waiter waiting.
            if (awaited != 0 && base == awaited) {
                answered = true;
                controlCv.notify_all();
            }
            return;
        }
        switch (base) {
            case CTRL_PN: {
                if (valueLen < 8) {
                    return;
                }
                const uint8_t d = value[0] & 0x3F;
                if (d >= AMUX_MAX_DLC) {
                    return;  // no such DLC here
                }
                // With 255 the DLC keeps the priority it has, and that one is reported back.
                if (value[2] != 255) {
                    dlcs[d].priority = value[2];
                }
                dlcs[d].convergence = static_cast<uint8_t>(value[1] >> 4);
                // From here on a SABM for this DLC is accepted. A DLC that is already past INITIAL
                // keeps its state, so a repeated PN does not disturb a connection.
                if (dlcs[d].state == DLC_INITIAL) {
                    dlcs[d].state = DLC_READY;
                }
                // The answer states this end's own frame size, low octet first: 6142 is 0x17FE and
                // goes out as FE 17. The size proposed by the far end is not read.
                const uint8_t n1lo = static_cast<uint8_t>(kN1 & 0xFF);
                const uint8_t n1hi = static_cast<uint8_t>(kN1 >> 8);
                queueControl(
                    3, UIH,
                    {CTRL_PN, 0x11, d, static_cast<uint8_t>(value[1] & 0xF0), dlcs[d].priority, 30, n1lo, n1hi, 0, 0});
                break;
            }
            case CTRL_PSC:
                if (valueLen <= 3) {
                    queueControl(3, UIH, {CTRL_PSC, 0x01});
                }
                break;
            case CTRL_CLD:
                // The order matters: the reset empties the queue of DLC 0, so the answer must
                // follow it, and it must be queued before the mode is left.
                resetDlc(0);
                queueControl(3, UIH, {CTRL_CLD, 0x01});
                leaveMuxMode();
                break;
            case CTRL_TEST:
                queueControl(3, UIH, {CTRL_TEST, 0x01});
                break;
            case CTRL_MSC: {
                if (valueLen < 2 || valueLen > 3) {
                    return;
                }
                // The DLC number sits above the extension and C/R bits: 0x0B is DLC 2.
                const uint8_t d = value[0] >> 2;
                if (d >= AMUX_MAX_DLC) {
                    return;
                }
                queueControl(
                    3, UIH,
                    {CTRL_MSC, 0x05, static_cast<uint8_t>(value[0] | 0x03), static_cast<uint8_t>(value[1] | 0x01)});
                dlcs[d].v24 = value[1];
                // Bit 0x04 is RTC in the 27.010 signal octet. When the far end drops it, the link
                // falls back to command state.
                if ((value[1] & 0x04) == 0) {
                    dlcs[d].linkType = AMUX_LINK_COMMAND;
                    notify(d, AMUX_LINK_COMMAND);
                }
                break;
            }
            case CTRL_SNC: {
                if (valueLen != 1 && valueLen != 3) {
                    return;
                }
                const uint8_t d = value[0] >> 2;
                if (d >= AMUX_MAX_DLC) {
                    return;
                }
                std::vector<uint8_t> answer{CTRL_SNC, info[1], static_cast<uint8_t>(value[0] | 0x03)};
                if (valueLen == 3) {
                    answer.push_back(value[1]);
                    answer.push_back(value[2]);
                    // An octet of 1 holds nothing but its extension bit. The service octet 0x03
                    // therefore switches a command link to data, and two octets of 0x01 switch it
                    // back. The notice is sent on a change, so repeating a request is silent.
                    const bool high = value[1] > 1 || value[2] > 1;
                    if (high && (value[1] & 0x02) && dlcs[d].linkType == AMUX_LINK_COMMAND) {
                        dlcs[d].linkType = AMUX_LINK_DATA;
                        notify(d, AMUX_LINK_DATA);
                    } else if (!high && dlcs[d].linkType == AMUX_LINK_DATA) {
                        dlcs[d].linkType = AMUX_LINK_COMMAND;
                        notify(d, AMUX_LINK_COMMAND);
                    }
                } else {
                    answer.push_back(0x07);
                    answer.push_back(0x7F);
                }
                queueControl(3, UIH, answer);
                break;
            }
            case CTRL_NSC:
                // The far end's report that it does not support a command gets no answer.
                break;
            default:
                // An unknown command is answered with NSC carrying the type octet exactly as
                // received.
                queueControl(3, UIH, {CTRL_NSC, 0x03, type});
                break;
        }
    }

    // Handles link set-up and release. Frames other than SABM and DISC, and those without the C/R
    // and poll bits, are ignored.
    void dlcFrame(uint8_t dlcNo, uint8_t control, bool cr) {
        Dlc& d = dlcs[dlcNo];
        const uint8_t kind = static_cast<uint8_t>(control & ~PF);
        const bool poll = (control & PF) != 0;
        if (kind == SABM && cr && poll) {
            // In effect only INITIAL is refused, and DLC 0 is accepted even then while multiplexer
            // mode is on. Another DLC leaves INITIAL through a PN exchange.
            if (d.state == DLC_READY || d.state == DLC_CONNECTED || d.state == DLC_ESTABLISHING ||
                d.state == DLC_RELEASING || (dlcNo == 0 && muxMode)) {
                // Must be read before resetDlc clears it. It keeps a repeated SABM on an open DLC
                // from being counted and announced twice, though the far end still gets its UA.
                const bool wasOpen = d.open;
                if (d.state != DLC_READY) {
                    resetDlc(dlcNo);
                }
                answerFrame(dlcNo, UA);
                d.state = DLC_CONNECTED;
                d.open = true;
                if (dlcNo != 0 && !wasOpen) {
                    ++openCount;
                    notify(dlcNo, AMUX_DLC_OPENED);
                }
            } else {
                answerFrame(dlcNo, DM);
            }
        } else if (kind == DISC && cr && poll) {
            if (dlcNo == 0) {
                // Reset first, answer second: the other way round the UA would be wiped out with
                // the queue.
                resetDlc(0);
                answerFrame(0, UA);
                leaveMuxMode();
            } else if (d.state == DLC_CONNECTED) {
                notify(dlcNo, AMUX_DLC_CLOSED);
                resetDlc(dlcNo);
                answerFrame(dlcNo, UA);
                openCount = static_cast<uint8_t>(openCount - 1);
            } else if (d.state == DLC_READY) {
                // Not connected, so there is nothing to release; DM tells the far end so.
                answerFrame(dlcNo, DM);
            }
        }
    }

    void decodeFrame(const std::vector<uint8_t>& f) {
        // f: address, control, [length], information, fcs (flags removed, unescaped)
        if (f.size() < 3) {
            return;
        }
        const uint8_t address = f[0];
        const uint8_t control = f[1];
        const uint8_t dlc = address >> 2;
        size_t infoStart = 2;
        // Everything but address, control and FCS. The basic option replaces this with the length
        // field.
        size_t infoLen = f.size() - 3;
        if (!advanced) {
            // The shortest basic frame is address, control, one length octet and FCS; this also
            // makes f[3] readable below.
            if (f.size() < 4) {
                return;
            }
            infoLen = f[2] >> 1;
            infoStart = 3;
            if ((f[2] & 1) == 0) {
                infoLen |= static_cast<size_t>(f[3]) << 7;
                infoStart = 4;
            }
            // The length must account for every byte, otherwise the last one would not be the FCS.
            if (infoStart + infoLen + 1 != f.size()) {
                return;
            }
        }
        // In the basic option the length octets belong to the checked range, matching
        // amux_build_frame.
        const std::span<const uint8_t> covered(f.data(), advanced ? 2 : infoStart);
        if (!amux_fcs_ok(covered, f.back())) {
            tp_os_str_printf(module, TP_LOG_FLOW, "fcs err(a),len=%zu\n", f.size());
            return;
        }
        // The address can name DLCs up to 63, so this test has to come before dlc is used as an
        // index.
        if (dlc >= AMUX_MAX_DLC) {
            return;  // frames for DLCs this end does not have are dropped
        }
        const uint8_t kind = static_cast<uint8_t>(control & ~PF);
        if (kind == UIH) {
            const uint8_t* info = f.data() + infoStart;
            if (dlc == 0) {
                controlMessage(info, infoLen);
            } else if (dlcs[dlc].open) {
                pushData(dlc, info, infoLen);
            } else {
                tp_os_str_printf(module, TP_LOG_FLOW, "dlci=%d has not been establisheb\n", dlc);
            }
            return;
        }
        dlcFrame(dlc, control, (address & 0x02) != 0);
    }

    void assemble(const uint8_t* data, size_t len) {
        for (size_t i = 0; i < len; ++i) {
            const uint8_t b = data[i];
            const uint8_t flag = advanced ? kFlagAdvanced : kFlagBasic;
            if (!advanced && b == kFlagBasic && assembling.empty()) {
                // Between frames, four flags in a row wake the link: answered in kind while awake.
                if (++flagRun == 4) {
                    flagRun = 0;
                    if (awake) {
                        dlcs[0].fifo.push_back({kFlagBasic, kFlagBasic, kFlagBasic, kFlagBasic});
                        txCv.notify_one();
                    } else {
                        awake = true;
                    }
                }
            } else if (!advanced && b != kFlagBasic) {
                // Any other byte breaks the run, so the closing flag of one frame and the opening
                // flag of the next do not add up to a wake-up.
                flagRun = 0;
            }
            if (!advanced) {
                assembleBasic(b);
                continue;
            }
            if (b == flag) {
                if (inFrame && !assembling.empty()) {
                    // More than four bytes with the two flags: address, control and FCS at least.
                    if (assembling.size() >= 3) {
                        decodeFrame(assembling);
                    }
                    assembling.clear();
                    continue;  // a closing flag may open the next frame
                }
                inFrame = true;
                assembling.clear();
                continue;
            }
            // Bytes before the first flag belong to no known frame and are skipped.
            if (!inFrame) {
                continue;
            }
            // The escape is remembered in a field, since the byte it applies to may come with the
            // next device read. 7D 5E yields 0x7E.
            if (advanced && b == kEscape) {
                escaped = true;
                continue;
            }
            assembling.push_back(escaped ? static_cast<uint8_t>(b ^ 0x20) : b);
            escaped = false;
            // Too long to be a frame: drop it and wait for the next flag.
            if (assembling.size() > kN1) {
                assembling.clear();
                inFrame = false;
            }
        }
    }

    /// Basic option: the length octets say where a frame ends; its information may hold flag bytes.
    void assembleBasic(uint8_t b) {
        if (!inFrame) {
            if (b == kFlagBasic) {
                inFrame = true;
                assembling.clear();
            }
            return;
        }
        if (assembling.empty() && b == kFlagBasic) {
            return;  // repeated flags between frames
        }
        assembling.push_back(b);
        // The third byte is the first length octet; until it is there the end of the frame is
        // unknown.
        if (assembling.size() < 3) {
            return;
        }
        const size_t lengthOctets = (assembling[2] & 1) ? 1 : 2;
        if (assembling.size() < 2 + lengthOctets) {
            return;
        }
        size_t infoLen = assembling[2] >> 1;
        if (lengthOctets == 2) {
            infoLen |= static_cast<size_t>(assembling[3]) << 7;
        }
        // Address and control, length octets, information and FCS. Five information bytes give 2 +
        // 1 + 5 + 1 = 9.
        const size_t total = 2 + lengthOctets + infoLen + 1;
        // A length this large is taken as lost synchronisation, and collecting starts again at the
        // next flag.
        if (total > kN1) {
            assembling.clear();
            inFrame = false;
            return;
        }
        if (assembling.size() == total) {
            decodeFrame(assembling);
            assembling.clear();
            inFrame = false;  // the closing flag opens the next frame
        }
    }

    // Common entry for bytes from the receive thread and from deliverDeviceBytes. The lock is held
    // for the whole chunk, so the mode does not change in the middle of it through another thread.
    void deviceBytes(const uint8_t* data, size_t len) {
        std::lock_guard lock(mutex);
        if (!muxMode) {
            pushData(0, data, len);
        } else {
            assemble(data, len);
        }
    }

    void recvLoop() {
        common::nameThisThread(recvTaskName);
        std::vector<uint8_t> buf(static_cast<size_t>(device.readLen > 0 ? device.readLen : 3000));
        while (true) {
            {
                std::lock_guard lock(mutex);
                if (stop) {
                    return;
                }
            }
            // The read runs without the lock, so callers and the sending thread can work
            // meanwhile. A stop is noticed between reads, so exit has to wait for the current one
            // to return.
            const int n =
                device.read != nullptr ? device.read(handle, buf.data(), static_cast<int>(buf.size()), 200) : 0;
            if (n > 0) {
                deviceBytes(buf.data(), static_cast<size_t>(n));
            }
        }
    }

    void pollLoop() {
        common::nameThisThread(pollTaskName);
        for (;;) {
            std::vector<uint8_t> msg;
            {
                std::unique_lock lock(mutex);
                txCv.wait(lock, [this] {
                    if (stop) {
                        return true;
                    }
                    for (const Dlc& d : dlcs) {
                        if (!d.fifo.empty()) {
                            return true;
                        }
                    }
                    return false;
                });
                if (stop) {
                    return;
                }
                // One message is taken per pass and the search restarts at DLC 0, so an answer
                // queued during a long transfer waits for one message at most. Among the data DLCs
                // the lowest number wins.
                for (Dlc& d : dlcs) {  // DLC 0 first: control overtakes data
                    if (!d.fifo.empty()) {
                        msg = std::move(d.fifo.front());
                        d.fifo.pop_front();
                        break;
                    }
                }
            }
            // The instance lock has been released by now, so a slow device does not hold up
            // queueing or receiving.
            std::lock_guard w(writeMutex);
            for (size_t off = 0; off < msg.size();) {
                // Long messages go out in parts, and a short write continues where it stopped. A
                // basic frame with 3071 information bytes is 3078 bytes long and is offered as
                // 3000 and then 78.
                const size_t n = std::min<size_t>(msg.size() - off, 3000);
                const int wrote = device.write != nullptr
                                      ? device.write(handle, msg.data() + off, static_cast<int>(n), 0)
                                      : static_cast<int>(n);
                if (wrote <= 0) {
                    // A failed write gives up the rest of this message; the loop goes on with the
                    // next one.
                    break;
                }
                off += static_cast<size_t>(wrote);
            }
        }
    }
};

Amux::Amux(int instance) : mImpl(std::make_unique<Impl>()) {
    mImpl->instance = instance;
    mImpl->tag = instance == 1 ? "AMUX_MT" : "AMUX2_MT";
    mImpl->module = instance == 1 ? TP_MOD_AMUX : TP_MOD_AMUX2;
    mImpl->recvTaskName = instance == 1 ? "amux_recv_task_mt" : "amux2_recv_task_mt";
    mImpl->pollTaskName = instance == 1 ? "amux_q_poll_task_mt" : "amux2_q_poll_task_mt";
}

Amux::~Amux() {
    // The threads have to be joined before their std::thread objects are destroyed, otherwise the
    // program terminates.
    exit();
}

void Amux::registerDevice(const AmuxDevice& device) {
    std::lock_guard lock(mImpl->mutex);
    // The loops use the device callbacks without the lock, so they may not change while the
    // threads run. A late call leaves the old device in place.
    tp_os_assert(!mImpl->started);
    if (!mImpl->started) {
        mImpl->device = device;
    }
}

bool Amux::started() const {
    std::lock_guard lock(mImpl->mutex);
    return mImpl->started;
}

int Amux::initex(const char* name) {
    Impl& m = *mImpl;
    std::lock_guard lock(m.mutex);
    if (m.started) {
        tp_os_str_printf(m.module, TP_LOG_ERROR, "[%s][ERROR]: Amux has been inited.\n", m.tag);
        return -1;
    }
    m.name = name != nullptr && name[0] != '\0' ? std::string(name).substr(0, 99) : "USB";
    // A device without an open callback gets handle 0 and counts as open.
    m.handle = m.device.open != nullptr ? m.device.open(m.name.c_str()) : 0;
    if (m.handle < 0) {
        tp_os_str_printf(m.module, TP_LOG_ERROR, "[%s][ERROR]: g_fmux_init failed.\n", m.tag);
        return -1;
    }
    if (m.device.config != nullptr) {
        m.device.config(m.handle, 115200, 8, 0, 1);
    }
    // A restart begins with fresh DLCs, so nothing queued in an earlier run is sent.
    for (uint8_t d = 0; d < AMUX_MAX_DLC; ++d) {
        m.dlcs[d] = Dlc{};
        m.dlcs[d].priority = static_cast<uint8_t>((d & 0xF8) | 7);
    }
    m.dlcs[0].open = true;
    m.muxMode = false;
    m.advanced = true;
    m.openCount = 0;
    m.rx.clear();
    m.stop = false;
    m.started = true;
    // Both loops take the mutex before doing any work, so they wait until this function has
    // finished and released it.
    m.pollTask = std::thread([&m] { m.pollLoop(); });
    m.recvTask = std::thread([&m] { m.recvLoop(); });
    return 0;
}

int Amux::exit() {
    Impl& m = *mImpl;
    {
        std::lock_guard lock(m.mutex);
        if (!m.started) {
            return 0;
        }
        // Set under the lock so that a thread between testing its condition and going to sleep
        // cannot miss the wake-up.
        m.stop = true;
    }
    m.txCv.notify_all();
    m.rxCv.notify_all();
    m.controlCv.notify_all();
    // Joined without the lock, since both threads need it to see the stop. For the same reason
    // exit must not be called from either thread.
    if (m.pollTask.joinable()) {
        m.pollTask.join();
    }
    if (m.recvTask.joinable()) {
        m.recvTask.join();
    }
    std::lock_guard lock(m.mutex);
    // The handle is closed after the joins, when neither loop can still be using it.
    if (m.device.close != nullptr && m.handle >= 0) {
        m.device.close(m.handle);
    }
    m.handle = -1;
    m.rx.clear();
    m.name.clear();
    m.started = false;
    return 0;
}

// Returns 0 once the data is queued; sending happens later on the polling thread, so a failed
// device write is not reported here.
int Amux::write(int flag, uint8_t dlc, const uint8_t* data, size_t len) {
    Impl& m = *mImpl;
    std::lock_guard lock(m.mutex);
    if (data == nullptr || len == 0 || !m.started || m.handle < 0 || flag != 0 || dlc >= AMUX_MAX_DLC) {
        return -1;
    }
    if (dlc == 0 && m.muxMode) {
        // On the control channel only the bare OK goes out, unframed.
        if (len == 6 && data[2] == 'O' && data[3] == 'K') {
            m.dlcs[0].fifo.emplace_back(data, data + len);
            m.txCv.notify_one();
            return 0;
        }
        return -1;
    }
    auto& fifo = m.dlcs[dlc].fifo;
    // With 7000 bytes the pieces are 3071, 3071 and 858, each taking one queue slot.
    for (size_t off = 0; off < len; off += kPiece) {
        const size_t n = std::min(kPiece, len - off);
        if (fifo.size() >= kFifoSlots) {
            tp_os_str_printf(m.module, TP_LOG_ERROR, "[%s][ERROR]: Amux_write() failed.ret=%d\n", m.tag, -1);
            return -1;
        }
        if (m.muxMode) {
            // The +1 sets the extension bit and leaves C/R clear, as the responding station does
            // for frames it sends on its own account. DLC 2 gives 0x09.
            fifo.push_back(amux_build_frame(m.advanced, static_cast<uint8_t>(dlc * 4 + 1), UIH,
                                            std::span<const uint8_t>(data + off, n)));
        } else {
            fifo.emplace_back(data + off, data + off + n);
        }
    }
    m.txCv.notify_one();
    return 0;
}

// Returns the number of bytes, or -1 for bad arguments, time-out or stop, -2 when the buffer is
// too small, -3 for a closed notice, -4 for an opened one and -5 for state 254.
int Amux::read(int flag, uint8_t* dlc, uint8_t* buf, size_t size, int timeout_ms) {
    Impl& m = *mImpl;
    if (flag != 0 || dlc == nullptr || buf == nullptr || size == 0) {
        return -1;
    }
    std::unique_lock lock(m.mutex);
    // After a stop, nodes still in the list are handed out; -1 comes when it is empty.
    if (!m.rxCv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !m.rx.empty() || m.stop; }) ||
        m.rx.empty()) {
        return -1;
    }
    RxNode& node = m.rx.front();
    *dlc = node.dlc;
    if (node.notice) {
        const int r = node.state == AMUX_DLC_OPENED ? -4 : node.state == 254 ? -5 : -3;
        m.rx.pop_front();
        return r;
    }
    if (node.data.size() > size) {
        // The DLC number has been filled in already, and the caller can try again with a larger
        // buffer without losing data.
        return -2;  // stays first
    }
    const size_t n = node.data.size();
    memcpy(buf, node.data.data(), n);
    m.rx.pop_front();
    return static_cast<int>(n);
}

int Amux::linkControl(uint8_t dlc, int control, const uint8_t* arg) {
    Impl& m = *mImpl;
    std::unique_lock lock(m.mutex);
    if (dlc >= AMUX_MAX_DLC || !m.dlcs[dlc].open) {
        return -1;
    }
    if (control == AMUX_EXIT_TO_SERIAL) {
        if (!m.muxMode) {
            tp_os_str_printf(m.module, TP_LOG_FLOW, "fmux_close_down:mark1\n");
            return -1;
        }
        // These DLCs are closed without notices. leaveMuxMode later finds them closed, so the
        // reader gets the notice for DLC 0 alone.
        for (uint8_t d = 1; d < AMUX_MAX_DLC; ++d) {
            if (m.dlcs[d].open) {
                m.resetDlc(d);
            }
        }
        m.openCount = 0;
        if (m.sendAndAwait(lock, CTRL_CLD, {static_cast<uint8_t>(CTRL_CLD | 0x02), 0x01})) {
            // Nothing is left to do, because controlMessage left multiplexer mode when the
            // response came in.
            return 0;
        }
        m.leaveMuxMode();  // the far end never answered: close down on this side
        return -1;
    }
    if (dlc == 0 || (control != 0 && control != 1) || arg == nullptr) {
        return -1;
    }
    if (control == 0) {
        if (*arg != AMUX_LINK_DATA && *arg != AMUX_LINK_COMMAND) {
            return -1;
        }
        // Becomes service octet 0x03 for data and 0x01 for command, the same coding the SNC case
        // of controlMessage reads.
        const uint8_t service = *arg == AMUX_LINK_DATA ? 2 : 0;
        if (!m.sendAndAwait(lock, CTRL_SNC,
                            {static_cast<uint8_t>(CTRL_SNC | 0x02), 0x07, static_cast<uint8_t>(dlc * 4 + 3),
                             static_cast<uint8_t>(service | 1), 0x01})) {
            return -1;
        }
        // Changed only after the far end has answered; on a time-out the link keeps its old type.
        m.dlcs[dlc].linkType = *arg;
        return 0;
    }
    // An argument of 0 stands for 0x7F, which clears bit 0x80 through the rule below.
    const uint8_t signals = *arg == 0 ? 0x7F : *arg;
    Dlc& d = m.dlcs[dlc];
    // The low bit of the argument picks the operation. If set, the argument is a mask of signals
    // to keep: 0x8D & 0x7F = 0x0D. If clear, its bits are switched on: 0x0D | 0x80 = 0x8D.
    d.v24 = (signals & 1) ? static_cast<uint8_t>(d.v24 & signals) : static_cast<uint8_t>(d.v24 | signals);
    return m.sendAndAwait(lock, CTRL_MSC,
                          {static_cast<uint8_t>(CTRL_MSC | 0x02), 0x05, static_cast<uint8_t>(dlc * 4 + 3),
                           static_cast<uint8_t>(d.v24 | 1)})
               ? 0
               : -1;
}

int Amux::commConfig(int baud, int bits, int parity, int stop) {
    Impl& m = *mImpl;
    std::lock_guard lock(m.mutex);
    // The second instance may not change the line settings.
    if (m.instance != 1) {
        return -1;
    }
    if (m.device.config != nullptr && m.handle >= 0) {
        return m.device.config(m.handle, baud, bits, parity, stop);
    }
    return 0;
}

void Amux::deliverDeviceBytes(const uint8_t* data, size_t len) {
    mImpl->deviceBytes(data, len);
}

void Amux::enterMultiplexerMode(bool advanced) {
    std::lock_guard lock(mImpl->mutex);
    mImpl->muxMode = true;
    mImpl->advanced = advanced;
    // A partly collected frame belongs to the earlier framing, so collecting starts over at the
    // next flag.
    mImpl->assembling.clear();
    mImpl->inFrame = false;
}

Amux& amux_instance(int slot) {
    // Each instance is built on the first call and lives until the program ends. Any slot other
    // than 2 yields the first one.
    static Amux first(1);
    static Amux second(2);
    return slot == 2 ? second : first;
}

}  // namespace rvxd
