#include "links/LinkBase.h"

#include "links/DataReceiver.h"

namespace zor {

LinkBase::LinkBase() : runtime::Link(runtime::WritePolicy::keepForNextSignal(), LOG_LEVEL_ERR) {}

int LinkBase::setDataReceiver(DataReceiver* receiver) {
    if (receiver == nullptr) {
        return -4;
    }
    mDataReceiver = receiver;
    return 0;
}

int LinkBase::unSetDataReceiver() {
    mDataReceiver = nullptr;
    return 0;
}

void LinkBase::readBufferReady(runtime::CBuffer* buffer) {
    if (DataReceiver* receiver = mDataReceiver.load()) {
        receiver->dataReceived(buffer);
    }
}

}  // namespace zor
