/*
 * Plays a modem for one client at a time, from a single poll loop. The client's stream socket
 * carries frames: command frames and the lines typed on a channel both end in Responder, which
 * answers from a table of settings, and its flag switches a channel between command and data mode.
 * A datagram socket takes control lines that inject notices, faults and NV contents or read the
 * state back. After a command from either side the device type is compared with the published one.
 * The NV cache is shared memory whose descriptor goes to the client in the first frame.
 */
#include "ModemSim.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>

#include <cutils/properties.h>

#include "Fields.h"
#include "TraceChannels.h"
#include "common/FileIo.h"
#include "common/UniqueFd.h"

namespace modem_sim {

namespace {

using rvx::FrameHeader;
using rvx::FrameType;

constexpr const char* kOk = "\r\nOK\r\n";
constexpr const char* kError = "\r\nERROR\r\n";
// Compared with a data-mode payload as a whole; a match ends data mode just as "+++" does, but
// without the NO CARRIER text.
constexpr uint8_t kClosePdu[] = {0xFE, 0x8F, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00};
constexpr int kFlagCommandMode = 1;
constexpr int kFlagDataMode = 3;

// Settings the modem keeps, with their power-on values and their test answers.
struct Setting {
    // Written in upper case and without the leading "AT", because words are upper-cased and
    // stripped of it before they are looked up.
    const char* word;
    const char* value;
    const char* range;
};
// This table decides which settings exist: a word that is not here is answered with ERROR, cannot
// be set from the control socket, and is passed over when the kept file is read.
constexpr Setting kSettings[] = {
    {"+CFUN", "1", "(0,1)"},
    {"+CMEE", "1", "(0-2)"},
    {"^DACS", "0,1", "(0,1)"},
    {"^DSYS", "0,1", "(0,1)"},
    {"^DPDBS", "0", "(0,1)"},
    {"^DPDBC", "0,\"eth0\"", "(0-2)"},
    {"^DMPR", "0,0", "(0,1)"},
    {"^DRPC", "24020,3,\"25\",4,1", "(list)"},
    {"^DRPS", "24020,3,\"25\",4,1", "(list)"},
    {"^DRPR", "0", "(0,1)"},
    {"^DAOCNDI", "\"0001A2B3C4D5\",0,0f", "(0,1)"},
    {"^DAOCNDA", "0,1,1,\"192.168.10.1\",\"192.168.10.2\"", ""},
    {"^DPDIL", "\"\"", ""},
    {"^DAPI", "\"\"", ""},
    {"^DFHC", "0", "(0,1)"},
    {"^DUBR", "115200", "(list)"},
    {"^DSTC", "1", "(0-2)"},
    {"^DFSI", "1", "(0,1)"},
    {"^DFST", "2,1", ""},
    {"^DMNSI", "1", "(0,1)"},
    {"^DPBINIT", "0", "(0,1)"},
    {"^LUC", "0,0,0", ""},
    {"+CIND", "0,0,0,0,0,0,0,0", ""},
};

// The cast to unsigned char matters: toupper is undefined for a negative char, and bytes above
// 0x7F may be negative.
std::string upper(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

// Turns the two-character sequences `\r` and `\n` into the real characters, so that a one-line
// control command can carry a whole notice. Any other backslash, also one at the very end, stays
// as it is.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'r' || s[i + 1] == 'n')) {
            out.push_back(s[++i] == 'r' ? '\r' : '\n');
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// A name that starts with '@' is an abstract socket: the '@' is replaced by a zero byte and leaves
// no file behind. For "@modem", 5 characters are copied to sun_path + 1. Another type than
// SOCK_STREAM is bound without listening.
int listenOn(const std::string& name, int type) {
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const bool abstract = !name.empty() && name[0] == '@';
    const size_t n = std::min(name.size() - (abstract ? 1 : 0), sizeof(addr.sun_path) - 1);
    memcpy(addr.sun_path + (abstract ? 1 : 0), name.data() + (abstract ? 1 : 0), n);
    if (!abstract) {
        // A socket file left by an earlier run would make bind fail with "address in use".
        unlink(name.c_str());
    }
    // The length must be exact, since every byte within it counts as part of an abstract name: for
    // "@modem" it is the offset of sun_path plus 1 plus 5.
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + n);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        (type == SOCK_STREAM && listen(fd, 4) != 0)) {
        perror("modem: bind");
        return -1;
    }
    return fd;
}

/// The factory NV image without which no port appears: zero but for phone 0's configuration.
void layInDaFile(const std::string& dir) {
    const std::string path = dir + "/nvram_sysconfig_da.bin";
    // An image that is already there is left alone, so what it holds outlasts a restart.
    if (access(path.c_str(), F_OK) == 0) {
        return;
    }
    // The results are not looked at, as the directories usually exist already; if one could not be
    // made, writing the file below fails and is reported.
    mkdir("/data/marivold", 0770);
    mkdir(dir.c_str(), 0770);
    std::vector<uint8_t> da(rvx::kDaFileSize, 0);
    da[0x40C] = 1;  // auto_power
    da[0x40E] = 1;  // acc_list_len
    da[0x40F] = 2;  // access list
    if (common::replaceFile(path, da, 0660) != 0) {
        perror("modem: DA file");
    }
}

class Modem {
public:
    explicit Modem(const Options& options) : mOptions(options), mResponder(options.nvDir + "/" + kKeptSettingsFile) {}
    int run();

private:
    // Made on first use and keyed by phone and channel. `line` gathers command bytes until a
    // carriage return, which may come several frames later.
    struct ChannelState {
        bool dataMode = false;
        std::string line;
    };

    /// With publishDeviceType: publishes the kept AOCN device type when it is not the one published last.
    void followDeviceType();
    void accept();
    void readLink();
    void handleFrame(const FrameHeader& h, std::vector<uint8_t>& payload);
    void handleData(const FrameHeader& h, const std::vector<uint8_t>& payload);
    void handleControl();
    std::string control(const std::string& line);
    void send(FrameType type, uint8_t phone, uint8_t channel, uint8_t flag, uint32_t tag, std::string_view data);
    void answerLine(uint8_t phone, uint8_t channel, const std::string& line);

    Options mOptions;
    Responder mResponder;
    common::UniqueFd mListen, mControl, mClient, mCache;
    // The modem's own mapping of mCache; what is written here shows up in the client's mapping of
    // the same descriptor.
    uint8_t* mCacheBase = nullptr;
    std::vector<uint8_t> mInput;
    // The key holds the phone in the high byte and the channel in the low one: phone 1, channel 2
    // is 0x0102.
    std::map<uint16_t, ChannelState> mChannels;
    // Command lines are dropped without an answer or a count while this is set; data mode still
    // loops its bytes back.
    bool mSilent = false;
    // Stays set until a Reset frame, and is told to a client that connects in the meantime.
    bool mException = false;
    TraceChannels mTrace;
    // Empty until the first publication succeeds, so that even an empty device type differs from
    // it and is published once.
    std::optional<std::string> mPublishedType;
};

int Modem::run() {
    layInDaFile(mOptions.nvDir);
    followDeviceType();
    mCache.reset(memfd_create("rvx-nv-cache", MFD_CLOEXEC));
    // A new memfd has size zero; growing it here gives a cache that reads as zeros.
    if (!mCache || ftruncate(mCache.get(), rvx::kCacheSize) != 0) {
        perror("modem: cache");
        return 1;
    }
    void* base = mmap(nullptr, rvx::kCacheSize, PROT_READ | PROT_WRITE, MAP_SHARED, mCache.get(), 0);
    if (base == MAP_FAILED) {
        perror("modem: mmap");
        return 1;
    }
    mCacheBase = static_cast<uint8_t*>(base);
    mListen.reset(listenOn(mOptions.link, SOCK_STREAM));
    mControl.reset(listenOn(mOptions.control, SOCK_DGRAM));
    if (!mListen || !mControl) {
        return 1;
    }
    if (!mTrace.open()) {
        return 1;
    }
    fprintf(stderr, "modem: ready on %s\n", mOptions.link.c_str());
    std::vector<pollfd> fds;
    for (;;) {
        // Built anew each turn because the client comes and goes. poll ignores an entry with a
        // negative descriptor, and the three fixed places let the trace entries begin at index 3.
        fds = {{mListen.get(), POLLIN, 0}, {mControl.get(), POLLIN, 0}, {mClient.get(), POLLIN, 0}};
        mTrace.pollFds(fds);
        if (poll(fds.data(), fds.size(), mTrace.nextWakeMs()) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        mTrace.serve(fds, 3);
        if (fds[0].revents & POLLIN) {
            accept();
        }
        if (fds[1].revents & POLLIN) {
            handleControl();
        }
        // A control command handled just above may have dropped the client through a failed send,
        // so it is checked again.
        if (mClient && fds[2].fd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            readLink();
        }
    }
}

void Modem::accept() {
    common::UniqueFd fd(::accept4(mListen.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd) {
        return;
    }
    // A new driver (the modem service restarted) replaces the old one; the channels start afresh.
    mClient = std::move(fd);
    // Half a frame left by the old client would otherwise be read as the start of the new one's
    // stream.
    mInput.clear();
    mChannels.clear();
    // The Hello has no payload: its tag field carries the cache size in KiB and its flag whether
    // an exception is pending.
    FrameHeader h{0, FrameType::Hello, 0, 0, rvx::kCacheSize / 1024, static_cast<uint8_t>(mException), {}};
    iovec iov{&h, sizeof(h)};
    std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    // The cache descriptor travels as ancillary data beside the header. The kernel gives the
    // receiver a duplicate, so the modem keeps its own for the next client.
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    const int cacheFd = mCache.get();
    memcpy(CMSG_DATA(c), &cacheFd, sizeof(int));
    // MSG_NOSIGNAL turns a client that has already gone into an error rather than a fatal SIGPIPE.
    // A short send drops the client too, since a partial header would put the stream out of step.
    if (sendmsg(mClient.get(), &msg, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(h))) {
        mClient.reset();
    }
}

// A stream keeps no frame borders, so bytes are gathered in mInput and whole frames taken from its
// front. One recv may bring several frames or only a piece of one.
void Modem::readLink() {
    uint8_t buf[65536];
    const ssize_t n = recv(mClient.get(), buf, sizeof(buf), 0);
    if (n <= 0) {
        if (n < 0 && errno == EINTR) {
            return;
        }
        mClient.reset();
        return;
    }
    mInput.insert(mInput.end(), buf, buf + n);
    size_t pos = 0;
    std::vector<uint8_t> payload;
    while (mInput.size() - pos >= sizeof(FrameHeader)) {
        FrameHeader h;
        memcpy(&h, mInput.data() + pos, sizeof(h));
        // Tested before waiting for the payload; otherwise a wrong length would let mInput grow
        // without a bound. The stream cannot be brought back into step, so the client is dropped.
        if (h.length > rvx::kMaxFramePayload) {
            mClient.reset();
            return;
        }
        // The loop condition guarantees a full header, so the subtraction cannot wrap. With 10 of
        // 12 payload bytes here, pos stays at the header and the frame is read again after the
        // next recv.
        if (mInput.size() - pos - sizeof(h) < h.length) {
            break;
        }
        const auto* start = mInput.data() + pos + sizeof(h);
        payload.assign(start, start + h.length);
        pos += sizeof(h) + h.length;
        handleFrame(h, payload);
        // A failed send inside the handler drops the client. The unread rest has no one to answer
        // to, and accept() clears it.
        if (!mClient) {
            return;
        }
    }
    // The handled frames are removed in one go after the loop, which moves the remaining bytes
    // only once.
    mInput.erase(mInput.begin(), mInput.begin() + static_cast<long>(pos));
}

// Without a client the frame is silently discarded. A failed write drops the client, so a caller
// that goes on using mClient must test it again.
void Modem::send(FrameType type, uint8_t phone, uint8_t channel, uint8_t flag, uint32_t tag, std::string_view data) {
    if (!mClient) {
        return;
    }
    FrameHeader h{static_cast<uint32_t>(data.size()), type, phone, channel, tag, flag, {}};
    if (common::writeAll(mClient.get(), std::span(reinterpret_cast<const uint8_t*>(&h), sizeof(h))) != 0 ||
        common::writeAll(mClient.get(), data) != 0) {
        mClient.reset();
    }
}

void Modem::handleFrame(const FrameHeader& h, std::vector<uint8_t>& payload) {
    const std::string text(payload.begin(), payload.end());
    switch (h.type) {
        case FrameType::Data:
            handleData(h, payload);
            break;
        case FrameType::Command: {
            if (mSilent) {
                break;
            }
            std::string line = text;
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
                line.pop_back();
            }
            const Responder::Result r = mResponder.answer(line);
            followDeviceType();
            // The reply goes back with the command's own tag, by which the client can match the
            // two; the mode flag follows it as a separate frame with tag 0.
            send(FrameType::Reply, h.phone, h.channel, 0, h.tag, r.text);
            if (r.flag != 0) {
                mChannels[static_cast<uint16_t>(h.phone << 8 | h.channel)].dataMode = r.flag == kFlagDataMode;
                send(FrameType::Flag, h.phone, h.channel, static_cast<uint8_t>(r.flag), 0, {});
            }
            break;
        }
        // Ends only the exception; settings, channel modes and half-typed lines stay as they were.
        case FrameType::Reset:
            mException = false;
            send(FrameType::Status, 0, 0, 0, 0, {});
            break;
        case FrameType::ChannelClose:
            // Forgets the mode and any half-typed line, so the next data on this channel starts in
            // command mode.
            mChannels.erase(static_cast<uint16_t>(h.phone << 8 | h.channel));
            break;
        default:
            break;
    }
}

void Modem::handleData(const FrameHeader& h, const std::vector<uint8_t>& payload) {
    ChannelState& ch = mChannels[static_cast<uint16_t>(h.phone << 8 | h.channel)];
    if (ch.dataMode) {
        // Both ways out must be the whole payload of one frame. "+++" split over two frames, or
        // with other bytes around it, is looped back like any data.
        const bool closePdu =
            payload.size() == sizeof(kClosePdu) && std::equal(payload.begin(), payload.end(), kClosePdu);
        const bool escape = payload.size() == 3 && std::string(payload.begin(), payload.end()) == "+++";
        if (closePdu || escape) {
            ch.dataMode = false;
            send(FrameType::Flag, h.phone, h.channel, kFlagCommandMode, 0, {});
            if (escape) {
                send(FrameType::Downlink, h.phone, h.channel, 0, 0, "\r\nNO CARRIER\r\n");
            }
            return;
        }
        // Data mode loops the bytes back, so a peer sees what it sent.
        send(FrameType::Downlink, h.phone, h.channel, 0, 0,
             std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
        return;
    }
    for (const uint8_t b : payload) {
        if (b == '\r') {
            // The line is taken out of the channel before it is answered, so the bytes that follow
            // in the same payload begin an empty one.
            std::string line = std::move(ch.line);
            ch.line.clear();
            answerLine(h.phone, h.channel, line);
        } else if (b != '\n' && ch.line.size() < 4096) {
            ch.line.push_back(static_cast<char>(b));
        }
    }
}

void Modem::answerLine(uint8_t phone, uint8_t channel, const std::string& line) {
    if (mSilent || line.size() < 2 || upper(line.substr(0, 2)) != "AT") {
        return;  // what is not a command is not answered
    }
    const Responder::Result r = mResponder.answer(line);
    followDeviceType();
    // A channel in command mode is a plain byte stream, so the answer comes as Downlink data
    // instead of a tagged Reply.
    send(FrameType::Downlink, phone, channel, 0, 0, r.text);
    if (r.flag != 0) {
        mChannels[static_cast<uint16_t>(phone << 8 | channel)].dataMode = r.flag == kFlagDataMode;
        send(FrameType::Flag, phone, channel, static_cast<uint8_t>(r.flag), 0, {});
    }
}

void Modem::handleControl() {
    char buf[8192];
    sockaddr_un peer{};
    socklen_t peerLen = sizeof(peer);
    const ssize_t n = recvfrom(mControl.get(), buf, sizeof(buf) - 1, 0, reinterpret_cast<sockaddr*>(&peer), &peerLen);
    if (n <= 0) {
        return;
    }
    std::string line(buf, static_cast<size_t>(n));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    const std::string answer = control(line);
    followDeviceType();
    // A sender that did not bind its socket has no address to answer to; its command has been
    // carried out all the same.
    if (peerLen > offsetof(sockaddr_un, sun_path)) {
        sendto(mControl.get(), answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLen);
    }
}

// Splits the line at its first blank into a verb and the rest. The answer is OK, ERROR or, for the
// verbs that read something, the value itself.
std::string Modem::control(const std::string& line) {
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (verb == "urc") {
        const size_t sp = rest.find(' ');
        if (sp == std::string::npos) {
            return "ERROR";
        }
        send(FrameType::Urc, static_cast<uint8_t>(std::atoi(rest.substr(0, sp).c_str())), 0, 0, 0,
             unescape(rest.substr(sp + 1)));
    } else if (verb == "silent") {
        mSilent = rest == "1";
    } else if (verb == "fail") {
        mResponder.setFail(rest == "1");
    } else if (verb == "exception") {
        mException = true;
        send(FrameType::Status, 0, 0, 1, 0, {});
    } else if (verb == "nv") {
        // "nv 1 10 A1B2" names file 1, the hexadecimal offset 0x10 and two bytes. They land at
        // 0x080000 + 0x10 = 0x080010, and the record queued for ^DFSR is "1,16,2", with its offset
        // in decimal.
        unsigned file = 0;
        unsigned offset = 0;
        char hex[4096] = {};
        if (sscanf(rest.c_str(), "%u %x %4095s", &file, &offset, hex) != 3 || file > 3 || strlen(hex) % 2 != 0) {
            return "ERROR";
        }
        static constexpr uint32_t kBase[] = {0, 0x080000, 0x120000, 0x080000 + 2 * rvx::kDaFileSize};
        const size_t len = strlen(hex) / 2;
        if (kBase[file] + offset + len > rvx::kCacheSize) {
            return "ERROR";
        }
        for (size_t i = 0; i < len; ++i) {
            // Reset for each pair, so that a pair sscanf cannot read, such as "zz", writes 0 and
            // not the byte before it.
            unsigned byte = 0;
            sscanf(hex + 2 * i, "%2x", &byte);
            mCacheBase[kBase[file] + offset + i] = static_cast<uint8_t>(byte);
        }
        // The bytes and the record are in place before the notice goes out, so a client that
        // reacts at once finds both.
        mResponder.pendingNv.push_back(std::to_string(file) + "," + std::to_string(offset) + "," + std::to_string(len));
        send(FrameType::Urc, 0, 0, 0, 0, "\r\n^DFSUI: 1\r\n");
    } else if (verb == "dendtst") {
        send(FrameType::Urc, 0, 0, 0, 0, "\r\n^DENDTST: " + rest + "\r\n");
    } else if (verb == "count") {
        // Counts are kept with the "AT" in front, so this takes "count at+cfun", whereas `get` and
        // `set` take the bare "+cfun". A word not seen yet reads as 0.
        return std::to_string(mResponder.counts[upper(rest)]);
    } else if (verb == "get") {
        auto it = mResponder.settings().find(upper(rest));
        return it == mResponder.settings().end() ? "ERROR" : it->second;
    } else if (verb == "trace") {
        return mTrace.control(rest);
    } else if (verb == "set") {
        const size_t sp = rest.find(' ');
        // Replaces the whole value, unlike the AT set form, which merges field by field.
        if (sp == std::string::npos || !mResponder.set(upper(rest.substr(0, sp)), rest.substr(sp + 1))) {
            return "ERROR";
        }
    } else {
        return "ERROR";
    }
    return "OK";
}

}  // namespace

// The power-on values must come first, because load() lays a kept value only over a setting that
// is already in the map.
Responder::Responder(std::string keptPath) : mKept(std::move(keptPath)) {
    for (const Setting& s : kSettings) {
        mSettings[s.word] = s.value;
    }
    mKept.load(mSettings);
}

bool Responder::set(const std::string& word, const std::string& value) {
    auto it = mSettings.find(word);
    const auto control = [](char c) { return std::iscntrl(static_cast<unsigned char>(c)) != 0; };
    // A line break in a value would split its entry in the kept file, which has one line per item,
    // and would break up the reply that reports it.
    if (it == mSettings.end() || std::any_of(value.begin(), value.end(), control)) {
        return false;
    }
    it->second = value;
    // Called after the assignment, since the file is written from the map. A failed write does not
    // undo the setting, so the result is still true.
    mKept.changed(word, mSettings);
    return true;
}

// Splits a line into word and form, then takes the fixed answers first and the settings table
// last. `at^dapi="Ab"` gives the word "^DAPI" and the form `="Ab"`; "ATD*99#" gives "D" and
// "*99#".
Responder::Result Responder::answer(const std::string& line) {
    const std::string up = upper(line);
    // The command word: "AT" plus a prefixed name, or the basic command letters.
    size_t end = 2;
    if (end < up.size() && (up[end] == '+' || up[end] == '^' || up[end] == '$' || up[end] == '&')) {
        end = up.find_first_of("=?", end);
        if (end == std::string::npos) {
            end = up.size();
        }
    } else {
        while (end < up.size() && std::isalpha(static_cast<unsigned char>(up[end]))) {
            ++end;
        }
    }
    const std::string word = up.substr(2, end - 2);
    // Cut from the line as it was typed, because a value such as a password must keep its case;
    // upper-casing keeps the length, so the position fits both strings.
    const std::string form = line.substr(end);
    // Counted before the failure switch is looked at, so commands answered with a forced ERROR are
    // included.
    ++counts["AT" + word];
    if (mFail) {
        return {kError};
    }
    if (word.empty()) {
        return {kOk};
    }
    if (word == "D" && up.find("*99") != std::string::npos) {  // a packet data call
        return {"\r\nCONNECT\r\n", kFlagDataMode};
    }
    if (word == "&F" || word == "&F0" || word == "^APOK" || word == "^DMAET") {
        return {kOk};
    }
    if (word == "+CPIN") {
        return {"\r\n+CME ERROR: 10\r\n"};
    }
    if (word == "^DSCR") {
        return {kOk, kFlagDataMode};
    }
    if (word == "^DCMR") {
        // Without '=' this is the empty string, which falls through to the error below; "=17"
        // gives "17".
        const std::string which = form.substr(form.find('=') == std::string::npos ? form.size() : 1);
        if (which == "17" || which == "18") {
            return {"\r\n^DCMR: " + which + ",\"" + (which == "17" ? "PHY_V1.0.3" : "UPL_V1.0.7") + "\"\r\n" + kOk};
        }
        return {"\r\n+CME ERROR: 4\r\n"};
    }
    if (word == "^DGMR") {
        return {std::string("\r\n^DGMR: \"QV7300_SIM_V1.0\"\r\n") + kOk};
    }
    if (word == "^DTTEST") {
        return {std::string("\r\n^DTTEST: \"PASS\"\r\n") + kOk};
    }
    if (word == "^DFSR") {
        std::string text;
        for (const std::string& record : pendingNv) {
            text += "\r\n^DFSR: " + record + "\r\n";
        }
        // Each record is reported once. A forced ERROR returns before this point, so the records
        // then wait for the next query.
        pendingNv.clear();
        return {text + kOk};
    }
    if (word == "^DMNSR") {
        return {std::string("\r\n^DMNSR: 0,1,\"1A2B\",\"0000C0DE\",7,100\r\n") + kOk};
    }
    auto it = mSettings.find(word);
    if (it == mSettings.end()) {
        return {kError};
    }
    // The search cannot miss: the map is filled from this table, and neither set() nor the kept
    // file adds a word to it.
    const Setting* s =
        std::find_if(std::begin(kSettings), std::end(kSettings), [&](const Setting& x) { return word == x.word; });
    const std::string reply = word.substr(word[0] == '^' ? 1 : 0);
    const std::string prefix = word[0] == '^' ? "^" : "";
    if (form == "?") {
        std::string text = "\r\n" + prefix + reply + ": " + it->second + "\r\n";
        if (word == "^DPDBS") {
            text += "\r\n^DPDBSI: 1,0\r\n";
        } else if (word == "^DRPR") {
            text += "\r\n^DRPRI: 1,24020,1,\"-60\",90,\"-80\",\"-9\",\"20\",100,\"23\",1000,500,0,10,50,12\r\n";
        }
        return {text + kOk};
    }
    if (form == "=?") {
        return {"\r\n" + prefix + reply + ": " + s->range + "\r\n" + kOk};
    }
    if (!form.empty() && form[0] == '=') {
        // With `24020,3,"25",4,1` stored, "=,5" gives `24020,5,"25",4,1`: the empty first field
        // keeps what was there.
        std::string value = mergeFields(it->second, form.substr(1));
        // The merged value is not used here, because it would put the bitmap in the place of the
        // id. From type 0 and band 0f, "=,1" leads to 1 and 0f, while "=3" leads to 0 and 03.
        if (word == "^DAOCNDI") {
            // "=,<type>" sets the type, "=<hex>" the band bitmap; the id is the modem's own.
            const std::vector<std::string> fields = splitFields(it->second);
            // The band bitmap travels in hexadecimal both ways, as the modem reports it.
            int type = std::atoi(fields.size() > 1 ? fields[1].c_str() : "0");
            long band = std::strtol(fields.size() > 2 ? fields[2].c_str() : "0", nullptr, 16);
            if (form.size() > 1 && form[1] == ',') {
                type = std::atoi(form.c_str() + 2);
            } else {
                band = std::strtol(form.c_str() + 1, nullptr, 16);
            }
            char hex[8];
            // Only the low eight bits are kept, so the text has two digits and fits the buffer:
            // 1ff becomes "ff".
            std::snprintf(hex, sizeof hex, "%02lx", band & 0xff);
            value = fields[0] + "," + std::to_string(type) + "," + hex;
        }
        return {set(word, value) ? kOk : kError};
    }
    // Reached by a known setting with no form at all, such as a bare "AT+CFUN", or with one that
    // is neither a query nor a set.
    return {kError};
}

// First before rvxd can reach the modem, so that every program of the unit finds the property set; then at
// every change (pairing makes a new ground unit's modem a slave), before the command's answer goes out.
void Modem::followDeviceType() {
    if (!mOptions.publishDeviceType) {
        return;
    }
    const std::vector<std::string> fields = splitFields(mResponder.settings().at("^DAOCNDI"));
    const std::string type = fields.size() > 1 ? fields[1] : "";
    // The type is compared rather than the command examined, so this may be called after any
    // command, and a change of the band bitmap publishes nothing.
    if (type == mPublishedType) {
        return;
    }
    if (property_set(kDeviceTypeProperty, type.c_str()) != 0) {
        fprintf(stderr, "modem: cannot set %s: %s\n", kDeviceTypeProperty, strerror(errno));
        return;  // tried again after the next command
    }
    mPublishedType = type;
}

// Returns only on a failed setup or a failed poll, with 1; otherwise the loop runs for the life of
// the process.
int run(const Options& options) {
    Modem modem(options);
    return modem.run();
}

}  // namespace modem_sim
