#pragma once
// Card 0: the codec's mixer controls and PCM devices 0 (44100 Hz stereo) and 3 (8000 Hz mono, the voice
// path), served on the card's socket to our tinyalsa.
//
// Keys:
//   ctl/<name>        a control's values, comma-separated (an enumerated control's text); set it the same way
//   present/<name>    1 while the card has the control; 0 leaves it out of every mixer opened afterwards
//   capture/<device>  set: hex bytes that the device captures next (after them it captures silence)
//   played/<device>   get: hex of every byte written to the device's playback so far
//   hold              1 keeps the playback buffers from draining: a full buffer stays full
//   open              get: the open streams, "<device> in" and "<device> out", comma-separated
// Requests to fail: "read" (every capture read, with the errno given), "open-in" and "open-out".
// Log lines: "set <name> <index> <value>", "setenum <name> <text>", "open <device> <in|out> <rate>",
// "close <device> <in|out>".

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "Device.h"
#include "common/UniqueFd.h"

namespace device_sim {

class SoundCard : public Device {
public:
    SoundCard();
    void install() override;
    bool set(const std::string& key, const std::string& value) override;
    std::optional<std::string> get(const std::string& key) override;
    std::vector<int> pollFds() const override;
    void ready(int fd) override;

private:
    enum class Type { Bool, Int, Enum };
    struct Control {
        std::string name;
        Type type;
        size_t count;
        long min;
        long max;
        std::vector<std::string> texts;
        std::vector<long> values;
        bool present = true;
    };
    struct Stream {
        int device = -1;
        bool playback = false;
        unsigned channels = 0;
        unsigned rate = 0;
        unsigned bufferFrames = 0;
        unsigned startThreshold = 0;
        unsigned queued = 0;
        bool started = false;
        std::chrono::steady_clock::time_point updated;
    };
    struct Connection {
        common::UniqueFd fd;
        std::string in;
        bool mixer = false;
        bool pcm = false;
        std::vector<size_t> controls;  ///< what this mixer listed, by id
        Stream stream;
    };

    void addControls();
    Control* control(const std::string& name);
    /// Handles the complete requests in the connection's buffer; false closes it.
    bool serve(Connection& c);
    std::string mixerRequest(Connection& c, const std::vector<std::string>& words);
    std::string openStream(Connection& c, const std::vector<std::string>& words);
    void drain(Stream& s);
    std::string formatValues(const Control& ctl) const;
    void close(Connection& c);

    common::UniqueFd mListen;
    std::vector<Control> mControls;
    std::map<int, Connection> mConnections;
    std::map<int, std::string> mCapture;
    std::map<int, std::string> mPlayed;
    bool mHold = false;
};

}  // namespace device_sim
