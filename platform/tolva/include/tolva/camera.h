#pragma once
// The camera driver's requests on /dev/video0 beside the standard input selection. Each takes one 32-bit value.

#include <cstdint>

namespace tolva {

inline constexpr const char* kCameraDevice = "/dev/video0";
/// Starts the preview of the main (1) or the second (0) camera.
inline constexpr uint32_t kCameraPreview = 0xC0045662;
/// Runs a control operation (0 or 1); a result of 0 or more is the operation's outcome.
inline constexpr uint32_t kCameraControl = 0xC0045663;
/// VIDIOC_S_INPUT of the video interface.
inline constexpr uint32_t kCameraSelectInput = 0xC0045627;

}  // namespace tolva
