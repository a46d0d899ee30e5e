// qv-pex-sa: the service agent, through which a maintenance tool controls the unit's logs and services.

#include "ServiceAgent.h"

int main(int argc, char** argv) {
    // Never destroyed: detached waiter threads may still report a child's end while the process exits.
    static auto* agent = new sa::ServiceAgent();
    return agent->run(argc, argv);
}
