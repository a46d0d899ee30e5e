// Programs the daemons start (the FTP server runs on in the background) must not inherit their ports and sockets:
// every descriptor the runtime opens is closed across exec.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "ScriptedModem.h"
#include "TransportOwner.h"
#include "runtime/CBuffer.h"
#include "runtime/HwAt.h"
#include "runtime/RecordBuffer.h"
#include "runtime/Uart.h"
#include "runtime/Udp.h"

namespace runtime::test {
namespace {

std::set<int> openDescriptors() {
    std::set<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            fds.insert(atoi(entry->d_name));
        }
    }
    fds.erase(dirfd(dir));
    closedir(dir);
    return fds;
}

TEST(Descriptors, EveryDescriptorOfTheRuntimeIsCloseOnExec) {
    ScriptedModem modem;
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    TransportOwner owner;
    const std::set<int> before = openDescriptors();

    hw_at_t* at = hw_at_open(
        modem.path().c_str(), [](char*, void*) {}, nullptr);
    uart_t* uart = uart_open(ttyname(slave), &TransportOwner::allocBuf, &TransportOwner::fillDone, &owner);
    udp_attr_t attr{};
    strcpy(attr.ip_addr, "127.0.0.1");
    attr.ip_port = 14998;
    attr.is_server = true;
    udp_t* udp = udp_open(&attr, &TransportOwner::allocBuf, &TransportOwner::fillDone, &owner);
    LogManager* log = LogManager::initialize(RecordFileOptions{"/tmp/descriptors.log"});
    ASSERT_NE(at, nullptr);
    ASSERT_NE(uart, nullptr);
    ASSERT_NE(udp, nullptr);
    ASSERT_NE(log, nullptr);

    int added = 0;
    for (int fd : openDescriptors()) {
        if (before.count(fd) == 0) {
            ++added;
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
        }
    }
    EXPECT_GE(added, 7);  // AT port and wake-up, serial port and wake-up, socket and wake-up, log file

    LogManager::deinitialize();
    udp->close(udp);
    uart->close(uart);
    at->close(at);
    close(master);
    close(slave);
}

}  // namespace
}  // namespace runtime::test
