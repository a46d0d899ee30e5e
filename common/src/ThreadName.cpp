#include "common/ThreadName.h"

#include <sys/prctl.h>

namespace common {

void nameThisThread(const char* name) {
    // PR_SET_NAME cuts the name to what the task's comm holds; pthread_setname_np would refuse it instead.
    prctl(PR_SET_NAME, name, 0, 0, 0);
}

}  // namespace common
