/*
 * Serves the simulated devices from a single poll loop. Tests and launchers connect to a Unix
 * socket and send lines of tab-separated words; serveClient() cuts the lines and answer() carries
 * each one out and returns a one-line reply. An attach command hands over a seccomp listener,
 * whose pending calls the same loop then answers from the same devices. Since everything runs in
 * turn on one thread, a command's change is complete before the next call is answered, and one
 * slow step delays all others.
 */
#include "Server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Seccomp.h"
#include "common/FileIo.h"
#include "sound_card_protocol.h"

namespace device_sim {

namespace {

// The tab is sent even without text; the client splits at the first one, and escaping keeps
// further tabs out of the line.
std::string ok(const std::string& text = {}) {
    return "ok\t" + escape(text);
}
std::string error(const std::string& text) {
    return "error\t" + escape(text);
}

/// A request as failure rules name it: numbers in one spelling, names as they are.
std::string requestKey(const std::string& request) {
    // Rules must use the spelling that answerNotification() looks up: "2148300032" and
    // "0x800C7500" both become "0x800c7500", while "open" is not a number and stays.
    const auto number = parseNumber(request);
    return number && *number <= UINT32_MAX ? requestName(static_cast<uint32_t>(*number)) : request;
}

void makeParents(const std::string& path) {
    // For "/run/a/b" this makes "/run" and "/run/a" but not the last part. Results are ignored
    // because a directory that exists also reports an error; a real failure shows up later in
    // bind.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0755);
    }
}

}  // namespace

// Keeps a reply on one line whatever the text holds. The backslash is doubled too, so that a
// literal backslash followed by n is not read back as a line feed.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

Device* Server::device(const std::string& name) const {
    for (const auto& d : mDevices) {
        if (d->name() == name) {
            return d.get();
        }
    }
    return nullptr;
}

std::string Server::answer(const std::vector<std::string>& words, common::UniqueFd passedFd) {
    const std::string& verb = words[0];
    if (verb == "attach") {
        if (!passedFd) {
            return error("attach needs a listener passed along");
        }
        mListeners.push_back(std::move(passedFd));
        return ok();
    }
    if (words.size() < 2) {
        return error("no device named");
    }
    Device* d = device(words[1]);
    if (d == nullptr) {
        return error("no device " + words[1]);
    }
    if (verb == "set" && words.size() == 4) {
        return d->set(words[2], words[3]) ? ok() : error("cannot set " + words[2] + " to '" + words[3] + "'");
    }
    if (verb == "get" && words.size() == 3) {
        const auto value = d->get(words[2]);
        return value ? ok(*value) : error("no key " + words[2]);
    }
    if (verb == "fail" && words.size() == 4) {
        const auto err = parseNumber(words[3]);
        // 4095 is the largest errno a Linux system call can return. Zero is refused because it
        // would mean success; "pass" is the way to lift a rule.
        if (!err || *err == 0 || *err > 4095) {
            return error("not an errno: " + words[3]);
        }
        d->fail(requestKey(words[2]), static_cast<int>(*err));
        return ok();
    }
    if (verb == "pass" && words.size() == 3) {
        d->pass(requestKey(words[2]));
        return ok();
    }
    if (verb == "log" && words.size() == 2) {
        std::string text;
        // The line feeds added here are what the client's log() splits at.
        for (const auto& line : d->log()) {
            text += line + "\n";
        }
        return ok(text);
    }
    if (verb == "clear" && words.size() == 2) {
        d->clearLog();
        return ok();
    }
    return error("unknown command");
}

void Server::accept() {
    const int fd = accept4(mControl.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        mClients.push_back(Client{common::UniqueFd(fd), {}});
    }
}

bool Server::serveClient(Client& client) {
    char data[4096];
    // Room for one passed descriptor, aligned as the control header needs.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    iovec iov{data, sizeof data};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(client.fd.get(), &msg, MSG_CMSG_CLOEXEC);
    if (n <= 0) {
        return false;
    }
    // Lives for this one read and goes to the first complete line in it, so an attach line must
    // arrive whole together with its descriptor.
    common::UniqueFd passed;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            int fd;
            memcpy(&fd, CMSG_DATA(c), sizeof fd);
            passed.reset(fd);
        }
    }
    client.pending.append(data, static_cast<size_t>(n));
    size_t end;
    // One read may hold several commands or part of one. Complete lines are answered in order, and
    // the rest waits in pending.
    while ((end = client.pending.find('\n')) != std::string::npos) {
        const std::string line = client.pending.substr(0, end);
        client.pending.erase(0, end + 1);
        const std::string reply = answer(sound_card::splitFields(line), std::move(passed)) + "\n";
        if (common::writeAll(client.fd.get(), reply) != 0) {
            return false;
        }
    }
    return true;
}

int Server::run() {
    // Device files are laid before the control socket exists, so a client that manages to connect
    // finds them in place.
    for (const auto& d : mDevices) {
        d->install();
    }
    makeParents(mControlPath);
    // A socket file left by an earlier run would make bind fail with EADDRINUSE.
    unlink(mControlPath.c_str());
    mControl.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An equal length is refused as well, which leaves room for the closing NUL that the zeroed
    // structure supplies.
    if (mControlPath.size() >= sizeof addr.sun_path) {
        fprintf(stderr, "device-sim: control path too long\n");
        return 1;
    }
    memcpy(addr.sun_path, mControlPath.data(), mControlPath.size());
    if (!mControl || bind(mControl.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(mControl.get(), 16) != 0) {
        fprintf(stderr, "device-sim: cannot serve %s: %s\n", mControlPath.c_str(), strerror(errno));
        return 1;
    }
    // Connecting needs write permission on the socket file, and the umask may have taken it from
    // other users.
    chmod(mControlPath.c_str(), 0666);
    while (true) {
        // The set is rebuilt each round in a fixed order: control socket, clients, listeners,
        // device descriptors. The loops below walk it with one running index, so their order must
        // match: with two clients and one listener, the clients are at 1 and 2, the listener at 3
        // and devices start at 4.
        std::vector<pollfd> fds{{mControl.get(), POLLIN, 0}};
        for (const auto& c : mClients) {
            fds.push_back({c.fd.get(), POLLIN, 0});
        }
        for (const auto& l : mListeners) {
            fds.push_back({l.get(), POLLIN, 0});
        }
        std::vector<std::pair<Device*, int>> deviceFds;
        for (const auto& d : mDevices) {
            for (int fd : d->pollFds()) {
                fds.push_back({fd, POLLIN, 0});
                deviceFds.emplace_back(d.get(), fd);
            }
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        // A client may attach a listener below: only the descriptors polled are looked at.
        const size_t clients = mClients.size();
        const size_t listeners = mListeners.size();
        size_t i = 1;
        std::vector<size_t> goneClients, goneListeners;
        for (size_t c = 0; c < clients; ++c, ++i) {
            if (fds[i].revents != 0 && !serveClient(mClients[c])) {
                goneClients.push_back(c);
            }
        }
        for (size_t l = 0; l < listeners; ++l, ++i) {
            // Pending calls come before a hangup: a listener that reports both is still read, and
            // is dropped once it has only the hangup left or answering fails.
            if ((fds[i].revents & POLLIN) != 0) {
                if (!answerNotification(mListeners[l].get(), mDevices)) {
                    goneListeners.push_back(l);
                }
            } else if ((fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                goneListeners.push_back(l);
            }
        }
        for (const auto& [d, fd] : deviceFds) {
            if (fds[i++].revents != 0) {
                d->ready(fd);
            }
        }
        // Erasing from the highest index down keeps the others valid: with 1 and 3 gone, erasing 1
        // first would move entry 3 to 2.
        for (auto it = goneListeners.rbegin(); it != goneListeners.rend(); ++it) {
            mListeners.erase(mListeners.begin() + static_cast<long>(*it));
        }
        for (auto it = goneClients.rbegin(); it != goneClients.rend(); ++it) {
            mClients.erase(mClients.begin() + static_cast<long>(*it));
        }
        // New clients join last and are first polled in the next round. One is taken each time; if
        // more wait, poll reports the socket again at once.
        if ((fds[0].revents & POLLIN) != 0) {
            accept();
        }
    }
}

}  // namespace device_sim
