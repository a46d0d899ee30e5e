#include "main/Component.h"

#include "runtime/Log.h"

namespace zor {
namespace {

const Component kNull(Component::ROLE_INVALID, "");
const Component kMaster(Component::ROLE_ZOR_MASTER, "master");
const Component kSlave(Component::ROLE_ZOR_SLAVE, "slave");
const Component kExt(Component::ROLE_ZOR_EXT, "ext");

// The records themselves are constants; only the choice of the own one is state.
const Component* sInst = nullptr;

}  // namespace

int Component::initialize(ROLE role) {
    if (sInst != nullptr) {
        return 0;
    }
    switch (role) {
        case ROLE_ZOR_MASTER:
            sInst = &kMaster;
            break;
        case ROLE_ZOR_SLAVE:
            sInst = &kSlave;
            break;
        case ROLE_ZOR_EXT:
            sInst = &kExt;
            break;
        default:
            log_print("Got a wrong role value: %d", static_cast<int>(role));
            return -4;
    }
    return 0;
}

int Component::deinitialize() {
    sInst = nullptr;
    return 0;
}

const Component& Component::getCurComponent() {
    return sInst != nullptr ? *sInst : kNull;
}
const Component& Component::null() {
    return kNull;
}
const Component& Component::defaultMaster() {
    return kMaster;
}
const Component& Component::defaultSlave() {
    return kSlave;
}
const Component& Component::defaultExt() {
    return kExt;
}

}  // namespace zor
