// servicemanager: the board's directory of Binder services. Started by init before every other service.

#define LOG_TAG "servicemanager"

#include "ServiceManager.h"
#include "binder/IPCThreadState.h"
#include "binder/ProcessState.h"
#include "utils/Log.h"

int main() {
    using namespace android;
    const sp<ServiceManager> manager = sp<ServiceManager>::make();
    if (const status_t status = ProcessState::self()->becomeContextManager(manager); status != NO_ERROR) {
        ALOGE("cannot become the service manager: %d", status);
        return 1;
    }
    // A lookup of a service that is not there yet holds its Binder thread for up to 5 s: leave room for
    // many such waits beside the registrations that end them.
    ProcessState::self()->setThreadPoolMaxThreadCount(63);
    IPCThreadState::self()->joinThreadPool(true);
    return 0;
}
