/*
 * Intercepts ioctl and open calls through a seccomp filter and answers them from the simulated
 * devices. installNotifyFilter() runs in the process to be supervised and yields the listener;
 * answerNotification() then handles one blocked call at a time on the server's side. An ioctl is
 * matched to a device by the path behind its descriptor, an open by the path text in the caller's
 * memory. A call that matches no device is told to continue in the kernel.
 */
#include "Seccomp.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>

namespace device_sim {

namespace {

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "the supervisor knows no system call numbers of this architecture"
#endif

const std::vector<uint32_t>& notifiedCalls() {
    static const std::vector<uint32_t> calls = {
        __NR_ioctl,
        __NR_openat,
#ifdef __NR_open
        __NR_open,
#endif
    };
    return calls;
}

long seccomp(unsigned op, unsigned flags, void* arg) {
    return syscall(__NR_seccomp, op, flags, arg);
}

// The path comes from the kernel's link for the descriptor, so it works however the program opened
// the file. A socket that a device's open() handed out reads as "socket:[...]" and matches no
// device path. readlink adds no NUL, hence the explicit length; on failure the result is empty.
std::string fdPath(pid_t pid, uint64_t fd) {
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

Device* deviceAt(const std::vector<std::unique_ptr<Device>>& devices, const std::string& path) {
    for (const auto& device : devices) {
        // Devices without a path are skipped, so the empty result of a failed fdPath() cannot
        // match one of them.
        if (!device->path().empty() && device->path() == path) {
            return device.get();
        }
    }
    return nullptr;
}

struct Buffers {
    std::vector<uint8_t> request;
    std::vector<uint8_t> response;
};

// The running kernel's structures may be larger than those in the headers, and it writes by its
// own sizes, so the buffers take the larger of both. If the query fails, the header sizes remain.
// The buffers are shared by all calls, which requires that notifications are answered on one
// thread.
Buffers& buffers() {
    static Buffers b = [] {
        seccomp_notif_sizes sizes{};
        seccomp(SECCOMP_GET_NOTIF_SIZES, 0, &sizes);
        return Buffers{std::vector<uint8_t>(std::max<size_t>(sizes.seccomp_notif, sizeof(seccomp_notif))),
                       std::vector<uint8_t>(std::max<size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)))};
    }();
    return b;
}

/// An open call: the path and flags in its arguments.
bool openArguments(const seccomp_notif& req, uint64_t& pathAddr, int& flags) {
    if (req.data.nr == __NR_openat) {
        pathAddr = req.data.args[1];
        flags = static_cast<int>(req.data.args[2]);
        return true;
    }
#ifdef __NR_open
    if (req.data.nr == __NR_open) {
        pathAddr = req.data.args[0];
        flags = static_cast<int>(req.data.args[1]);
        return true;
    }
#endif
    return false;
}

}  // namespace

int installNotifyFilter() {
    const auto& calls = notifiedCalls();
    // The architecture is checked first because system call numbers differ between architectures:
    // a match skips one instruction, the allow, and goes on to load the number.
    std::vector<sock_filter> code = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        // Jump over the remaining comparisons and the allow to the notification.
        const auto toNotify = static_cast<uint8_t>(calls.size() - i);
        // Offsets count from the next instruction. With three calls the first jump is 3, over two
        // comparisons and the allow, and the last is 1, over the allow alone; all land on the
        // final return.
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, calls[i], toNotify, 0));
    }
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    // Without this the kernel refuses a filter from a process that lacks CAP_SYS_ADMIN.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return -errno;
    }
    const long fd = seccomp(SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
    return fd < 0 ? -errno : static_cast<int>(fd);
}

bool answerNotification(int listener, const std::vector<std::unique_ptr<Device>>& devices) {
    Buffers& b = buffers();
    // The kernel rejects a receive buffer that is not zeroed, and this one still holds the
    // previous call.
    std::fill(b.request.begin(), b.request.end(), 0);
    auto* req = reinterpret_cast<seccomp_notif*>(b.request.data());
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, req) != 0) {
        // ENOENT: the caller was interrupted before we took its call; anything else ends this listener.
        return errno == ENOENT || errno == EINTR;
    }
    std::fill(b.response.begin(), b.response.end(), 0);
    auto* resp = reinterpret_cast<seccomp_notif_resp*>(b.response.data());
    resp->id = req->id;
    // Continuing is the default, and it demands that val and error stay 0. Each branch that
    // answers for a device must clear this flag first.
    resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;

    const Memory memory(static_cast<pid_t>(req->pid));
    uint64_t pathAddr = 0;
    int flags = 0;
    if (req->data.nr == __NR_ioctl) {
        Device* device = deviceAt(devices, fdPath(static_cast<pid_t>(req->pid), req->data.args[0]));
        if (device != nullptr) {
            const auto request = static_cast<uint32_t>(req->data.args[1]);
            Answer answer;
            // A failure rule is applied before the device sees the request, so its model stays
            // unchanged; the log still notes the attempt.
            if (const auto error = device->failure(requestName(request))) {
                device->record("failed " + requestName(request));
                answer = {-1, *error};
            } else {
                answer = device->ioctl(request, req->data.args[2], memory);
            }
            resp->flags = 0;
            resp->val = answer.value;
            // The kernel expects a negated errno here: ENOTTY, 25, is sent as -25, and the program
            // sees -1 with errno 25.
            resp->error = -answer.error;
        }
    } else if (openArguments(*req, pathAddr, flags)) {
        const auto path = memory.readText(pathAddr, PATH_MAX);
        Device* device = path ? deviceAt(devices, *path) : nullptr;
        if (device != nullptr) {
            // A device whose open() gives -1 falls through with the continue flag set, and the
            // kernel opens the real file.
            if (const auto error = device->failure("open")) {
                resp->flags = 0;
                resp->val = -1;
                resp->error = -*error;
            } else if (const int fd = device->open(flags); fd >= 0) {
                seccomp_notif_addfd add{};
                add.id = req->id;
                add.flags = SECCOMP_ADDFD_FLAG_SEND;
                add.srcfd = static_cast<uint32_t>(fd);
                add.newfd_flags = (flags & O_CLOEXEC) != 0 ? O_CLOEXEC : 0;
                // With the send flag the call is answered with the new descriptor.
                ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &add);
                // The program has its own copy by now. Keeping this one open would hide the
                // program's close from the device, which waits for the end of file on its side of
                // the pair.
                close(fd);
                return true;
            }
        }
    }
    // ENOENT means that the caller was killed or interrupted while its call was being answered,
    // which does not end the listener.
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, resp) != 0 && errno != ENOENT) {
        return false;
    }
    return true;
}

}  // namespace device_sim
