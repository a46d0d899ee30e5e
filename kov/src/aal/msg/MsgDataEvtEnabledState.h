#pragma once
// The value of an event subscription (KOV_ENABLE_EVENT): whether `mComp` subscribes to the radio events or stops.
// Its component belongs to this daemon's registry, which is why the value lives here and not with the shared
// value family. Text "YES"/"NO", or "YES,<component id>,<system id>" once a component is named.

#include <runtime/MsgData.h>

#include "aal/dpc/Component.h"

namespace kov {

class MsgDataEvtEnabledState final : public runtime::MsgData {
public:
    MsgDataEvtEnabledState();

    /// One word field, or the word and a component id and system id (low 8 bits each). False otherwise; a
    /// rejected text leaves the value as it was.
    bool setValue(char* text);
    bool parse(char* text) override { return setValue(text); }
    void updateString() override;

    void setEnabled(bool enabled);
    void setComponent(const Component& component);
    bool getEnabled() const { return mEnabled; }
    const Component& getComponent() const { return *mComp; }

private:
    bool mEnabled = false;
    const Component* mComp;
};

}  // namespace kov
