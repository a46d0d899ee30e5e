// Pairing by match code on the master: the uevent task waits for "MATCHCODE_STATE=UP", the pairing task moves
// the modem to the default password, has the device make a new one, hands it to the slave ("ZOR_MASTER_PW"),
// confirms ("ZOR_PW_RECV") and then programs it on its own modem.

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "dpc/Leds.h"
#include "dpc/ZorProcessorMaster.h"
#include "runtime/Log.h"

namespace zor {

namespace {

constexpr int kTickMs = 100;
constexpr size_t kUeventMax = 1024;

void fillRecordValue(ParamValue& value, const zor_paired_t& record) {
    memset(value, 0, sizeof(value));
    memcpy(value, &record, sizeof(record));
}

}  // namespace

uint8_t ZorProcessorMaster::bindedStatus() {
    std::lock_guard lock(mBindedMutex);
    return mBindedStatus;
}

void ZorProcessorMaster::requestPairing() {
    std::lock_guard lock(mBindedMutex);
    mPairedRequest = true;
}

void ZorProcessorMaster::stopPairing() {
    if (mUeventStarted) {
        mUevents.stop();
        mZorRecvUEventTask.join();
        mUeventStarted = false;
    }
    if (mPairingStarted) {
        mPairingRunning = false;
        mPairingWake.post();
        mZorMacthCodePairedTask.join();
        mPairingStarted = false;
    }
}

bool ZorProcessorMaster::RecvUEventTask() {
    char text[kUeventMax + 1];
    for (;;) {
        const ssize_t n = mUevents.receive(std::span<char>(text, kUeventMax));
        if (n == 0) {
            return false;  // stopped
        }
        if (n < 0) {
            // An interrupted, overflowed or refused receive loses one message, not the listener.
            if (n != -EINTR) {
                runtime::Thread::sleep(kTickMs);
            }
            continue;
        }
        const auto len = static_cast<size_t>(n);
        text[len] = '\0';
        for (size_t i = 0; i < len; ++i) {
            if (text[i] == '\0') {
                text[i] = ' ';
            }
        }
        if (std::string_view(text, len).find("MATCHCODE_STATE=UP") != std::string_view::npos) {
            LOGD("received MATCHCODE_STATE=UP");
            requestPairing();
        }
    }
}

bool ZorProcessorMaster::macthCodePairedTask() {
    zor_paired_t record{};
    int counter = 0;
    setBindedStatus(BIND_IDLE, true);
    while (mPairingRunning) {
        pairingTick(record, counter);
        mPairingWake.wait(kTickMs);  // the tick's sleep, cut short by the processor's stop
    }
    return false;
}

void ZorProcessorMaster::setBindedStatus(uint8_t status, bool mirror) {
    {
        std::lock_guard lock(mBindedMutex);
        mBindedStatus = status;
    }
    if (mirror) {
        mZorNetworkManager->zor_set_binded_status(status);
    }
}

void ZorProcessorMaster::sendPassword(const zor_paired_t& record, int& counter) {
    ParamId id;
    runtime::fillField(id, "ZOR_MASTER_PW");
    ParamValue value;
    fillRecordValue(value, record);
    setLed(Led::Two, 3);
    sendMavlinkParamExtSet(MAVLINK_SYS_ID, kSlaveComponentId, id, value);
    LOGD("start timer %d\n", counter);
    ++counter;
    LOGD("start timer %d\n", counter);
}

void ZorProcessorMaster::confirm(const zor_paired_t& record, int& counter) {
    {
        std::lock_guard lock(mBindedMutex);
        mBindedStatus = BIND_CONFIRMING;  // the manager's copy stays at 2 while this lasts
        mPairedCodeRecv = kNoAnswer;
    }
    LOGD("binded status to %d\n", BIND_CONFIRMING);
    counter = 1;
    sendConfirmation(record);
}

void ZorProcessorMaster::sendConfirmation(const zor_paired_t& record) {
    ParamId id;
    runtime::fillField(id, "ZOR_PW_RECV");
    ParamValue value;
    fillRecordValue(value, record);
    sendMavlinkParamExtSet(MAVLINK_SYS_ID, kSlaveComponentId, id, value);
}

void ZorProcessorMaster::startRun(zor_paired_t& record, int& counter) {
    LOGD("Get OFDM paired");
    mZorMaster->zor_set_default_connect();
    // A fresh record each run: never an old password, nor an empty one when no new one could be made.
    record = zor_paired_t{};
    if (mZorMaster->zor_get_paired_info(&record) != 0) {
        LOGE("no new pairing password, the run ends");
        setBindedStatus(BIND_IDLE, false);
        mZorMaster->zor_set_paired_connect();
        mZorNetworkManager->zor_set_binded_status(BIND_IDLE);
        return;
    }
    {
        std::lock_guard lock(mBindedMutex);
        mBindedStatus = BIND_SENDING_PASSWORD;
        mPairedCodeRecv = kNoAnswer;
    }
    LOGD("binded status to %d\n", BIND_SENDING_PASSWORD);
    mZorNetworkManager->zor_set_binded_status(BIND_SENDING_PASSWORD);
    counter = 0;
    sendPassword(record, counter);
}

void ZorProcessorMaster::applyPassword() {
    mZorMaster->zor_set_paired_connect();
    setBindedStatus(BIND_IDLE, true);
}

void ZorProcessorMaster::pairingTick(zor_paired_t& record, int& counter) {
    bool started = false;
    uint8_t state = BIND_IDLE;
    uint8_t answer = kNoAnswer;
    {
        std::lock_guard lock(mBindedMutex);
        // A request during a run is dropped.
        if (std::exchange(mPairedRequest, false) && mBindedStatus == BIND_IDLE) {
            mBindedStatus = BIND_REQUESTED;
            started = true;
        }
        state = mBindedStatus;
        answer = mPairedCodeRecv;
    }
    if (started) {
        LOGD("binded status to %d\n", BIND_REQUESTED);
        mZorNetworkManager->zor_set_binded_status(BIND_REQUESTED);
        return;
    }
    switch (state) {
        case BIND_REQUESTED:
            startRun(record, counter);
            break;
        case BIND_SENDING_PASSWORD:
            if (answer == PARAM_ACK_ACCEPTED) {
                confirm(record, counter);
            } else if (counter >= kPasswordTimeoutTicks) {
                // No slave took the new password: the master keeps the one it had, so the link it had stays.
                LOGE("Paired Code timeout");
                setBindedStatus(BIND_IDLE, false);
                mZorMaster->zor_restore_password();
                mZorMaster->zor_set_paired_connect();
                mZorNetworkManager->zor_set_binded_status(BIND_IDLE);
            } else if (counter % kPasswordResendTicks == 0) {
                sendPassword(record, counter);
            } else {
                ++counter;
                LOGD("start timer %d\n", counter);
            }
            break;
        case BIND_CONFIRMING:
            if (answer == PARAM_ACK_ACCEPTED) {
                setBindedStatus(BIND_APPLYING, true);
                LOGD("binded status to %d\n", BIND_APPLYING);
                applyPassword();
            } else if (counter >= kConfirmTicks) {
                // The slave holds the password since its ACK of ZOR_MASTER_PW: the master adopts it too.
                LOGD("Paired Code timeout, set paired connect");
                setBindedStatus(BIND_APPLYING, true);
            } else {
                ++counter;
                sendConfirmation(record);
            }
            break;
        case BIND_APPLYING:
            applyPassword();
            break;
        default:
            break;
    }
}

}  // namespace zor
