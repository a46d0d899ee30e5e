#pragma once
// The AT multiplexer: TS 27.010 framing (basic and advanced option) of up to 42 DLCs over one device,
// answering the far end as the responding station. Two instances serve the two mux slots. An instance
// starts, and in this system stays, in pass-through mode: device bytes are DLC 0 data and back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace rvxd {

inline constexpr int AMUX_MAX_DLC = 42;
inline constexpr int AMUX_LINK_DATA = 0;
inline constexpr int AMUX_LINK_COMMAND = 1;
inline constexpr int AMUX_EXIT_TO_SERIAL = 2;
inline constexpr uint8_t AMUX_DLC_CLOSED = 2;
inline constexpr uint8_t AMUX_DLC_OPENED = 3;

struct AmuxDevice {
    int (*open)(const char* name) = nullptr;
    int (*close)(int handle) = nullptr;
    int (*write)(int handle, const uint8_t* data, int len, int param) = nullptr;
    int (*read)(int handle, uint8_t* buf, int len, int timeout_ms) = nullptr;
    int (*config)(int handle, int baud, int bits, int parity, int stop) = nullptr;
    int readLen = 0;
    void (*state)(int dlc, int state, int flag) = nullptr;
};

/// The 27.010 frame check sequence over `data`: the value to transmit.
uint8_t amux_fcs(std::span<const uint8_t> data);
/// True when `covered` followed by `fcs` checks good.
bool amux_fcs_ok(std::span<const uint8_t> covered, uint8_t fcs);
/// A whole frame of either option, escaped for the advanced option.
std::vector<uint8_t> amux_build_frame(bool advanced, uint8_t address, uint8_t control, std::span<const uint8_t> info);

class Amux {
public:
    explicit Amux(int instance);
    ~Amux();
    /// Registration is refused (with an assertion report) once started.
    void registerDevice(const AmuxDevice& device);
    int initex(const char* name);
    int exit();
    int write(int flag, uint8_t dlc, const uint8_t* data, size_t len);
    /// Length, -1 time-out, -2 node larger than size (kept), -3 DLC closed, -4 DLC opened, -5 down.
    int read(int flag, uint8_t* dlc, uint8_t* buf, size_t size, int timeout_ms);
    int linkControl(uint8_t dlc, int control, const uint8_t* arg);
    int commConfig(int baud, int bits, int parity, int stop);
    bool started() const;

    /// Feeds device bytes as the recv task does (tests use it to play the far end).
    void deliverDeviceBytes(const uint8_t* data, size_t len);
    /// Switches framing on, as a host request would; nothing in the unit does so.
    void enterMultiplexerMode(bool advanced);

    struct Impl;

private:
    std::unique_ptr<Impl> mImpl;
};

/// Instance of mux slot 1 or 2.
Amux& amux_instance(int slot);

}  // namespace rvxd
