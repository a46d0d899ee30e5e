/*
 * Holds a subscription switch with an optional component and keeps its text form in step. Each
 * path that changes a member, whether setValue() or a setter, ends in updateString().
 */
#include "aal/msg/MsgDataEvtEnabledState.h"

namespace kov {

// mComp is never null: it starts at the registry's null component, so other methods dereference it
// unchecked.
MsgDataEvtEnabledState::MsgDataEvtEnabledState() : mComp(&Component::null()) {
    updateString();
}

bool MsgDataEvtEnabledState::setValue(char* text) {
    if (!text) {
        return false;
    }
    Field fields[MAX_VALUE_SIZE];
    int count = splitString(text, ",", fields, MAX_VALUE_SIZE);
    bool enabled = false;
    // Two fields are refused: a component id without a system id names nothing.
    if ((count != 1 && count != 3) || !parseWord(fields[0], &enabled)) {
        return false;
    }
    // A lone word keeps the component already set; "NO" after "YES,1,2" gives "NO,1,2".
    const Component* component = mComp;
    if (count == 3) {
        auto id = static_cast<Component::Id>(parseNumber(fields[1]) & 0xff);
        auto sid = static_cast<Component::Sid>(parseNumber(fields[2]) & 0xff);
        component = &Component::getComponent(id, sid);
    }
    if (enabled == mEnabled && *component == *mComp) {
        return true;
    }
    mEnabled = enabled;
    mComp = component;
    updateString();
    return true;
}

void MsgDataEvtEnabledState::updateString() {
    const char* word = mEnabled ? "YES" : "NO";
    if (*mComp == Component::null()) {
        setString("%s", word);
    } else {
        setString("%s,%d,%d", word, mComp->getId(), mComp->getSid());
    }
}

void MsgDataEvtEnabledState::setEnabled(bool enabled) {
    if (enabled != mEnabled) {
        mEnabled = enabled;
        updateString();
    }
}

void MsgDataEvtEnabledState::setComponent(const Component& component) {
    if (!(component == *mComp)) {
        // Stores the address, not a copy, so the component must outlive this value.
        mComp = &component;
        updateString();
    }
}

}  // namespace kov
