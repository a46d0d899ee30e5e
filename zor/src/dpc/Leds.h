#pragma once
// The three LEDs of the radio board. The driver behind each sysfs file shows a value 0 to 3 as a light
// pattern: LED 2 is the link (1 up, 2 down, 3 while a pairing password goes out); the self-test uses all three.

namespace zor {

enum class Led { One, Two, Three };

/// Writes `value` (0 to 3) into the LED's file; a failure is logged.
void setLed(Led led, int value);

}  // namespace zor
