#pragma once
// The modem's trace channels: /dev/kxn9 (PF and PFM), /dev/kxn10 (HLS), /dev/TPC0 and /dev/TPC1 (PHY) as raw
// ptys whose far end the simulated modem plays. It answers an access request with its confirmation (HLS:
// cause 0 for a token it accepts, else 2) and a release with its confirmation, and, while a channel is
// accessed, sends trace frames at the rate a test sets.
//
// Control commands (after "trace "):
//   tokens <hex32>...         the HLS tokens accepted (default: the zero token)
//   rate <channel> <bytes/s>  trace frames while accessed; 0 stops them (channels: pf, hls, phy0, phy1)
//   read <channel>            what the modem read on the channel since the last read, in hexadecimal
//
// Frames: 1024-byte messages of the channel's family (id 0x1000, PF code 0x30 type 5) whose payload starts with
// a 32-bit big-endian frame number, counted from 0 on each channel, followed by bytes equal to that number's
// low byte. A far end that reads slowly delays them; none is dropped.

#include <poll.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/UniqueFd.h"

namespace modem_sim {

class TraceChannels {
public:
    static constexpr size_t kCount = 4;

    /// Makes the ptys and their links. False when one cannot be made.
    bool open();
    /// The descriptors to poll (reading always, writing while output waits).
    void pollFds(std::vector<pollfd>& fds) const;
    /// Serves what poll reported for the descriptors from `first` on, and sends the frames that are due.
    void serve(const std::vector<pollfd>& fds, size_t first);
    /// Milliseconds until frames are due, -1 when none will be.
    int nextWakeMs() const;
    /// One control command (the text after "trace "); "OK", "ERROR" or the answer.
    std::string control(const std::string& rest);

private:
    struct Channel {
        const char* name;
        const char* link;
        int family;  // 0 PF, 1 HLS, 2 PHY
        common::UniqueFd master;
        common::UniqueFd slave;  // held, so that the master sees no hang-up between the engine's opens
        std::vector<uint8_t> input;
        std::vector<uint8_t> seen;  // for "read"
        std::vector<uint8_t> output;
        size_t outputSent = 0;
        bool accessed = false;
        long rate = 0;
        uint32_t frameNumber = 0;
        double owed = 0;
        std::chrono::steady_clock::time_point last{};
    };

    void readFrom(Channel& ch);
    void answer(Channel& ch, const std::vector<uint8_t>& message);
    void queue(Channel& ch, const std::vector<uint8_t>& bytes);
    void flush(Channel& ch);
    void generate(Channel& ch);
    Channel* find(const std::string& name);

    std::array<Channel, kCount> mChannels{{
        {"pf", "/dev/kxn9", 0, {}, {}, {}, {}, {}, 0, false, 0, 0, 0, {}},
        {"hls", "/dev/kxn10", 1, {}, {}, {}, {}, {}, 0, false, 0, 0, 0, {}},
        {"phy0", "/dev/TPC0", 2, {}, {}, {}, {}, {}, 0, false, 0, 0, 0, {}},
        {"phy1", "/dev/TPC1", 2, {}, {}, {}, {}, {}, 0, false, 0, 0, 0, {}},
    }};
    std::vector<std::array<uint8_t, 16>> mTokens{std::array<uint8_t, 16>{}};
};

}  // namespace modem_sim
