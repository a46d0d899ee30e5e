#pragma once
// A manager place-holder in the start-up order: it holds nothing yet, and its start always succeeds.

#include <runtime/Singleton.h>

namespace kov {

class UpgradeManager : public runtime::Singleton<UpgradeManager> {
    friend runtime::Singleton<UpgradeManager>;

private:
    UpgradeManager() : mConstructedDone(true) {}
    bool init() { return mConstructedDone; }

    bool mConstructedDone;
};

}  // namespace kov
