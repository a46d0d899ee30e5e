// Replies and unsolicited reports as the modem sends them: the AT layer's reader splits them into lines, matches
// them to the waiting query and parses the values, and hands reports to the event parser. The input is the
// modem's answer to one query (picked by the first byte), with reports mixed in as the modem pleases.
//
// A query that has seen no line of its own takes a bare OK for the late answer of an earlier command and goes on
// waiting, up to its 2 s time-out. So every answer here ends in OK and then ERROR, which ends any query at once,
// and last in a mark: a radio report carrying the answer's number, which the reader passes on only after every line
// before it. The next input starts once the mark is through, so no line of one input is matched to the next query.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/FileIo.h"
#include "runtime/HwAt.h"

namespace {

// The mark's cell id, which tells it from a fuzzed radio report.
constexpr int kMarkCell = 4935510;

int query(hw_at_t* h, uint8_t which) {
    bool a = false;
    bool b = false;
    int n = 0;
    char text[128];
    radio_params_config_t config{};
    radio_params_t params{};
    ps_data_bearer_states_t bearers{};
    aocn_dev_info_t info{};
    dev_addrs_t addrs{};
    switch (which % 12) {
        case 0:
            return h->get_access_state(h, &a, &b);
        case 1:
            return h->get_reporting_ps_data_bearer_state(h, &a, &bearers);
        case 2:
            return h->get_configured_radio_params(h, &config);
        case 3:
            return h->get_reporting_radio_params_state(h, &a, &params);
        case 4:
            return h->get_aocn_dev_info(h, &info);
        case 5:
            return h->get_aocn_dev_addr(h, &addrs);
        case 6:
            return h->get_aocn_paired_dev_id(h, text, sizeof(text));
        case 7:
            return h->get_aocn_access_password(h, text, sizeof(text));
        case 8:
            return h->get_uart_baud_rate(h, &n);
        case 9:
            return h->get_phy_version(h, text, sizeof(text));
        case 10:
            return h->get_net_cfg(h, &n, text, sizeof(text));
        default:
            return h->get_max_power_state(h, &a, &b);
    }
}

/// The modem's end of a raw pty: a thread of its own reads the commands and answers each with the reply set for it.
class Modem {
public:
    Modem() {
        int slave = -1;
        if (openpty(&mMaster, &slave, nullptr, nullptr, nullptr) != 0) {
            abort();
        }
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        mThread = std::thread([this] { answerCommands(); });
        mAt = hw_at_open(ttyname(slave), &Modem::onEvent, this);
        if (mAt == nullptr) {
            abort();
        }
    }

    /// Asks query `which`, answered by `reply`, and returns once the AT reader has handled the whole answer.
    void ask(uint8_t which, std::string_view reply) {
        {
            std::lock_guard lock(mLock);
            mReply.assign(reply);
        }
        query(mAt, which);
        std::unique_lock lock(mLock);
        // Generous: the mark comes right after the answer, and a lost mark is a lost line, which is a finding.
        if (!mChanged.wait_for(lock, std::chrono::seconds(10), [this] { return mSeen == mSent; })) {
            fprintf(stderr, "the AT reader lost the end of answer %u\n", mSent);
            abort();
        }
    }

private:
    void answerCommands() {
        char chunk[256];
        bool inCommand = false;
        pollfd p{mMaster, POLLIN, 0};
        while (poll(&p, 1, -1) > 0) {
            const ssize_t n = read(mMaster, chunk, sizeof(chunk));
            for (ssize_t i = 0; i < n; ++i) {
                const bool lineEnd = chunk[i] == '\r' || chunk[i] == '\n';
                if (lineEnd && inCommand) {
                    answer();
                }
                inCommand = !lineEnd;
            }
        }
    }

    void answer() {
        std::string text;
        {
            std::lock_guard lock(mLock);
            ++mSent;
            text = mReply + "\r\nOK\r\n\r\nERROR\r\n^DRPRI: 1," + std::to_string(mSent) + "," +
                   std::to_string(kMarkCell) + ",\"0\",0,\"0\",\"0\",\"0\",0,\"0\",0,0,0,0,0,0\r\n";
        }
        if (common::writeAll(mMaster, text) != 0) {
            abort();
        }
    }

    /// On the AT reader thread, in the order of the lines.
    static void onEvent(char* raw, void* ctx) {
        auto* self = static_cast<Modem*>(ctx);
        event_t event;
        memcpy(&event, raw, sizeof(event));
        if (event.header.event_id != AT_EVENT_RADIO_PARAMS || event.radio.params.cell_id != kMarkCell) {
            return;
        }
        {
            std::lock_guard lock(self->mLock);
            self->mSeen = static_cast<unsigned>(event.radio.params.earfcn);
        }
        self->mChanged.notify_all();
    }

    int mMaster = -1;
    hw_at_t* mAt = nullptr;
    std::thread mThread;
    std::mutex mLock;
    std::condition_variable mChanged;
    std::string mReply;
    unsigned mSent = 0;  // answers written
    unsigned mSeen = 0;  // marks the reader has passed on
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Modem* modem = new Modem;  // lives for the whole run: its thread and the AT reader use it
    if (size == 0) {
        return 0;
    }
    modem->ask(data[0], std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
