#include "TraceChannels.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace modem_sim {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kFrameLen = 1024;
// Frames wait while this much output has not reached the far end yet; they come later, none is lost.
constexpr size_t kOutputHold = 1 << 20;
constexpr int kTickMs = 5;

struct FamilyShape {
    Bytes sync;
    size_t head;
};
const FamilyShape kShapes[] = {
    {{0xB9}, 9},
    {{0xF3, 0x64}, 26},
    {{0xF4, 0x64, 0xF3, 0x64}, 24},
};

uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 |
           p[0];
}

/// The whole length of the message whose head starts `p`.
size_t totalLength(int family, const uint8_t* p) {
    switch (family) {
        case 0:
            return 9 + (static_cast<size_t>(p[7]) << 8 | p[8]);
        case 1:
            return (static_cast<size_t>(p[2]) << 8 | p[3]) + 2;
        default:
            return 24 + 2 * (static_cast<size_t>(p[5]) << 8 | p[4]);
    }
}

// What the modem answers; the confirmations carry the time 0x01020304.
const Bytes kPfAccessCnf = {0xB9, 0x01, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x0D, 0x04, 0x03,
                            0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kPfReleaseCnf = {0xB9, 0x01, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00};
const Bytes kHlsReleaseCnf = {0xF3, 0x64, 0x00, 0x18, 0x00, 0x02, 0x00, 0x00, 0x00, 0x12, 0xFF, 0x00, 0x09,
                              0x00, 0x00, 0x00, 0x32, 0xCA, 0x00, 0x00, 0x2F, 0x36, 0x00, 0x00, 0x00, 0x00};

Bytes hlsAccessCnf(uint8_t cause) {
    return {0xF3, 0x64, 0x00, 0x1C, 0x00, 0x02, 0x00, 0x00, 0x00, 0x16, 0xFF, 0x00, 0x09, 0x00, 0x00,
            0x00, 0x32, 0xCA, 0x00, 0x00, 0x2E, 0xFB, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00, cause};
}

Bytes phyMessage(uint32_t id, bool timestamp) {
    Bytes m(24, 0);
    m[0] = 0xF4;
    m[1] = 0x64;
    m[2] = 0xF3;
    m[3] = 0x64;
    for (int i = 0; i < 4; ++i) {
        m[16 + static_cast<size_t>(i)] = static_cast<uint8_t>(id >> (8 * i));
    }
    if (timestamp) {
        m[20] = 0x04;
        m[21] = 0x03;
        m[22] = 0x02;
        m[23] = 0x01;
    }
    return m;
}

Bytes frame(int family, uint32_t number) {
    Bytes m(kFrameLen, 0);
    size_t payload = 0;
    if (family == 0) {
        const size_t len = kFrameLen - 9;
        m[0] = 0xB9;
        m[1] = 0x01;
        m[5] = 0x30;
        m[6] = 5;
        m[7] = static_cast<uint8_t>(len >> 8);
        m[8] = static_cast<uint8_t>(len);
        payload = 9;
    } else if (family == 1) {
        m[0] = 0xF3;
        m[1] = 0x64;
        m[2] = static_cast<uint8_t>((kFrameLen - 2) >> 8);
        m[3] = static_cast<uint8_t>(kFrameLen - 2);
        m[5] = 2;
        m[20] = 0x10;
        payload = 26;
    } else {
        const size_t words = (kFrameLen - 24) / 2;
        m[0] = 0xF4;
        m[1] = 0x64;
        m[2] = 0xF3;
        m[3] = 0x64;
        m[4] = static_cast<uint8_t>(words);
        m[5] = static_cast<uint8_t>(words >> 8);
        m[17] = 0x10;
        payload = 24;
    }
    m[payload] = static_cast<uint8_t>(number >> 24);
    m[payload + 1] = static_cast<uint8_t>(number >> 16);
    m[payload + 2] = static_cast<uint8_t>(number >> 8);
    m[payload + 3] = static_cast<uint8_t>(number);
    std::fill(m.begin() + static_cast<long>(payload) + 4, m.end(), static_cast<uint8_t>(number));
    return m;
}

void makeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

}  // namespace

bool TraceChannels::open() {
    for (Channel& ch : mChannels) {
        ch.master.reset(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!ch.master || grantpt(ch.master.get()) != 0 || unlockpt(ch.master.get()) != 0) {
            perror("modem: trace pty");
            return false;
        }
        const char* slave = ptsname(ch.master.get());
        ch.slave.reset(::open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC));
        makeRaw(ch.master.get());
        makeRaw(ch.slave.get());
        unlink(ch.link);
        if (symlink(slave, ch.link) != 0) {
            perror("modem: trace link");
            return false;
        }
    }
    return true;
}

void TraceChannels::pollFds(std::vector<pollfd>& fds) const {
    for (const Channel& ch : mChannels) {
        const bool pending = ch.outputSent < ch.output.size();
        fds.push_back({ch.master.get(), static_cast<short>(POLLIN | (pending ? POLLOUT : 0)), 0});
    }
}

void TraceChannels::serve(const std::vector<pollfd>& fds, size_t first) {
    for (size_t i = 0; i < kCount && first + i < fds.size(); ++i) {
        Channel& ch = mChannels[i];
        if (fds[first + i].revents & POLLIN) {
            readFrom(ch);
        }
        generate(ch);
        flush(ch);
    }
}

int TraceChannels::nextWakeMs() const {
    for (const Channel& ch : mChannels) {
        if (ch.accessed && ch.rate > 0) {
            return kTickMs;
        }
    }
    return -1;
}

void TraceChannels::readFrom(Channel& ch) {
    uint8_t buf[65536];
    const ssize_t n = read(ch.master.get(), buf, sizeof(buf));
    if (n <= 0) {
        return;
    }
    ch.seen.insert(ch.seen.end(), buf, buf + n);
    ch.input.insert(ch.input.end(), buf, buf + n);
    const FamilyShape& shape = kShapes[ch.family];
    size_t pos = 0;
    while (ch.input.size() - pos >= shape.head) {
        if (!std::equal(shape.sync.begin(), shape.sync.end(), ch.input.begin() + static_cast<long>(pos))) {
            ++pos;  // filter files and other bytes are taken, not answered
            continue;
        }
        const size_t total = std::max(totalLength(ch.family, ch.input.data() + pos), shape.head);
        if (ch.input.size() - pos < total) {
            break;
        }
        answer(ch, Bytes(ch.input.begin() + static_cast<long>(pos), ch.input.begin() + static_cast<long>(pos + total)));
        pos += total;
    }
    ch.input.erase(ch.input.begin(), ch.input.begin() + static_cast<long>(pos));
}

void TraceChannels::answer(Channel& ch, const Bytes& m) {
    if (ch.family == 0) {
        if (m[5] == 10) {
            queue(ch, kPfAccessCnf);
            ch.accessed = true;
        } else if (m[5] == 12) {
            queue(ch, kPfReleaseCnf);
            ch.accessed = false;
        }
    } else if (ch.family == 1) {
        const uint32_t id = be32(m.data() + 18);
        if (id == 12026 && m.size() >= 46) {
            const bool accepted = std::any_of(mTokens.begin(), mTokens.end(), [&](const std::array<uint8_t, 16>& t) {
                return std::equal(t.begin(), t.end(), m.begin() + 30);
            });
            queue(ch, hlsAccessCnf(accepted ? 0 : 2));
            ch.accessed = accepted;
        } else if (id == 12029) {
            queue(ch, kHlsReleaseCnf);
            ch.accessed = false;
        }
    } else {
        const uint32_t id = le32(m.data() + 16);
        if (id == 0x80820006) {
            queue(ch, phyMessage(0x80000004, true));
            ch.accessed = true;
        } else if (id == 0x80820007) {
            queue(ch, phyMessage(0x80000005, false));
            ch.accessed = false;
        }
    }
    ch.last = std::chrono::steady_clock::now();
    ch.owed = 0;
}

void TraceChannels::queue(Channel& ch, const Bytes& bytes) {
    ch.output.insert(ch.output.end(), bytes.begin(), bytes.end());
}

void TraceChannels::flush(Channel& ch) {
    while (ch.outputSent < ch.output.size()) {
        const ssize_t n = write(ch.master.get(), ch.output.data() + ch.outputSent, ch.output.size() - ch.outputSent);
        if (n <= 0) {
            break;
        }
        ch.outputSent += static_cast<size_t>(n);
    }
    if (ch.outputSent == ch.output.size()) {
        ch.output.clear();
        ch.outputSent = 0;
    } else if (ch.outputSent > kOutputHold) {
        ch.output.erase(ch.output.begin(), ch.output.begin() + static_cast<long>(ch.outputSent));
        ch.outputSent = 0;
    }
}

void TraceChannels::generate(Channel& ch) {
    if (!ch.accessed || ch.rate <= 0) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    ch.owed += static_cast<double>(ch.rate) * std::chrono::duration<double>(now - ch.last).count();
    ch.last = now;
    while (ch.owed >= static_cast<double>(kFrameLen) && ch.output.size() - ch.outputSent < kOutputHold) {
        queue(ch, frame(ch.family, ch.frameNumber++));
        ch.owed -= static_cast<double>(kFrameLen);
    }
}

TraceChannels::Channel* TraceChannels::find(const std::string& name) {
    for (Channel& ch : mChannels) {
        if (name == ch.name) {
            return &ch;
        }
    }
    return nullptr;
}

std::string TraceChannels::control(const std::string& rest) {
    std::istringstream in(rest);
    std::string verb;
    in >> verb;
    if (verb == "tokens") {
        std::vector<std::array<uint8_t, 16>> tokens;
        std::string hex;
        while (in >> hex) {
            if (hex.size() != 32) {
                return "ERROR";
            }
            std::array<uint8_t, 16> t{};
            for (size_t i = 0; i < t.size(); ++i) {
                char* end = nullptr;
                const std::string pair = hex.substr(2 * i, 2);
                t[i] = static_cast<uint8_t>(std::strtoul(pair.c_str(), &end, 16));
                if (*end != '\0') {
                    return "ERROR";
                }
            }
            tokens.push_back(t);
        }
        mTokens = std::move(tokens);
        return "OK";
    }
    std::string name;
    in >> name;
    Channel* ch = find(name);
    if (ch == nullptr) {
        return "ERROR";
    }
    if (verb == "rate") {
        long rate = -1;
        in >> rate;
        if (rate < 0) {
            return "ERROR";
        }
        ch->rate = rate;
        ch->last = std::chrono::steady_clock::now();
        ch->owed = 0;
        return "OK";
    }
    if (verb == "read") {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string out;
        for (const uint8_t b : ch->seen) {
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
        ch->seen.clear();
        return out;
    }
    return "ERROR";
}

}  // namespace modem_sim
