// Replies and unsolicited reports as the modem sends them: the AT layer's reader splits them into lines, matches
// them to the waiting query and parses the values, and hands reports to the event parser. The input is the
// modem's answer to one query (picked by the first byte), with reports mixed in as the modem pleases.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "runtime/HwAt.h"

namespace {

struct Modem {
    int master = -1;
    int slave = -1;
    hw_at_t* at = nullptr;

    Modem() {
        openpty(&master, &slave, nullptr, nullptr, nullptr);
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        at = hw_at_open(
            ttyname(slave), [](char*, void*) {}, nullptr);
    }

    /// Reads what the layer wrote (the command) so that the pty never fills.
    void drain(int timeoutMs) const {
        pollfd p{master, POLLIN, 0};
        char buf[4096];
        while (poll(&p, 1, timeoutMs) > 0 && read(master, buf, sizeof(buf)) > 0) {
            timeoutMs = 0;
        }
    }
};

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Modem modem;
    if (modem.at == nullptr || size == 0) {
        return 0;
    }
    // The final OK ends every query at once, so a reply without one does not cost the 2 s time-out.
    const std::string reply = std::string(reinterpret_cast<const char*>(data + 1), size - 1) + "\r\nOK\r\n";
    std::thread asker([&] { query(modem.at, data[0]); });
    modem.drain(1000);
    for (size_t at = 0; at < reply.size();) {
        const ssize_t n = write(modem.master, reply.data() + at, reply.size() - at);
        if (n <= 0) {
            break;
        }
        at += static_cast<size_t>(n);
    }
    asker.join();
    modem.drain(0);
    return 0;
}
