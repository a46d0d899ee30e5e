#pragma once
// Told of every radio event the modem reports, on the AT reader thread, with a value that lives only for the
// call. An observer must not register or unregister observers and must not wait for an AT reply from there.

namespace kov {

class SettingsObserver {
public:
    virtual void onNotify(int msgId, const void* msgData) = 0;
    virtual ~SettingsObserver() = default;
};

}  // namespace kov
