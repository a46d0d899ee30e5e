// A peer process for the Binder tests.
//   binder_peer serve NAME               serves a TestService under NAME
//   binder_peer register WATCHER NAME    serves a TestService under NAME and asks WATCHER to watch it

#include <cstdio>
#include <cstring>

#include "TestService.h"
#include "binder/IPCThreadState.h"
#include "binder/IServiceManager.h"
#include "binder/ProcessState.h"

int main(int argc, char** argv) {
    using namespace android;
    if (argc < 3) {
        fprintf(stderr, "usage: binder_peer serve NAME | register WATCHER NAME\n");
        return 2;
    }
    const bool registering = strcmp(argv[1], "register") == 0 && argc == 4;
    const sp<TestService> service = sp<TestService>::make();
    const sp<IServiceManager> sm = defaultServiceManager();
    if (const status_t status = sm->addService(String16(argv[registering ? 3 : 2]), service); status != NO_ERROR) {
        fprintf(stderr, "binder_peer: addService: %d\n", status);
        return 1;
    }
    ProcessState::self()->startThreadPool();
    if (registering) {
        const sp<IBinder> watcher = sm->getService(String16(argv[2]));
        if (watcher == nullptr) {
            fprintf(stderr, "binder_peer: no %s\n", argv[2]);
            return 1;
        }
        Parcel data;
        Parcel reply;
        data.writeInterfaceToken(ITest::descriptor);
        data.writeStrongBinder(service);
        watcher->transact(ITest::WATCH, data, &reply);
    }
    IPCThreadState::self()->joinThreadPool(true);
    return 0;
}
