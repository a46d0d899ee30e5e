/*
 * Serves a simulated sound card over a Unix stream socket, where a connection's first accepted
 * request makes it a mixer or a PCM stream for the rest of its life. pollFds names the sockets to
 * wait on, ready moves received bytes into the connection's buffer, and serve answers the complete
 * requests found there. Playback runs by the clock: drain takes off the queue what would have been
 * played since its last call, so it must run before the queue's length is used. The control keys
 * work on the same controls, capture bytes and played bytes as the connections.
 */
#include "SoundCard.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "common/FileIo.h"
#include "sound_card_protocol.h"

namespace device_sim {

namespace {

using Clock = std::chrono::steady_clock;

// An empty text gives no words and a trailing separator adds none: "12,12" and "12,12," both give
// two.
std::vector<std::string> splitOn(const std::string& text, char sep) {
    std::vector<std::string> words;
    std::stringstream in(text);
    std::string word;
    while (std::getline(in, word, sep)) {
        words.push_back(word);
    }
    return words;
}

std::string join(const std::vector<std::string>& words, char sep) {
    std::string out;
    for (const auto& w : words) {
        out += (out.empty() ? "" : std::string(1, sep)) + w;
    }
    return out;
}

std::string toHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        // A plain char may be signed; without the cast a byte such as 0xff could give a negative
        // index into the digits.
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::optional<std::string> fromHex(const std::string& text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        const auto v = strtoul(text.substr(i, 2).c_str(), nullptr, 16);
        // strtoul alone would accept a sign or a space, as in "+1" or " 1", so both characters are
        // checked to be hex digits.
        if (!isxdigit(static_cast<unsigned char>(text[i])) || !isxdigit(static_cast<unsigned char>(text[i + 1]))) {
            return std::nullopt;
        }
        out += static_cast<char>(v);
    }
    return out;
}

// The errno travels as a decimal number, so on Linux EBUSY becomes "error", a tab and "16".
std::string errorLine(int err) {
    return "error\t" + std::to_string(err);
}

const char* direction(bool playback) {
    return playback ? "out" : "in";
}

// Route switches of the codec's output mixers.
constexpr const char* kRouteSwitches[] = {
    "Aux Mixer Right Playback Switch", "Aux Mixer Left Playback Switch",  "Hpl Mixer Left Playback Switch",
    "Hpr Mixer Right Playback Switch", "Rec Mixer Right Playback Switch", "Rec Mixer Left Playback Switch",
    "Aux Mixer Mono Voice Switch",     "Hpl Mixer Mono Voice Switch",     "Hpr Mixer Mono Voice Switch",
    "Hpl Mixer Left Line Switch",      "Hpr Mixer Right Line Switch",     "Aux Mixer Right Line Switch",
    "Aux Mixer Left Line Switch",      "Hpr Mixer Side Tone Switch",      "Hpl Mixer Side Tone Switch",
};

}  // namespace

// The controls are created once here and the list never grows or shrinks later. Connections rely
// on that, as they keep indexes into it.
SoundCard::SoundCard() : Device("card0", "") {
    addControls();
}

void SoundCard::addControls() {
    // Gives all `count` values of the control the same initial value. For an enumerated control
    // min and max must span exactly the indexes of its texts, 0 to 2 for three texts, because a
    // numeric "set" is checked only against that range and formatValues then uses the value as an
    // index.
    auto add = [this](const char* name, Type type, size_t count, long min, long max, long initial,
                      std::vector<std::string> texts = {}) {
        mControls.push_back({name, type, count, min, max, std::move(texts), std::vector<long>(count, initial)});
    };
    add("DACR Input", Type::Enum, 1, 0, 2, 0, {"ZERO", "I2SR", "I2SL"});
    add("DACL Input", Type::Enum, 1, 0, 2, 0, {"ZERO", "I2SL", "I2SR"});
    add("Stereo DAC Mute", Type::Bool, 2, 0, 1, 1);
    add("Mono DAC input", Type::Enum, 1, 0, 2, 0, {"ZERO", "PCML", "PCMR"});
    add("Mono DAC Mute", Type::Bool, 1, 0, 1, 1);
    add("I2sL Out", Type::Enum, 1, 0, 2, 0, {"PDML", "ADC1", "ADC2"});
    add("I2sR Out", Type::Enum, 1, 0, 2, 0, {"PDMR", "ADC1", "ADC2"});
    add("PcmL Out", Type::Enum, 1, 0, 2, 0, {"ZERO", "ADC1", "ADC2"});
    add("PcmR Out", Type::Enum, 1, 0, 2, 0, {"ZERO", "ADC1", "ADC2"});
    add("Speaker Volume", Type::Int, 1, 0, 31, 10);
    add("Headphone Volume", Type::Int, 2, 0, 31, 10);
    add("Receiver Volume", Type::Int, 1, 0, 31, 10);
    add("Line Volume", Type::Int, 2, 0, 31, 10);
    add("Mono DAC Gain", Type::Int, 1, 0, 127, 80);
    add("Stereo DAC Gain", Type::Int, 2, 0, 127, 80);
    add("ADC1 Gain", Type::Int, 1, 0, 127, 80);
    add("ADC2 Gain", Type::Int, 1, 0, 127, 80);
    add("MIC1 Volume", Type::Int, 1, 0, 63, 12);
    add("MIC2 Volume", Type::Int, 1, 0, 63, 14);
    add("MIC1-HS Switch", Type::Bool, 1, 0, 1, 0);
    add("MIC2-HS Switch", Type::Bool, 1, 0, 1, 0);
    add("Adc1 Mixer Mic1 Input Switch", Type::Bool, 1, 0, 1, 0);
    add("Adc2 Mixer Mic2 Input Switch", Type::Bool, 1, 0, 1, 0);
    add("Rec Mixer Mono Voice Switch", Type::Bool, 1, 0, 1, 0);
    add("Rec Mixer Side Tone Switch", Type::Bool, 1, 0, 1, 0);
    add("Pcm To Codec", Type::Bool, 1, 0, 1, 0);
    add("sideTn Volume", Type::Int, 1, 0, 31, 0);
    add("sideTn mux", Type::Enum, 1, 0, 1, 0, {"MIC1PGA", "MIC2PGA"});
    add("mic1Pga mux", Type::Enum, 1, 0, 1, 0, {"MIC1", "HPMIC"});
    add("mic2Pga mux", Type::Enum, 1, 0, 1, 0, {"MIC2", "HPMIC"});
    add("MIC1 Boost", Type::Int, 1, 0, 3, 0);
    add("MIC2 Boost", Type::Int, 1, 0, 3, 0);
    for (const char* name : kRouteSwitches) {
        add(name, Type::Bool, 1, 0, 1, 0);
    }
}

void SoundCard::install() {
    mkdir("/dev/snd", 0755);
    // A socket file left by an earlier run would make bind fail with EADDRINUSE.
    unlink(sound_card::kCard0Socket);
    mListen.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sound_card::kCard0Socket);
    if (!mListen || bind(mListen.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(mListen.get(), 16) != 0) {
        fprintf(stderr, "device-sim: cannot serve %s: %s\n", sound_card::kCard0Socket, strerror(errno));
        // Without a listener pollFds leaves the socket out, and the device still answers its
        // control keys.
        mListen.reset();
        return;
    }
    // Connecting needs write permission on the socket file, and the programs may run under other
    // users; the explicit chmod also overrides the umask.
    chmod(sound_card::kCard0Socket, 0666);
}

// Finds controls marked as not present too, since "present/<name>" must be able to bring them
// back.
SoundCard::Control* SoundCard::control(const std::string& name) {
    for (auto& c : mControls) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

// The initial "Headphone Volume" reads "10,10" and the initial "DACR Input" reads "ZERO".
std::string SoundCard::formatValues(const Control& ctl) const {
    std::vector<std::string> words;
    for (long v : ctl.values) {
        words.push_back(ctl.type == Type::Enum ? ctl.texts[static_cast<size_t>(v)] : std::to_string(v));
    }
    return join(words, ',');
}

bool SoundCard::set(const std::string& key, const std::string& value) {
    if (key == "hold") {
        for (auto& [fd, c] : mConnections) {
            // This must run before mHold changes. When the hold ends, drain still sees it set and
            // only moves the stream's clock forward, so the time spent on hold is not counted as
            // played.
            drain(c.stream);  // what drained until now stays drained
        }
        mHold = value == "1";
        return true;
    }
    if (key.starts_with("capture/")) {
        const auto bytes = fromHex(value);
        const auto dev = parseSigned(key.substr(8));
        if (!bytes || !dev) {
            return false;
        }
        // Bytes are appended, so several sets queue up one after the other until reads use them.
        mCapture[static_cast<int>(*dev)] += *bytes;
        return true;
    }
    if (key.starts_with("present/")) {
        Control* ctl = control(key.substr(8));
        // The comma operator makes the answer true for an existing control even when the value
        // stored is false.
        return ctl != nullptr && ((ctl->present = value == "1"), true);
    }
    if (!key.starts_with("ctl/")) {
        return false;
    }
    Control* ctl = control(key.substr(4));
    const auto words = splitOn(value, ',');
    if (ctl == nullptr || words.size() != ctl->count) {
        return false;
    }
    // The new values are collected first, so one bad word leaves the whole control as it was. For
    // "Speaker Volume", "31" is accepted and "32" refused. Unlike a change through a mixer
    // connection, this one is not logged.
    std::vector<long> values;
    for (const auto& w : words) {
        if (ctl->type == Type::Enum) {
            const auto it = std::find(ctl->texts.begin(), ctl->texts.end(), w);
            if (it == ctl->texts.end()) {
                return false;
            }
            values.push_back(it - ctl->texts.begin());
        } else {
            const auto v = parseSigned(w);
            if (!v || *v < ctl->min || *v > ctl->max) {
                return false;
            }
            values.push_back(*v);
        }
    }
    ctl->values = values;
    return true;
}

std::optional<std::string> SoundCard::get(const std::string& key) {
    if (key == "hold") {
        return mHold ? "1" : "0";
    }
    if (key == "open") {
        std::vector<std::string> open;
        for (const auto& [fd, c] : mConnections) {
            if (c.pcm) {
                open.push_back(std::to_string(c.stream.device) + " " + direction(c.stream.playback));
            }
        }
        // The connections are ordered by descriptor; sorting makes the answer independent of the
        // order in which the streams were opened.
        std::sort(open.begin(), open.end());
        return join(open, ',');
    }
    if (key.starts_with("played/")) {
        const auto dev = parseSigned(key.substr(7));
        // A device that has played nothing gives an empty text, as operator[] creates an empty
        // entry for it.
        return dev ? std::optional(toHex(mPlayed[static_cast<int>(*dev)])) : std::nullopt;
    }
    if (key.starts_with("present/")) {
        const Control* ctl = control(key.substr(8));
        return ctl ? std::optional(std::string(ctl->present ? "1" : "0")) : std::nullopt;
    }
    if (key.starts_with("ctl/")) {
        const Control* ctl = control(key.substr(4));
        return ctl ? std::optional(formatValues(*ctl)) : std::nullopt;
    }
    return std::nullopt;
}

std::vector<int> SoundCard::pollFds() const {
    std::vector<int> fds;
    if (mListen) {
        fds.push_back(mListen.get());
    }
    for (const auto& [fd, c] : mConnections) {
        fds.push_back(fd);
    }
    return fds;
}

void SoundCard::ready(int fd) {
    if (fd == mListen.get()) {
        const int conn = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn >= 0) {
            // The descriptor is also the map key, which lets ready find the connection from the
            // number that poll reports.
            mConnections[conn].fd.reset(conn);
        }
        return;
    }
    const auto it = mConnections.find(fd);
    if (it == mConnections.end()) {
        return;
    }
    char buf[65536];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    // End of stream and a receive error both end the connection. Otherwise the comma operator
    // appends the bytes before serve looks at the buffer.
    if (n <= 0 || (it->second.in.append(buf, static_cast<size_t>(n)), !serve(it->second))) {
        // The log line needs the stream's data, so it is written before the entry is erased.
        close(it->second);
        mConnections.erase(it);
    }
}

// Only logs the end of an opened stream; mixers and connections whose open failed leave no line.
void SoundCard::close(Connection& c) {
    if (c.pcm) {
        record("close " + std::to_string(c.stream.device) + " " + direction(c.stream.playback));
    }
}

// Brings a playback queue up to the present. At 44100 Hz, 10 ms after the last call, 441 frames
// leave the queue, or all of them if fewer are queued; the min keeps the unsigned count from
// wrapping.
void SoundCard::drain(Stream& s) {
    const auto now = Clock::now();
    if (s.playback && s.started && !mHold) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - s.updated).count();
        const auto frames = static_cast<uint64_t>(us) * s.rate / 1000000;
        s.queued -= static_cast<unsigned>(std::min<uint64_t>(frames, s.queued));
        if (s.queued == 0) {
            s.started = false;  // an underrun: the stream starts again at its threshold
        }
    }
    // The clock moves on even when nothing plays, so time spent stopped, or on hold, is never
    // charged to the queue later.
    s.updated = now;
}

// Opens a stream from eight words: "pcm", device, direction, channels, rate, two factors whose
// product is the buffer size in frames, and the start threshold. Factors of 1024 and 4 give 4096
// frames. The stream's fields are filled before the checks, but c.pcm is set only after the last
// one, so a refused connection does not count as open and may ask again.
std::string SoundCard::openStream(Connection& c, const std::vector<std::string>& words) {
    std::vector<long> v;
    for (size_t i = 1; i < words.size(); ++i) {
        // The direction is the one word that is not a number. With it skipped, v[0] is the device
        // and v[1] to v[5] are words 3 to 7.
        if (i == 2) {
            continue;
        }
        const auto n = parseSigned(words[i]);
        if (!n || *n < 0) {
            return errorLine(EINVAL);
        }
        v.push_back(*n);
    }
    if (words.size() != 8 || (words[2] != "in" && words[2] != "out")) {
        return errorLine(EINVAL);
    }
    Stream& s = c.stream;
    s.device = static_cast<int>(v[0]);
    s.playback = words[2] == "out";
    s.channels = static_cast<unsigned>(v[1]);
    s.rate = static_cast<unsigned>(v[2]);
    s.bufferFrames = static_cast<unsigned>(v[3] * v[4]);
    s.startThreshold = static_cast<unsigned>(v[5]);
    s.updated = Clock::now();
    // An error requested by a test comes before the format and busy checks, so it is returned even
    // for an open that would fail anyway.
    if (const auto err = failure(s.playback ? "open-out" : "open-in")) {
        return errorLine(*err);
    }
    // Device 0 is the codec's I2S port, device 3 its PCM (voice) port, each at its one format.
    const bool fits =
        (s.device == 0 && s.channels == 2 && s.rate == 44100) || (s.device == 3 && s.channels == 1 && s.rate == 8000);
    if (!fits || s.bufferFrames == 0) {
        return errorLine(EINVAL);
    }
    // Each device has one stream per direction: a second playback on device 0 gets EBUSY, while a
    // capture beside it is allowed.
    for (const auto& [fd, other] : mConnections) {
        if (&other != &c && other.pcm && other.stream.device == s.device && other.stream.playback == s.playback) {
            return errorLine(EBUSY);
        }
    }
    c.pcm = true;
    record("open " + std::to_string(s.device) + " " + words[2] + " " + std::to_string(s.rate));
    return "ok";
}

// Handles "list", "get", "set" and "setenum" for a mixer connection. Controls are addressed by the
// ids of this connection's latest list, so until it has listed them each id is refused with
// EINVAL.
std::string SoundCard::mixerRequest(Connection& c, const std::vector<std::string>& words) {
    if (words[0] == "list") {
        c.controls.clear();
        std::string out;
        for (size_t i = 0; i < mControls.size(); ++i) {
            const Control& ctl = mControls[i];
            if (!ctl.present) {
                continue;
            }
            // The id is the position among the listed controls, not in mControls. If "DACR Input"
            // is absent, "DACL Input" has index 1 but gets id 0, and c.controls[0] holds the 1. A
            // control hidden after the list keeps its id on this connection.
            std::vector<std::string> w = {std::to_string(c.controls.size()),
                                          ctl.name,
                                          ctl.type == Type::Bool  ? "bool"
                                          : ctl.type == Type::Int ? "int"
                                                                  : "enum",
                                          std::to_string(ctl.count),
                                          std::to_string(ctl.min),
                                          std::to_string(ctl.max)};
            w.insert(w.end(), ctl.texts.begin(), ctl.texts.end());
            out += "\nok\t" + join(w, '\t');
            c.controls.push_back(i);
        }
        // The count comes first and tells the client how many control lines follow.
        return "ok\t" + std::to_string(c.controls.size()) + out;
    }
    const auto id = words.size() > 1 ? parseSigned(words[1]) : std::nullopt;
    if (!id || *id < 0 || static_cast<size_t>(*id) >= c.controls.size()) {
        return errorLine(EINVAL);
    }
    Control& ctl = mControls[c.controls[static_cast<size_t>(*id)]];
    if (words[0] == "setenum" && words.size() == 3) {
        const auto it = std::find(ctl.texts.begin(), ctl.texts.end(), words[2]);
        if (ctl.type != Type::Enum || it == ctl.texts.end()) {
            return errorLine(EINVAL);
        }
        // An enumerated control takes the text for all its values at once, hence no index in the
        // request.
        std::fill(ctl.values.begin(), ctl.values.end(), it - ctl.texts.begin());
        record("setenum " + ctl.name + " " + words[2]);
        return "ok";
    }
    const auto index = words.size() > 2 ? parseSigned(words[2]) : std::nullopt;
    if (!index || *index < 0 || static_cast<size_t>(*index) >= ctl.count) {
        return errorLine(EINVAL);
    }
    long& value = ctl.values[static_cast<size_t>(*index)];
    if (words[0] == "get" && words.size() == 3) {
        return "ok\t" + std::to_string(value);
    }
    const auto v = words.size() == 4 ? parseSigned(words[3]) : std::nullopt;
    if (words[0] != "set" || !v || *v < ctl.min || *v > ctl.max) {
        return errorLine(EINVAL);
    }
    value = *v;
    record("set " + ctl.name + " " + words[2] + " " + words[3]);
    return "ok";
}

// One receive may bring several requests or only part of one. Complete ones are answered in order,
// and an unfinished one stays in c.in until ready adds more bytes.
bool SoundCard::serve(Connection& c) {
    size_t end;
    while ((end = c.in.find('\n')) != std::string::npos) {
        const auto words = sound_card::splitFields(c.in.substr(0, end));
        if (words.empty()) {
            return false;
        }
        std::string reply;
        std::string data;
        size_t used = end + 1;
        if (!c.mixer && !c.pcm) {
            if (words[0] == "mixer") {
                c.mixer = true;
                reply = "ok";
            } else if (words[0] == "pcm") {
                reply = openStream(c, words);
            } else {
                return false;
            }
        } else if (c.mixer) {
            reply = mixerRequest(c, words);
        } else {
            Stream& s = c.stream;
            // Samples take two bytes, so a frame is 4 bytes on device 0 and 2 on device 3.
            // openStream accepts only one or two channels, so the division below never meets a
            // zero.
            const unsigned frameBytes = s.channels * 2;
            drain(s);
            // A missing or malformed count becomes -1, which fails the checks of both "read" and
            // "write".
            const long bytes = words.size() > 1 ? parseSigned(words[1]).value_or(-1) : -1;
            if (words[0] == "avail") {
                reply = "ok\t" + std::to_string(s.bufferFrames - s.queued);
            } else if (words[0] == "read" && !s.playback && bytes >= 0) {
                if (const auto err = failure("read")) {
                    reply = errorLine(*err);
                } else {
                    std::string& feed = mCapture[s.device];
                    data = feed.substr(0, static_cast<size_t>(bytes));
                    feed.erase(0, data.size());
                    // Silence fills up what the feed lacks: with 3 bytes fed, a read of 8 returns
                    // those 3 and five zeros. A capture read therefore never comes up short or
                    // waits.
                    data.resize(static_cast<size_t>(bytes), '\0');
                    reply = "ok\t" + std::to_string(bytes);
                }
            } else if (words[0] == "write" && s.playback && bytes >= 0) {
                if (c.in.size() < used + static_cast<size_t>(bytes)) {
                    // The request line is left in c.in and parsed again with the next bytes, so
                    // nothing may be stored or logged before this point.
                    return true;  // the rest of the bytes is still on its way
                }
                const unsigned frames = static_cast<unsigned>(bytes) / frameBytes;
                // Only what fits is taken, which keeps queued at or below bufferFrames and the
                // free count from wrapping. With 4096 frames of buffer and 4000 queued, a stereo
                // write of 1600 bytes (400 frames) has 96 taken, and the reply is 96 taken and 0
                // free.
                const unsigned taken = std::min(frames, s.bufferFrames - s.queued);
                mPlayed[s.device].append(c.in, used, taken * frameBytes);
                // All the bytes sent are consumed, including frames that were not taken; otherwise
                // they would be parsed as the next request. The client learns from the reply what
                // to send again.
                used += static_cast<size_t>(bytes);
                s.queued += taken;
                // Playing begins once the threshold is queued. The max lets a threshold of 0 start
                // with the first frame.
                if (!s.started && taken > 0 && s.queued >= std::max(1u, s.startThreshold)) {
                    s.started = true;
                    s.updated = Clock::now();
                }
                reply = "ok\t" + std::to_string(taken) + "\t" + std::to_string(s.bufferFrames - s.queued);
            } else {
                reply = errorLine(EINVAL);
            }
        }
        c.in.erase(0, used);
        // The reply line goes out before the captured bytes, because it tells the client how many
        // raw bytes follow.
        if (common::writeAll(c.fd.get(), reply + "\n") != 0 ||
            (!data.empty() && common::writeAll(c.fd.get(), data) != 0)) {
            return false;
        }
    }
    return true;
}

}  // namespace device_sim
