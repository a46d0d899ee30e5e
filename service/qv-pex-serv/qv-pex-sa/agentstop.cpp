// agentstop: stops the service agent through its pid file: SIGUSR2 has it stop its log collectors and ask
// init to stop its service. It does not wait for the agent and always ends with status 0.

#include <signal.h>

#include <cerrno>
#include <cstring>

#include <android/log.h>

#include "qv_pex_pub/pub_status.h"
#include "qv_pex_pub/pub_util.h"

namespace {

constexpr const char* kTag = "agentstop";
constexpr const char* kPidFile = "/tmp/qv-pex-sa.pid";
constexpr const char* kAgent = "qv-pex-sa";

}  // namespace

int main() {
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s()", "main");
    int running = 0;
    int pid = 0;
    // The pid file outlives the agent: only a pid that still runs the agent is signalled, never a stranger
    // that got the number since, nor a group (0, -1).
    pub_util_get_pid_and_check_run(kPidFile, kAgent, &running, &pid);
    if (!running || pid <= 0) {
        __android_log_print(ANDROID_LOG_DEBUG, kTag, "FILE-%s, LINE-%d, FUNC-%s(), error_code=%d, errno=%d", __FILE__,
                            __LINE__, __func__, qv_pex_pub::PUB_ERR_SYSCALL, errno);
        __android_log_print(ANDROID_LOG_DEBUG, kTag, "no running %s in %s", kAgent, kPidFile);
        return 0;
    }
    if (kill(pid, SIGUSR2) != 0) {
        __android_log_print(ANDROID_LOG_DEBUG, kTag, "kill(%d, SIGUSR2) errno[%d-%s]", pid, errno, strerror(errno));
    }
    return 0;
}
