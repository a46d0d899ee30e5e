// serial-bench: MAVLink across both units of a paired link, from the flight controller's serial port on the air
// unit to ground control on the ground unit, and back. run-serial-bench boots and pairs the units, then runs it
// inside the air unit's board with descriptors that it hands in: the far side of the air unit's /dev/ttyS0 (a
// pty, which kov holds as the flight controller's port), a UDP socket in the ground unit's network, connected to
// kov's ground-control port 14550, and the ground unit's UDP counters.
//
// A pty has no baud rate, so the bench plays the wire: at 921600 bit/s, 8N1, a byte takes ten bit times, and a
// frame is written whole at the moment its last byte would have arrived, 92 160 bytes a second at most. A frame
// that the port cannot take at its moment is refused, as a UART's full receive buffer drops what comes. Each
// frame carries its number in its first field (a counter or a time in every message used), so the receiver
// sees which frames were lost, which came late or twice (out of order: a late one still counts as delivered,
// once), and how long each took from the moment it went in. It prints a Markdown table.
//
// Where frames are lost, the UDP receive buffers on the way say how many datagrams they dropped: those of the air
// unit (the bench runs in its network), those of the ground unit (GROUND_SNMP_FD, its /proc/net/snmp), and the
// bench's own socket, which is left out of the ground unit's count. A daemon's full write buffer drops frames
// and says so in its log.
//
//   serial-bench SERIAL_FD GROUND_CONTROL_FD GROUND_SNMP_FD

#include <fcntl.h>
#include <linux/sock_diag.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <mavlink.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBitsPerSecond = 921600;
constexpr double kBitsPerByte = 10;  // 8N1: a start bit, eight data bits, a stop bit
constexpr double kSerialBytesPerSecond = kBitsPerSecond / kBitsPerByte;
constexpr auto kRunTime = std::chrono::seconds(10);
constexpr auto kQuietEnd = std::chrono::milliseconds(500);  // a run ends this long after its last arrival
constexpr auto kLongestTail = std::chrono::seconds(5);
constexpr auto kFlowDeadline = std::chrono::seconds(60);
constexpr auto kGreeting = std::chrono::seconds(1);
constexpr int kReceiveBuffer = 1 << 20;       // so that the bench's own socket is not where frames are lost
constexpr size_t kMostUnpaced = 4'000'000;    // frames numbered in a run that offers as fast as the port takes
constexpr uint32_t kRunNumbers = 10'000'000;  // each run numbers its frames from run * kRunNumbers + 1

struct Ids {
    uint8_t system;
    uint8_t component;
};
constexpr Ids kFlightController{1, 1};
constexpr Ids kGroundControl{255, 0};

using Pack = void (*)(Ids from, uint32_t number, mavlink_message_t* msg);

/// One kind of frame in a stream and how many of it come in each cycle of the stream.
struct Kind {
    const char* name;
    int perCycle;
    Pack pack;
};

// An autopilot's telemetry at a high stream rate: attitude and IMU most often, position and outputs next, the
// slow status last. Every field that MAVLink 2 could trim is set, so each frame has its message's full size.
constexpr Kind kTelemetry[] = {
    {"ATTITUDE", 10,
     [](Ids f, uint32_t n, mavlink_message_t* m) {
         mavlink_msg_attitude_pack(f.system, f.component, m, n, 0.01f, -0.02f, 1.5f, 0.001f, 0.002f, 0.003f);
     }},
    {"RAW_IMU", 5,
     [](Ids f, uint32_t n, mavlink_message_t* m) {
         mavlink_msg_raw_imu_pack(f.system, f.component, m, n, 12, -8, -1000, 3, 4, 5, 210, -40, 380, 1, 3500);
     }},
    {"GLOBAL_POSITION_INT", 5,
     [](Ids f, uint32_t n, mavlink_message_t* m) {
         mavlink_msg_global_position_int_pack(f.system, f.component, m, n, 473977420, 85455940, 488000, 20000, 120, -35,
                                              4, 27000);
     }},
    {"SERVO_OUTPUT_RAW", 4,
     [](Ids f, uint32_t n, mavlink_message_t* m) {
         mavlink_msg_servo_output_raw_pack(f.system, f.component, m, n, 0, 1500, 1510, 1490, 1505, 1100, 1100, 1100,
                                           1100, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000);
     }},
    {"SCALED_PRESSURE", 2,
     [](Ids f, uint32_t n, mavlink_message_t* m) {
         mavlink_msg_scaled_pressure_pack(f.system, f.component, m, n, 1013.2f, 0.3f, 2150, 2100);
     }},
    {"GPS_RAW_INT", 2,
     [](Ids f, uint32_t n, mavlink_message_t* m) {
         mavlink_msg_gps_raw_int_pack(f.system, f.component, m, n, 3, 473977420, 85455940, 488000, 80, 120, 50, 27000,
                                      14, 536000, 900, 1400, 200, 5000, 27000);
     }},
    {"SYS_STATUS", 1,
     [](Ids f, uint32_t n, mavlink_message_t* m) {
         mavlink_msg_sys_status_pack(f.system, f.component, m, n, 0x3fffff, 0x3fffff, 250, 15800, 1200, 76, 1, 2, 3, 4,
                                     5, 6);
     }},
    {"HEARTBEAT", 1,
     [](Ids f, uint32_t n, mavlink_message_t* m) {
         mavlink_msg_heartbeat_pack(f.system, f.component, m, MAV_TYPE_QUADROTOR, MAV_AUTOPILOT_GENERIC,
                                    MAV_MODE_FLAG_CUSTOM_MODE_ENABLED, n, MAV_STATE_ACTIVE);
     }},
};

// Ground control steering the vehicle: attitude and position targets for the flight controller, and its
// heartbeat.
constexpr Kind kControl[] = {
    {"SET_ATTITUDE_TARGET", 5,
     [](Ids f, uint32_t n, mavlink_message_t* m) {
         const float q[4] = {0.99f, 0.01f, 0.02f, 0.03f};
         mavlink_msg_set_attitude_target_pack(f.system, f.component, m, n, kFlightController.system,
                                              kFlightController.component, 7, q, 0.1f, 0.2f, 0.3f, 0.5f);
     }},
    {"SET_POSITION_TARGET_LOCAL_NED", 4,
     [](Ids f, uint32_t n, mavlink_message_t* m) {
         mavlink_msg_set_position_target_local_ned_pack(f.system, f.component, m, n, kFlightController.system,
                                                        kFlightController.component, MAV_FRAME_LOCAL_NED, 0x0dc7, 10, 5,
                                                        -20, 1, 0.5f, 0.1f, 0.01f, 0.02f, 0.03f, 1.2f, 0.1f);
     }},
    {"HEARTBEAT", 1,
     [](Ids f, uint32_t n, mavlink_message_t* m) {
         mavlink_msg_heartbeat_pack(f.system, f.component, m, MAV_TYPE_GCS, MAV_AUTOPILOT_INVALID, 0, n,
                                    MAV_STATE_ACTIVE);
     }},
};

/// The kinds of one cycle, interleaved: the frequent ones spread through it rather than bunched.
std::vector<const Kind*> cycleOf(std::span<const Kind> kinds) {
    std::vector<const Kind*> cycle;
    const int most = std::max_element(kinds.begin(), kinds.end(), [](const Kind& a, const Kind& b) {
                         return a.perCycle < b.perCycle;
                     })->perCycle;
    for (int round = 0; round < most; ++round) {
        for (const Kind& kind : kinds) {
            if (kind.perCycle > round) {
                cycle.push_back(&kind);
            }
        }
    }
    return cycle;
}

/// The frame's number: the first four bytes of the payload, where every message used has its counter or time.
uint32_t numberOf(const mavlink_message_t& msg) {
    uint32_t number = 0;
    memcpy(&number, _MAV_PAYLOAD(&msg), sizeof(number));
    return number;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

/// Writes all of `data`, waiting for room when the descriptor (non-blocking) is full; false on an error.
bool writeWhole(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n > 0) {
            data += n;
            length -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0) {
                return false;
            }
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

/// Where a stream's frames go in. `offer` returns false when the port refuses the frame.
struct Entry {
    bool (*offer)(int fd, const uint8_t* data, size_t length);
    int fd;
};

// The serial port: a frame that finds no room at all is refused; one that finds some room goes in whole, since a
// UART drops bytes where a full buffer meets them, not whole frames of ours part-written.
bool offerToSerial(int fd, const uint8_t* data, size_t length) {
    const ssize_t n = write(fd, data, length);
    if (n < 0) {
        return errno == EINTR ? offerToSerial(fd, data, length) : false;
    }
    return writeWhole(fd, data + n, length - static_cast<size_t>(n));
}

// Ground control sends one frame a datagram, as ground stations do.
bool offerToGroundControl(int fd, const uint8_t* data, size_t length) {
    return send(fd, data, length, 0) == static_cast<ssize_t>(length);
}

/// Datagrams dropped by full UDP receive buffers: RcvbufErrors of a network's /proc/net/snmp, read at offset 0
/// of the open file each time (-1 when unreadable).
long udpDrops(int snmp) {
    char text[8192];
    const ssize_t n = pread(snmp, text, sizeof(text) - 1, 0);
    if (n <= 0) {
        return -1;
    }
    text[n] = '\0';
    // Two lines start with "Udp:": the names of the counters, then their values in the same order.
    const char* names = strstr(text, "\nUdp:");
    const char* values = names != nullptr ? strstr(names + 1, "\nUdp:") : nullptr;
    if (values == nullptr) {
        return -1;
    }
    int column = 0;
    for (const char* at = names + 5; *at != '\n' && *at != '\0'; ++at) {
        if (*at == ' ') {
            ++column;
            if (strncmp(at + 1, "RcvbufErrors", 12) == 0) {
                break;
            }
        }
    }
    const char* value = values + 5;
    for (int i = 1; i < column && value != nullptr; ++i) {
        value = strchr(value + 1, ' ');
    }
    return value != nullptr ? atol(value) : -1;
}

/// What one socket's receive buffer dropped since it was made.
long socketDrops(int fd) {
    uint32_t meminfo[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof(meminfo);
    return getsockopt(fd, SOL_SOCKET, SO_MEMINFO, meminfo, &length) == 0 ? static_cast<long>(meminfo[SK_MEMINFO_DROPS])
                                                                         : -1;
}

/// The receive-buffer drops of both units and of the bench's socket, at one moment.
struct Drops {
    long air = 0;
    long ground = 0;
    long bench = 0;

    static Drops now(int airSnmp, int groundSnmp, int benchSocket) {
        const long bench = socketDrops(benchSocket);
        return {udpDrops(airSnmp), udpDrops(groundSnmp) - bench, bench};
    }
    Drops operator-(const Drops& before) const {
        return {air - before.air, ground - before.ground, bench - before.bench};
    }
};

/// What one run saw.
struct Result {
    uint32_t offered = 0;
    uint64_t offeredBytes = 0;
    uint32_t refused = 0;
    uint32_t delivered = 0;
    uint64_t deliveredBytes = 0;
    uint32_t badCrc = 0;
    uint32_t outOfOrder = 0;
    double seconds = 0;
    std::vector<double> delaysUs;
    Drops dropped;
};

/// One stream of numbered frames from `source`, offered at `bytesPerSecond` into `entry` for `runTime`, and read
/// from `exit` by a thread of its own. Frames of other senders on the way (zor's status, a ground station's
/// greeting) are passed over.
class Stream {
public:
    Stream(std::span<const Kind> kinds, Ids source, Entry entry, int exit, uint32_t firstNumber)
        : mCycle(cycleOf(kinds)), mSource(source), mEntry(entry), mExit(exit), mFirst(firstNumber) {}

    Result run(double bytesPerSecond, std::chrono::microseconds runTime) {
        const double seconds = std::chrono::duration<double>(runTime).count();
        const size_t most = bytesPerSecond > 0
                                ? static_cast<size_t>(bytesPerSecond * seconds / MAVLINK_NUM_NON_PAYLOAD_BYTES) + 1
                                : kMostUnpaced;
        mSentUs = std::make_unique<std::atomic<int64_t>[]>(most);
        mSeen.assign(most, false);
        mCapacity = most;
        mLastArrival = Clock::now();
        mSending = true;
        std::thread reader([this] { read(); });
        offer(bytesPerSecond, runTime);
        mEnded = Clock::now();
        mSending = false;
        reader.join();
        mResult.seconds = std::chrono::duration<double>(runTime).count();
        return std::move(mResult);
    }

private:
    void offer(double bytesPerSecond, std::chrono::microseconds runTime) {
        const auto start = Clock::now();
        double wireUs = 0;  // when the last byte of the frames so far has crossed the wire
        uint8_t bytes[MAVLINK_MAX_PACKET_LEN];
        for (uint32_t i = 0; i < mCapacity; ++i) {
            const Kind& kind = *mCycle[i % mCycle.size()];
            mavlink_message_t msg{};
            kind.pack(mSource, mFirst + i, &msg);
            const uint16_t length = mavlink_msg_to_send_buffer(bytes, &msg);
            if (bytesPerSecond > 0) {
                wireUs += static_cast<double>(length) * 1e6 / bytesPerSecond;
                const auto due = start + std::chrono::microseconds(static_cast<int64_t>(wireUs));
                if (due > start + runTime) {
                    break;
                }
                std::this_thread::sleep_until(due);
            } else if (Clock::now() > start + runTime) {
                break;
            }
            // Stored before the frame goes in, so that the reader finds it however soon the frame is back.
            mSentUs[i].store(nowUs(), std::memory_order_release);
            const bool taken = mEntry.offer(mEntry.fd, bytes, length);
            mResult.offered += 1;
            mResult.offeredBytes += length;
            mResult.refused += taken ? 0 : 1;
        }
    }

    void read() {
        mavlink_message_t rx{};
        mavlink_status_t status{};
        uint8_t buf[65536];
        uint32_t last = 0;
        while (!finished()) {
            pollfd p{mExit, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                continue;
            }
            const ssize_t n = ::read(mExit, buf, sizeof(buf));  // one datagram, or what the pty holds
            if (n <= 0) {
                continue;
            }
            const int64_t at = nowUs();
            for (ssize_t i = 0; i < n; ++i) {
                mavlink_message_t msg{};
                mavlink_status_t st{};
                const uint8_t framing = mavlink_frame_char_buffer(&rx, &status, buf[i], &msg, &st);
                if (framing == MAVLINK_FRAMING_BAD_CRC) {
                    mResult.badCrc += 1;
                } else if (framing == MAVLINK_FRAMING_OK && msg.sysid == mSource.system &&
                           msg.compid == mSource.component) {
                    arrived(msg, at, last);
                }
            }
        }
    }

    void arrived(const mavlink_message_t& msg, int64_t at, uint32_t& last) {
        const uint32_t number = numberOf(msg);
        if (number < mFirst || number - mFirst >= mCapacity) {
            return;  // a frame of an earlier run, or of the warm-up
        }
        mLastArrival = Clock::now();
        const uint32_t index = number - mFirst;
        if (number <= last || mSeen[index]) {
            mResult.outOfOrder += 1;
        }
        last = std::max(last, number);
        if (mSeen[index]) {
            return;
        }
        mSeen[index] = true;
        mResult.delivered += 1;
        mResult.deliveredBytes += MAVLINK_NUM_NON_PAYLOAD_BYTES + msg.len;
        mResult.delaysUs.push_back(static_cast<double>(at - mSentUs[index].load(std::memory_order_acquire)));
    }

    /// After the last frame went in: once nothing came for a while, or the tail has lasted long enough.
    bool finished() const {
        if (mSending) {
            return false;
        }
        const auto now = Clock::now();
        return now - std::max(mLastArrival, mEnded) >= kQuietEnd || now - mEnded >= kLongestTail;
    }

    std::vector<const Kind*> mCycle;
    Ids mSource;
    Entry mEntry;
    int mExit;
    uint32_t mFirst;
    size_t mCapacity = 0;
    std::unique_ptr<std::atomic<int64_t>[]> mSentUs;
    std::vector<bool> mSeen;
    std::atomic<bool> mSending{false};
    Clock::time_point mLastArrival;
    Clock::time_point mEnded;
    Result mResult;
};

/// Says "here is ground control" to the ground unit's daemon once a second: it answers whoever sent to it last.
class Greeter {
public:
    explicit Greeter(int fd)
        : mThread([this, fd] {
              while (!mStop) {
                  send(fd, "", 0, 0);
                  std::this_thread::sleep_for(kGreeting);
              }
          }) {}
    ~Greeter() {
        mStop = true;
        mThread.join();
    }

private:
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

std::string grouped(double value) {
    std::string digits = std::to_string(static_cast<long long>(value + 0.5));
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<size_t>(at), " ");
    }
    return digits;
}

std::string delay(double us) {
    char text[32];
    snprintf(text, sizeof(text), us >= 1000 ? "%.1f ms" : "%.0f us", us >= 1000 ? us / 1000 : us);
    return text;
}

void printRow(const char* what, const Result& r) {
    const uint32_t lost = r.offered - r.delivered;
    const double share = lost * 100.0 / std::max(1u, r.offered);
    char percent[16];
    snprintf(percent, sizeof(percent), lost > 0 && share < 0.01 ? "< 0.01" : "%.2f", share);
    std::string lostText = grouped(lost) + " (" + percent + " %)";
    if (r.refused > 0) {
        lostText += ", " + grouped(r.refused) + " of them refused by the full port";
    }
    std::string drops = "air " + grouped(static_cast<double>(r.dropped.air)) + ", ground " +
                        grouped(static_cast<double>(r.dropped.ground));
    if (r.dropped.bench != 0) {
        drops += ", the bench's own socket " + grouped(static_cast<double>(r.dropped.bench));
    }
    printf("| %s | %s frames/s, %s B/s | %s frames/s, %s B/s | %s | %u bad CRC, %u out of order | %s / %s | %s |\n",
           what, grouped(r.offered / r.seconds).c_str(),
           grouped(static_cast<double>(r.offeredBytes) / r.seconds).c_str(), grouped(r.delivered / r.seconds).c_str(),
           grouped(static_cast<double>(r.deliveredBytes) / r.seconds).c_str(), lostText.c_str(), r.badCrc, r.outOfOrder,
           delay(percentile(r.delaysUs, 0.5)).c_str(), delay(percentile(r.delaysUs, 0.99)).c_str(), drops.c_str());
    fflush(stdout);
}

/// Waits until frames cross from `entry` to `exit`: the radio may still be settling after the pairing.
bool flowing(std::span<const Kind> kinds, Ids source, Entry entry, int exit) {
    const auto deadline = Clock::now() + kFlowDeadline;
    for (uint32_t attempt = 1; Clock::now() < deadline; ++attempt) {
        Stream probe(kinds, source, entry, exit, attempt * kRunNumbers / 1000);
        if (probe.run(kSerialBytesPerSecond / 100, std::chrono::seconds(1)).delivered > 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: serial-bench SERIAL_FD GROUND_CONTROL_FD GROUND_SNMP_FD\n");
        return 2;
    }
    const int serial = atoi(argv[1]);
    const int ground = atoi(argv[2]);
    const int groundSnmp = atoi(argv[3]);
    const int airSnmp = open("/proc/net/snmp", O_RDONLY | O_CLOEXEC);
    if (udpDrops(airSnmp) < 0 || udpDrops(groundSnmp) < 0) {
        fprintf(stderr, "serial-bench: no UDP counters in /proc/net/snmp of the air unit or in descriptor %s\n",
                argv[3]);
        return 2;
    }
    if (fcntl(serial, F_SETFL, fcntl(serial, F_GETFL) | O_NONBLOCK) != 0 ||
        setsockopt(ground, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof(kReceiveBuffer)) != 0) {
        fprintf(stderr, "serial-bench: the descriptors %s and %s are not a pty and a socket\n", argv[1], argv[2]);
        return 2;
    }
    prctl(PR_SET_TIMERSLACK, 1UL);  // frames of 40 bytes are due every 430 us
    const Greeter greeter(ground);
    const Entry toSerial{offerToSerial, serial};
    const Entry toGround{offerToGroundControl, ground};
    if (!flowing(kTelemetry, kFlightController, toSerial, ground)) {
        fprintf(stderr, "serial-bench: no frame of the flight controller reached ground control\n");
        return 1;
    }
    if (!flowing(kControl, kGroundControl, toGround, serial)) {
        fprintf(stderr, "serial-bench: no frame of ground control reached the flight controller\n");
        return 1;
    }

    printf(
        "| serial link, 921600 bit/s 8N1, through both units (%lld s a run) | offered | delivered | lost | "
        "corrupted | delay median / 99th percentile | datagrams dropped by UDP receive buffers |\n"
        "|---|---|---|---|---|---|---|\n",
        static_cast<long long>(kRunTime.count()));
    const struct {
        const char* what;
        std::span<const Kind> kinds;
        Ids source;
        const Entry& entry;
        int exit;
        double load;
    } runs[] = {
        {"telemetry, flight controller to ground control, at the serial rate", kTelemetry, kFlightController, toSerial,
         ground, 1},
        {"control, ground control to the flight controller, at the serial rate", kControl, kGroundControl, toGround,
         serial, 1},
        {"telemetry at twice the serial rate", kTelemetry, kFlightController, toSerial, ground, 2},
        {"telemetry at four times the serial rate", kTelemetry, kFlightController, toSerial, ground, 4},
        {"telemetry at eight times the serial rate", kTelemetry, kFlightController, toSerial, ground, 8},
        {"telemetry at 16 times the serial rate", kTelemetry, kFlightController, toSerial, ground, 16},
        {"telemetry at 32 times the serial rate", kTelemetry, kFlightController, toSerial, ground, 32},
        {"telemetry as fast as the port takes it", kTelemetry, kFlightController, toSerial, ground, 0},
    };
    uint32_t number = 0;
    for (const auto& r : runs) {
        Stream stream(r.kinds, r.source, r.entry, r.exit, ++number * kRunNumbers);
        const Drops before = Drops::now(airSnmp, groundSnmp, ground);
        Result result = stream.run(r.load * kSerialBytesPerSecond, kRunTime);  // a load of 0: unpaced
        result.dropped = Drops::now(airSnmp, groundSnmp, ground) - before;
        printRow(r.what, result);
    }
    return 0;
}
