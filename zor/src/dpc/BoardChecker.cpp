#include "dpc/BoardChecker.h"

#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "dpc/Leds.h"
#include "hal/network/NetInterface.h"
#include "hal/udp/Ping.h"
#include "runtime/Thread.h"
#include "runtime/Uart.h"

namespace zor {

namespace {

/// One port under test: its handle, the flag its reader sets, the region its reader receives into and the
/// text received so far (both touched by the reader only).
struct Port {
    const char* name;
    uart_t* handle = nullptr;
    std::atomic<bool> success{false};
    char region[BoardChecker::BUF_MAX_SIZE] = {};
    char recv[BoardChecker::BUF_MAX_SIZE] = {};
};

Port sPorts[] = {{BoardChecker::UART1_DEVNAME}, {BoardChecker::UART2_DEVNAME}, {BoardChecker::UART0_DEVNAME}};

// Each port's reader receives into the port's own region: nothing to allocate per read, and nothing lost
// when the port is closed while its reader waits with a region in hand.
int allocBuffer(char** ppBuf, unsigned* pSize, void* pCtx) {
    auto* port = static_cast<Port*>(pCtx);
    if (port == nullptr || ppBuf == nullptr || pSize == nullptr || *pSize == 0) {
        return -2;
    }
    *ppBuf = port->region;
    *pSize = std::min<unsigned>(*pSize, sizeof(port->region));
    return 0;
}

int fillBufferDone(char* pBuf, unsigned size, void* pCtx) {
    auto* port = static_cast<Port*>(pCtx);
    if (port != nullptr && pBuf != nullptr &&
        BoardChecker::takeEcho(port->name, port->recv, sizeof(port->recv), pBuf, size)) {
        port->success = true;
    }
    return 0;
}

void setAll(int value) {
    setLed(Led::One, value);
    setLed(Led::Three, value);
    setLed(Led::Two, value);
}

/// What "ifconfig eth0 ADDRESS up" did: the address with its class C mask, and the interface up.
void addressEth0(const char* address) {
    set_if_ip_addr("eth0", address);
    set_if_netmask_addr("eth0", "255.255.255.0");
    short flags = 0;
    if (get_if_flags("eth0", &flags) == 0) {
        set_if_flags("eth0", static_cast<short>(flags | IFF_UP | IFF_RUNNING));
    }
}

}  // namespace

bool BoardChecker::takeEcho(std::string_view devName, char* recv, unsigned bufSize, const char* bytes, unsigned size) {
    std::string wanted(devName);
    wanted += TEST_PATTERN;
    const size_t keep = wanted.size() - 1;  // the longest tail that may still begin an echo
    size_t len = strnlen(recv, bufSize);
    while (size > 0) {
        if (len + 1 >= bufSize) {
            // Full of what is not an echo: only the tail can still become one.
            memmove(recv, recv + len - keep, keep);
            len = keep;
        }
        const size_t take = std::min<size_t>(size, bufSize - 1 - len);
        memcpy(recv + len, bytes, take);
        len += take;
        recv[len] = '\0';
        bytes += take;
        size -= static_cast<unsigned>(take);
        // An intact echo anywhere passes: one damaged echo before it must not block the port for ever.
        if (std::string_view(recv, len).find(wanted) != std::string_view::npos) {
            recv[0] = '\0';
            return true;
        }
    }
    return false;
}

bool BoardChecker::isOfdmReady() {
    return access("/dev/modem", F_OK) == 0;
}

bool BoardChecker::isEth0Ready() {
    std::vector<ifr_name_t> names(128);
    int count = 0;
    if (get_if_dev_name(names.data(), static_cast<unsigned>(names.size() * sizeof(ifr_name_t)), &count) != 0 ||
        count <= 0) {
        return false;
    }
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        found = strncmp(names[static_cast<size_t>(i)].dev_name, "eth0", 4) == 0;
    }
    if (!found) {
        return false;
    }
    addressEth0("192.168.42.1");
    if (ping("192.168.42.2", 3, 1000)) {
        return true;
    }
    addressEth0("192.168.41.1");
    return ping("192.168.41.2", 3, 1000);
}

bool BoardChecker::uartLoopbackTest(const char* p_dev_name, TEST_STAGE stage) {
    if (p_dev_name == nullptr) {
        return false;
    }
    Port* port = nullptr;
    for (auto& p : sPorts) {
        if (strcmp(p.name, p_dev_name) == 0) {
            port = &p;
        }
    }
    if (port == nullptr) {
        return false;
    }
    if (stage == TS_RUN) {
        if (port->handle == nullptr) {
            port->handle = uart_open(p_dev_name, allocBuffer, fillBufferDone, port);
            if (port->handle == nullptr) {
                return false;
            }
            port->handle->start(port->handle);
        }
        const std::string text = std::string(p_dev_name) + std::string(TEST_PATTERN);
        port->handle->write(port->handle, text.data(), static_cast<unsigned>(text.size()));
        return false;
    }
    if (stage != TS_VERIFY || !port->success) {
        return false;
    }
    if (port->handle != nullptr) {
        port->handle->close(port->handle);
        port->handle = nullptr;
    }
    return true;
}

bool BoardChecker::selfBoardCheck() {
    setAll(2);
    runtime::Thread::sleep(3000);

    bool modem = false;
    bool eth0 = false;
    for (;;) {
        modem = modem || isOfdmReady();
        setLed(Led::Two, modem ? 0 : 2);
        setLed(Led::Three, 0);
        eth0 = eth0 || isEth0Ready();
        setLed(Led::One, eth0 ? 0 : 2);
        if (modem && eth0) {
            break;
        }
        runtime::Thread::sleep(2000);
    }

    setAll(3);
    bool uart1 = false;
    bool uart2 = false;
    while (!uart1 || !uart2) {
        if (!uart1) {
            uartLoopbackTest(UART1_DEVNAME, TS_RUN);
        }
        if (!uart2) {
            uartLoopbackTest(UART2_DEVNAME, TS_RUN);
        }
        runtime::Thread::sleep(1000);
        uart1 = uart1 || uartLoopbackTest(UART1_DEVNAME, TS_VERIFY);
        setLed(Led::Three, uart1 ? 0 : 3);
        uart2 = uart2 || uartLoopbackTest(UART2_DEVNAME, TS_VERIFY);
        setLed(Led::Two, uart2 ? 0 : 3);
        setLed(Led::One, 0);
    }
    setAll(1);
    return false;
}

}  // namespace zor
