#pragma once
// The terminal settings of the AT channels: one set for all channels of the unit, set by the built-in
// commands, read by the data path and the error replies. Atomic: every COM thread reads them.

#include <atomic>

namespace rvxd {

struct TerminalSettings {
    std::atomic<int> echo{0};     ///< E
    std::atomic<int> verbose{1};  ///< V
    std::atomic<int> cmee{1};     ///< error reporting mode
    std::atomic<int> s3{13};      ///< line end
    std::atomic<int> s4{10};      ///< line feed
    std::atomic<int> s5{8};       ///< backspace

    void reset() {
        echo = 0;
        verbose = 1;
        cmee = 1;
        s3 = 13;
        s4 = 10;
        s5 = 8;
    }
};

TerminalSettings& terminal();

}  // namespace rvxd
