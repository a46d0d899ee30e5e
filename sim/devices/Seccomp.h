#pragma once
// Supervising a program's device calls with a seccomp filter that hands ioctl and open calls to a listener:
// the program runs unchanged, and the listener answers the calls on simulated devices and lets every other
// call go on as it would have.

#include <memory>
#include <vector>

#include "Device.h"

namespace device_sim {

/// Installs the filter on the calling thread (and what it execs and forks); the listener's descriptor, or -errno.
int installNotifyFilter();

/// Takes one pending call from `listener` and answers it from `devices`. False when the listener is gone (every
/// supervised process has ended).
bool answerNotification(int listener, const std::vector<std::unique_ptr<Device>>& devices);

}  // namespace device_sim
