// The factory audio library on the board's simulated card 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Client.h"
#include "audio_fxt.h"
#include "common/FileIo.h"

namespace {

using namespace std::chrono_literals;

/// A software loop's starting call on a thread of its own, and whether it has returned. Kept alive by the
/// thread, so that a call that never returns does not outlive what it writes to.
class LoopCall {
public:
    explicit LoopCall(int type) : mEnd(std::make_shared<End>()) {
        mThread = std::thread([type, end = mEnd] {
            const int r = codec_loop_test(type, 1);
            std::lock_guard guard(end->lock);
            end->result = r;
            end->changed.notify_all();
        });
    }
    ~LoopCall() {
        if (mThread.joinable()) {
            mThread.detach();
        }
    }
    /// The call's result once it has returned, waiting for it up to `limit`; none when it has not.
    std::optional<int> end(std::chrono::seconds limit = 30s) {
        std::unique_lock guard(mEnd->lock);
        if (!mEnd->changed.wait_for(guard, limit, [&] { return mEnd->result.has_value(); })) {
            return std::nullopt;  // left running: the process ends it
        }
        guard.unlock();
        mThread.join();
        return mEnd->result;
    }

private:
    struct End {
        std::mutex lock;
        std::condition_variable changed;
        std::optional<int> result;
    };
    std::shared_ptr<End> mEnd;
    std::thread mThread;
};

constexpr const char* kCodecRegisters = "/sys/devices/platform/tolva_codec/qv4180_reg";

class AudioFxt : public testing::Test {
protected:
    void SetUp() override {
        card = device_sim::Client::start();
        ASSERT_TRUE(card.valid());
    }
    void TearDown() override {
        EXPECT_EQ(adev, nullptr) << "every test ends with the device released";
        EXPECT_EQ(adev_opened, 0);
    }
    std::string ctl(const std::string& name) { return card.get("card0", "ctl/" + name); }
    size_t playedBytes() { return card.get("card0", "played/0").size() / 2; }
    /// Waits until the card has played `bytes` in all; false when it did not within a generous time.
    bool playedBeyond(size_t bytes) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (playedBytes() < bytes && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        return playedBytes() >= bytes;
    }
    /// The card's open streams once those that the library closed are gone: the card sees a close when it
    /// reads the connection's end, a moment after the library's call.
    std::string openStreams() {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (card.get("card0", "open") != "" && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        return card.get("card0", "open");
    }
    std::vector<std::string> mixerWrites() {
        std::vector<std::string> writes;
        for (const auto& line : card.log("card0")) {
            if (line.starts_with("set") || line.starts_with("setenum")) {
                writes.push_back(line);
            }
        }
        return writes;
    }

    device_sim::Client card;
};

TEST_F(AudioFxt, CodecLoopRestoresTheMicrophoneAndDropsTheBoost) {
    ASSERT_TRUE(card.set("card0", "ctl/MIC1 Volume", "17"));
    EXPECT_EQ(codec_loop_test(5, 1), 0);
    EXPECT_EQ(ctl("MIC1 Volume"), "30");
    EXPECT_EQ(ctl("MIC1 Boost"), "1");
    EXPECT_EQ(ctl("sideTn Volume"), "31");
    EXPECT_EQ(ctl("Headphone Volume"), "25,25");
    EXPECT_EQ(ctl("Hpr Mixer Side Tone Switch"), "1");
    EXPECT_EQ(ctl("mic1Pga mux"), "MIC1");
    EXPECT_NE(adev, nullptr);
    EXPECT_EQ(codec_loop_test(5, 0), 0);
    EXPECT_EQ(ctl("MIC1 Volume"), "17");
    EXPECT_EQ(ctl("MIC1 Boost"), "0");
    EXPECT_EQ(ctl("Hpr Mixer Side Tone Switch"), "0");
}

TEST_F(AudioFxt, RepeatedSwitchOnsKeepTheVolumeFromBeforeTheFirst) {
    ASSERT_TRUE(card.set("card0", "ctl/MIC1 Volume", "7"));
    EXPECT_EQ(codec_loop_test(5, 1), 0);
    EXPECT_EQ(codec_loop_test(5, 1), 0);
    EXPECT_EQ(ctl("MIC1 Volume"), "30");
    EXPECT_EQ(codec_loop_test(5, 0), 0);
    EXPECT_EQ(ctl("MIC1 Volume"), "7");
    // Two loops on the same microphone: the second finds the first one's volume, not the board's.
    EXPECT_EQ(codec_loop_test(5, 1), 0);
    EXPECT_EQ(codec_loop_test(7, 1), 0);
    EXPECT_EQ(ctl("MIC1 Volume"), "35");
    EXPECT_EQ(codec_loop_test(7, 0), 0);
    EXPECT_EQ(ctl("MIC1 Volume"), "7");
}

TEST_F(AudioFxt, SwitchOffOnAFreshDeviceRestoresNothingItNeverSaved) {
    ASSERT_TRUE(card.set("card0", "ctl/MIC2 Volume", "40"));
    ASSERT_TRUE(card.set("card0", "ctl/MIC2 Boost", "1"));
    EXPECT_EQ(codec_loop_test(6, 0), 0);
    EXPECT_EQ(ctl("MIC2 Volume"), "40");
    EXPECT_EQ(ctl("MIC2 Boost"), "0");
}

TEST_F(AudioFxt, EveryCodecLoopSwitchesItsPathOnAndOff) {
    struct Case {
        int type;
        const char* pathCtl;
        const char* mic;
        const char* micOn;
    };
    const Case cases[] = {
        {4, "Rec Mixer Side Tone Switch", "MIC1 Volume", "30"}, {6, "Hpl Mixer Side Tone Switch", "MIC2 Volume", "25"},
        {7, "Rec Mixer Side Tone Switch", "MIC1 Volume", "35"}, {8, "Rec Mixer Side Tone Switch", "MIC2 Volume", "25"},
        {9, "Hpl Mixer Side Tone Switch", "MIC1 Volume", "35"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string before = ctl(c.mic);
        EXPECT_EQ(codec_loop_test(c.type, 1), 0);
        EXPECT_EQ(ctl(c.pathCtl), "1");
        EXPECT_EQ(ctl(c.mic), c.micOn);
        EXPECT_EQ(codec_loop_test(c.type, 0), 0);
        EXPECT_EQ(ctl(c.pathCtl), "0");
        EXPECT_EQ(ctl(c.mic), before);
    }
}

TEST_F(AudioFxt, OtherTypesChangeNothing) {
    EXPECT_EQ(codec_loop_test(12, 1), 0);
    EXPECT_EQ(codec_loop_test(3, 0), 0);
    EXPECT_TRUE(mixerWrites().empty());
    EXPECT_EQ(is_adev_or_adev_mixer_ctls_null(), 1);
}

TEST_F(AudioFxt, MissingRequiredControlFailsEveryTypeAndTouchesNothing) {
    ASSERT_TRUE(card.set("card0", "present/sideTn mux", "0"));
    for (int type = 4; type <= 11; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(codec_loop_test(type, 1), 1);
        EXPECT_EQ(codec_loop_test(type, 0), 1);
    }
    char buffer[64];
    EXPECT_EQ(in_read(buffer, sizeof buffer, AUDIO_FXT_IN_MAIN_MIC, 0), -1);
    EXPECT_EQ(out_write_deep_buffer(buffer, sizeof buffer, AUDIO_FXT_OUT_SPEAKER), -1);
    EXPECT_EQ(is_adev_or_adev_mixer_ctls_null(), 1);
    EXPECT_TRUE(mixerWrites().empty());
}

TEST_F(AudioFxt, MissingBoostIsSkipped) {
    ASSERT_TRUE(card.set("card0", "present/MIC1 Boost", "0"));
    EXPECT_EQ(codec_loop_test(4, 1), 0);
    EXPECT_EQ(is_adev_or_adev_mixer_ctls_null(), 0);
    EXPECT_EQ(ctl("Receiver Volume"), "26");
    EXPECT_EQ(codec_loop_test(4, 0), 0);
    EXPECT_EQ(ctl("Rec Mixer Side Tone Switch"), "0");
}

TEST_F(AudioFxt, FailedCaptureReadGivesSilence) {
    ASSERT_TRUE(card.set("card0", "capture/0", std::string(64, 'a')));
    ASSERT_TRUE(card.fail("card0", "read", EIO));
    std::vector<uint8_t> buffer(64, 0x55);
    EXPECT_EQ(in_read(buffer.data(), buffer.size(), AUDIO_FXT_IN_MAIN_MIC, 0), 64);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; }));
    ASSERT_TRUE(card.pass("card0", "read"));
    EXPECT_EQ(in_read(buffer.data(), 32, AUDIO_FXT_IN_MAIN_MIC, 0), 32);
    EXPECT_EQ(buffer[0], 0xaa);
    EXPECT_EQ(ctl("I2sL Out"), "ADC1");
    EXPECT_EQ(ctl("ADC1 Gain"), "103");
    EXPECT_EQ(do_input_standby(), 0);
    EXPECT_EQ(ctl("I2sL Out"), "PDML");
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(first_start_recd, 1);
}

TEST_F(AudioFxt, FullPlaybackBufferReturnsWithoutPlaying) {
    ASSERT_TRUE(card.set("card0", "hold", "1"));
    std::vector<uint8_t> chunk(32512 * 4, 1);  // the whole buffer
    EXPECT_EQ(out_write_deep_buffer(chunk.data(), chunk.size(), AUDIO_FXT_OUT_SPEAKER),
              static_cast<ssize_t>(chunk.size()));
    EXPECT_EQ(ctl("Speaker Volume"), "24");
    EXPECT_EQ(ctl("Aux Mixer Left Playback Switch"), "1");
    EXPECT_EQ(ctl("Stereo DAC Mute"), "0,0");
    const size_t played = card.get("card0", "played/0").size() / 2;
    const std::vector<uint8_t> more(4224, 2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(out_write_deep_buffer(more.data(), more.size(), AUDIO_FXT_OUT_SPEAKER), 4224);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(card.get("card0", "played/0").size() / 2, played);
    EXPECT_EQ(do_output_standby(), 0);
    EXPECT_EQ(ctl("Stereo DAC Mute"), "1,1");
    EXPECT_EQ(ctl("DACL Input"), "ZERO");
    EXPECT_EQ(card.get("card0", "open"), "");
}

TEST_F(AudioFxt, HeadsetLoopCarriesCaptureToPlaybackUntilSwitchedOff) {
    std::string pattern;
    for (int i = 0; i < 4224 * 3; ++i) {
        const char* digits = "0123456789abcdef";
        pattern += digits[(i / 2) % 16];
        pattern += digits[(i * 7) % 16];
    }
    ASSERT_TRUE(card.set("card0", "capture/0", pattern));
    std::thread loop([] { EXPECT_EQ(codec_loop_test(10, 1), 0); });
    // Wait until the loop has played the captured bytes.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (card.get("card0", "played/0").size() < pattern.size() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    const std::string played = card.get("card0", "played/0");
    ASSERT_GE(played.size(), pattern.size());
    EXPECT_EQ(played.substr(0, pattern.size()), pattern);
    EXPECT_EQ(card.get("card0", "open"), "0 in,0 out");
    EXPECT_EQ(ctl("MIC1-HS Switch"), "1");
    EXPECT_EQ(ctl("Speaker Volume"), "24");
    EXPECT_EQ(codec_loop_test(10, 0), 0);
    loop.join();
    EXPECT_EQ(card.get("card0", "open"), "");
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(first_start_play, 1);
    EXPECT_EQ(first_start_recd, 1);
}

TEST_F(AudioFxt, CodecAndFmSwitchOffsLeaveARunningSoftwareLoopItsDevice) {
    LoopCall on(10);
    EXPECT_TRUE(playedBeyond(4224));
    EXPECT_EQ(codec_loop_test(5, 1), 0);
    EXPECT_EQ(codec_loop_test(5, 0), 0);
    codec_fm_hp_enable(1);
    codec_fm_hp_enable(0);
    EXPECT_NE(adev, nullptr) << "the loop's device stays the process's";
    // The loop goes on reading and playing at its pace, which it cannot without its device.
    EXPECT_TRUE(playedBeyond(playedBytes() + 4224 * 3));
    EXPECT_EQ(card.get("card0", "open"), "0 in,0 out");
    EXPECT_EQ(codec_loop_test(10, 0), 0);
    ASSERT_EQ(on.end(), 0) << "the software loop's switch-off did not stop it";
    EXPECT_EQ(openStreams(), "");
}

TEST_F(AudioFxt, SwitchOffRightBehindASwitchOnEndsTheLoopItStarted) {
    // Switch-offs one after another from the moment the switch-on is called: some come before it takes the
    // device, some while it is between taking it and starting its thread, some after it. The first that comes
    // after must end the loop, and the starting call return. The second-microphone loop writes the codec
    // register file between a switch-off's stop and its release of the device, which keeps that open long
    // enough for a switch-on to meet it.
    for (const char* dir : {"/sys/devices", "/sys/devices/platform", "/sys/devices/platform/tolva_codec"}) {
        mkdir(dir, 0755);
    }
    unlink(kCodecRegisters);
    ASSERT_EQ(common::replaceFile(kCodecRegisters, "", 0644), 0);
    for (int run = 0; run < 30; ++run) {
        LoopCall on(11);
        std::optional<int> result;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!(result = on.end(0s)) && std::chrono::steady_clock::now() < deadline) {
            EXPECT_EQ(codec_loop_test(11, 0), 0);
        }
        ASSERT_EQ(result, 0) << "run " << run << ": no switch-off ended the loop";
        ASSERT_EQ(adev, nullptr) << "run " << run;
        ASSERT_EQ(openStreams(), "") << "run " << run << ": a loop runs on";
        std::string codec;
        ASSERT_EQ(common::readFile(kCodecRegisters, codec), 0);
        ASSERT_EQ(codec, "0xc3 0xdf\n") << "run " << run << ": the codec was left in the loop's setting";
    }
    unlink(kCodecRegisters);
}

TEST_F(AudioFxt, StandbysFromOutsideLeaveARunningLoopItsDevice) {
    LoopCall on(10);
    ASSERT_TRUE(playedBeyond(4224));
    EXPECT_EQ(do_input_standby(), 0);
    EXPECT_EQ(do_output_standby(), 0);
    EXPECT_NE(adev, nullptr) << "the loop's device stays the process's";
    // The loop opens its streams again and goes on.
    EXPECT_TRUE(playedBeyond(playedBytes() + 4224 * 3));
    EXPECT_EQ(codec_loop_test(10, 0), 0);
    ASSERT_EQ(on.end(), 0) << "the switch-off did not end the loop";
    EXPECT_EQ(openStreams(), "");
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
}

TEST_F(AudioFxt, LoopWhoseCaptureFailsPlaysSilenceAtItsPace) {
    ASSERT_TRUE(card.set("card0", "capture/0", std::string(4224 * 2, 'f')));
    ASSERT_TRUE(card.fail("card0", "read", EIO));
    std::thread loop([] { EXPECT_EQ(codec_loop_test(10, 1), 0); });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (card.get("card0", "played/0").size() < 4224 * 2 * 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(codec_loop_test(10, 0), 0);
    loop.join();
    const std::string played = card.get("card0", "played/0");
    ASSERT_GE(played.size(), 4224u * 2 * 3);
    EXPECT_EQ(played.find_first_not_of('0'), std::string::npos) << "only silence is played";
}

TEST_F(AudioFxt, SecondMicLoopUsesTheVoicePortAndWritesTheCodecRegisters) {
    for (const char* dir : {"/sys/devices", "/sys/devices/platform", "/sys/devices/platform/tolva_codec"}) {
        mkdir(dir, 0755);
    }
    unlink(kCodecRegisters);
    ASSERT_EQ(mkfifo(kCodecRegisters, 0666), 0);
    std::mutex lock;
    std::condition_variable more;
    std::string written;
    auto seen = [&](const char* text) { return written.find(text) != std::string::npos; };
    // One reader for the whole test, with a writer of its own held open. Each write of the library opens the file
    // anew: a reader that closed after one write's end would leave the next writer, already open, a FIFO without
    // a reader, and its write would end the test by SIGPIPE. Held open, the reads block instead of ending.
    const int fd = open(kCodecRegisters, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int keep = open(kCodecRegisters, O_WRONLY | O_CLOEXEC);
    ASSERT_GE(keep, 0);
    ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0);
    std::thread reader([&] {
        char buf[256];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            std::lock_guard guard(lock);
            written.append(buf, static_cast<size_t>(n));
            more.notify_all();
            if (seen("0xc3 0xdf\n")) {
                break;
            }
        }
    });
    std::thread loop([] { EXPECT_EQ(codec_loop_test(11, 1), 0); });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(more.wait_for(guard, 30s, [&] { return seen("0xc3 0x63\n"); }));
    }
    EXPECT_EQ(card.get("card0", "open"), "3 in,3 out");
    EXPECT_EQ(ctl("Pcm To Codec"), "1");
    EXPECT_EQ(ctl("Hpl Mixer Mono Voice Switch"), "1");
    EXPECT_EQ(codec_loop_test(11, 0), 0);
    loop.join();
    reader.join();
    close(keep);
    close(fd);
    EXPECT_EQ(written, "0xc9 0x35\n0xc3 0x63\n0xc3 0xdf\n");
    EXPECT_EQ(card.get("card0", "open"), "");
}

TEST_F(AudioFxt, FmRouteOnAndOff) {
    codec_fm_hp_enable(1);
    EXPECT_EQ(ctl("Hpl Mixer Left Line Switch"), "1");
    EXPECT_EQ(ctl("Line Volume"), "29,29");
    EXPECT_EQ(adev_opened, 1);
    codec_fm_hp_enable(0);
    EXPECT_EQ(ctl("Hpr Mixer Right Line Switch"), "0");
}

}  // namespace
