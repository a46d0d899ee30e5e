#pragma once
// Thread priorities, as nice values: lower is more urgent.

namespace android {

enum {
    PRIORITY_DEFAULT = 0,
    PRIORITY_AUDIO = -16,
};

}  // namespace android
