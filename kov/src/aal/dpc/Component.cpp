/*
 * Keeps the table of MAVLink endpoints and answers which of them is the next hop toward a target.
 * initialize() needs Settings::ComponentRole to be set: it registers the fixed components, loads
 * the link configuration and then resolves the well-known peers. Routing enters at
 * getFwdComponent(), which asks the current component, whose class holds the hop table of its
 * role. The references handed out point to objects owned here and stay good until deinitialize().
 * The list lock is not recursive, so no function here may call another that takes it while holding
 * it.
 */
#include "aal/dpc/Component.h"

#include <cstdio>
#include <cstring>

#include <runtime/Log.h>

#include "aal/setting/Settings.h"

namespace kov {
namespace {

// Both vectors and both locks exist from process start; the well-known pointers are written only by
// initialize() and deinitialize() on the main thread and read without a lock by the routing threads.
std::mutex sComponentsLock;
// The vectors hold pointers, so growth moves only the pointers and references to the components
// stay valid.
std::vector<std::unique_ptr<Component>> sComponents;    // registered, in registration order
std::vector<std::unique_ptr<Component>> sUnknownComps;  // made up by lookups of unregistered pairs
std::unique_ptr<Component> sNullOwned;

std::mutex sSeqNoLock;
// Incremented before use, so the first component gets 1; after 65535 it wraps to 0.
uint16_t sSeqNo = 0;

const Component* sInst = nullptr;
const Component* sMaster = nullptr;
const Component* sSlave = nullptr;
const Component* sMerlok2m = nullptr;
const Component* sMerlok2s = nullptr;
const Component* sNull = nullptr;
const Component* sAll = nullptr;
const Component* sFC = nullptr;
const Component* sGimbal = nullptr;
const Component* sCamera = nullptr;
const Component* sGC = nullptr;

// A null component that exists before initialize() and after deinitialize(), so that no accessor ever hands
// out a dangling reference.
const Component& fallbackNull() {
    // Allocated once and not deleted, so it outlasts the other statics during process exit.
    static Component* const fallback = [] {
        auto* component = new Component("unknown", 0, 0, false);
        component->init();
        return component;
    }();
    return *fallback;
}

const Component& orNull(const Component* component) {
    return component ? *component : Component::null();
}

std::string_view nameOf(std::string_view name) {
    // Cuts at the first zero byte or at MAX_NAME_LEN, whichever comes first; strnlen is bounded by
    // the view's size, so the view needs no terminator.
    return name.substr(0, std::min<size_t>(strnlen(name.data(), name.size()), Component::MAX_NAME_LEN));
}

const Component& findByNameOrIds(const char* name, Component::Id id, Component::Sid sid) {
    std::vector<const Component*> found;
    // The name wins over the ids, and among equal names the one registered first. If neither
    // matches, getComponent() makes up an "unknown" component with these ids, so the well-known
    // pointers are set even for peers that are not configured.
    if (Component::getComponents(name, found) > 0) {
        return *found.front();
    }
    return Component::getComponent(id, sid);
}

}  // namespace

Component::Component(std::string_view name, Id id, Sid sid, bool known) : mId(id), mSid(sid), mIsKnown(known) {
    name = nameOf(name);
    memcpy(mName, name.data(), std::min<size_t>(name.size(), MAX_NAME_LEN - 1));
}

void Component::init() {
    uint16_t seq;
    {
        std::lock_guard lock(sSeqNoLock);
        seq = ++sSeqNo;
    }
    // The id lies lowest, the system id from bit 8 and the sequence number from bit 16: id 242,
    // system 1, sequence 3 give 0x301F2. Two objects with the same name and ids thus still differ
    // here, although operator== calls them equal.
    mUniqueId = UniqueId{mId} | (UniqueId{mSid} << 8) | (UniqueId{seq} << 16);
    // The full name is cut to 14 characters, like the names the log lines and tables have always shown.
    char fullName[64];
    // The cut can swallow the ids: "kov_master_242@1" becomes "kov_master_242", and
    // "flight_control_1@1" just "flight_control". The result is for display and cannot serve as a
    // key.
    snprintf(fullName, sizeof(fullName), "%s_%d@%d", mName, mId, mSid);
    memset(mFullName, 0, sizeof(mFullName));
    memcpy(mFullName, fullName, std::min<size_t>(strlen(fullName), 14));
    // A range test, so each id between the two bounds counts as one of kov's own.
    mIsKovComponent = mId >= ID_KOV_MASTER && mId <= ID_KOV_MERLOK2S;
}

const Component& Component::getFwdComponentInt(const Component& /*target*/) const {
    // A plain component knows no routes. Before initialize() the current component is such a one,
    // and getFwdComponent() therefore answers null().
    return null();
}

Component& Component::adopt(std::unique_ptr<Component> component, bool registered) {
    // Taken before the move below empties the pointer; the object itself stays where it is. Unlike
    // createComponent(), this does not look for duplicates.
    Component& ref = *component;
    std::lock_guard lock(sComponentsLock);
    (registered ? sComponents : sUnknownComps).push_back(std::move(component));
    return ref;
}

int Component::initialize() {
    if (sInst) {
        return 0;
    }
    std::unique_ptr<Component> master;
    std::unique_ptr<Component> slave;
    switch (Settings::ComponentRole) {
        case Settings::COMPONENT_MASTER:
            // Only the daemon's own side gets the class with a hop table; the peer is a plain
            // component that serves as a target and a hop.
            master = std::make_unique<ComponentMaster>(Settings::DefaultComponentNameMaster, ID_KOV_MASTER, SID_DEFAULT,
                                                       true);
            master->init();
            slave = std::make_unique<Component>(Settings::DefaultComponentNameSlave, ID_KOV_SLAVE, SID_DEFAULT, true);
            slave->init();
            // Still valid after adopt(), which moves the ownership and not the object.
            sInst = master.get();
            break;
        case Settings::COMPONENT_SLAVE:
            slave =
                std::make_unique<ComponentSlave>(Settings::DefaultComponentNameSlave, ID_KOV_SLAVE, SID_DEFAULT, true);
            slave->init();
            master =
                std::make_unique<Component>(Settings::DefaultComponentNameMaster, ID_KOV_MASTER, SID_DEFAULT, true);
            master->init();
            sInst = slave.get();
            break;
        default:
            LOGW("Cannot determine the component role!");
            return -4;
    }
    auto merlok2m =
        std::make_unique<Component>(Settings::DefaultComponentNameMerlok2M, ID_KOV_MERLOK2M, SID_DEFAULT, true);
    merlok2m->init();
    auto merlok2s =
        std::make_unique<Component>(Settings::DefaultComponentNameMerlok2S, ID_KOV_MERLOK2S, SID_DEFAULT, true);
    merlok2s->init();
    // Kept outside both lists, so no search returns this object. A made-up component for the pair
    // 0/0 is a different object but compares equal to it.
    sNullOwned = std::make_unique<Component>("unknown", 0, 0, false);
    sNullOwned->init();
    sNull = sNullOwned.get();
    // Not marked as known, yet registered below, so lookups by its name or ids find it.
    auto all = std::make_unique<Component>(Settings::DefaultComponentNameAll, ID_DEFAULT, SID_DEFAULT, false);
    all->init();

    sMaster = &adopt(std::move(master), true);
    sSlave = &adopt(std::move(slave), true);
    sMerlok2m = &adopt(std::move(merlok2m), true);
    sMerlok2s = &adopt(std::move(merlok2s), true);
    sAll = &adopt(std::move(all), true);

    Settings* settings = Settings::getInstance();
    if (!settings || settings->loadLinkConfig() != 0) {
        return -4;
    }
    // These lookups come after the link configuration so that components registered by then are
    // preferred to made-up ones.
    sFC = &findByNameOrIds(Settings::DefaultComponentNameFlightControl, 1, 1);
    sGimbal = &findByNameOrIds(Settings::DefaultComponentNameGimbal, 154, 1);
    sCamera = &findByNameOrIds(Settings::DefaultComponentNameCamera, 100, 1);
    sGC = &findByNameOrIds(Settings::DefaultComponentNameGroundControl, 0, 255);
    return 0;
}

int Component::deinitialize() {
    std::lock_guard lock(sComponentsLock);
    // The pointers are cleared before their objects are destroyed, and the accessors then fall
    // back to the static null component. References handed out earlier dangle from here on, so the
    // threads that route must have stopped.
    sInst = sMaster = sSlave = sMerlok2m = sMerlok2s = sNull = sAll = nullptr;
    sFC = sGimbal = sCamera = sGC = nullptr;
    sComponents.clear();
    sUnknownComps.clear();
    sNullOwned.reset();
    return 0;
}

const Component& Component::getCurComponent() {
    return orNull(sInst);
}

const Component& Component::getComponent(Id id, Sid sid) {
    {
        std::lock_guard lock(sComponentsLock);
        for (const auto& component : sComponents) {
            if (component->equals(id, sid)) {
                return *component;
            }
        }
    }
    // Every lookup of an unregistered pair takes a sequence number, whether or not its made-up component is new.
    auto made = std::make_unique<Component>("unknown", id, sid, false);
    made->init();
    std::lock_guard lock(sComponentsLock);
    // The lock was released while the component was made, so another thread may have registered
    // the pair or made it up in between. Both lists are searched again; on a hit the new object is
    // discarded, and callers share one object per pair.
    for (const auto& component : sComponents) {
        if (component->equals(id, sid)) {
            return *component;
        }
    }
    for (const auto& component : sUnknownComps) {
        if (*component == *made) {
            return *component;
        }
    }
    sUnknownComps.push_back(std::move(made));
    return *sUnknownComps.back();
}

int Component::getComponents(std::string_view name, std::vector<const Component*>& out) {
    int count = 0;
    std::lock_guard lock(sComponentsLock);
    for (const auto& component : sComponents) {
        if (name == component->mName) {
            // Appends without clearing, so the caller's earlier entries remain; the count covers
            // only this call's additions.
            out.push_back(component.get());
            ++count;
        }
    }
    return count;
}

int Component::getComponents(Id id, std::vector<const Component*>& out) {
    int count = 0;
    std::lock_guard lock(sComponentsLock);
    for (const auto& component : sComponents) {
        if (component->mId == id) {
            out.push_back(component.get());
            ++count;
        }
    }
    return count;
}

const Component& Component::createComponent(std::string_view name, Id id, Sid sid) {
    auto made = std::make_unique<Component>(name, id, sid, true);
    made->init();
    // The name "unknown" with ids 0/0 is the null component and is not registered a second time.
    if (*made == null()) {
        return null();
    }
    std::lock_guard lock(sComponentsLock);
    for (const auto& component : sComponents) {
        // A duplicate needs the same name as well as the same ids. The same ids under another name
        // become a second entry, and getComponent() by ids keeps returning the earlier one.
        if (*component == *made) {
            return *component;
        }
    }
    sComponents.push_back(std::move(made));
    return *sComponents.back();
}

const Component& Component::createComponent(Id id, Sid sid) {
    return createComponent("unknown", id, sid);
}

const Component& Component::name2default(std::string_view name) {
    name = nameOf(name);
    // Only the four fixed daemon components can be found by name here; configured peers such as
    // the camera give null().
    for (const Component* component : {sMaster, sSlave, sMerlok2m, sMerlok2s}) {
        if (component && name == component->mName) {
            return *component;
        }
    }
    return null();
}

const Component& Component::getFwdComponent(const Component& target) {
    return getCurComponent().getFwdComponentInt(target);
}

const Component& Component::getComponentByUniqueId(UniqueId uniqueId) {
    std::lock_guard lock(sComponentsLock);
    for (const auto* list : {&sComponents, &sUnknownComps}) {
        for (const auto& component : *list) {
            if (component->mUniqueId == uniqueId) {
                return *component;
            }
        }
    }
    return null();
}

bool Component::isRegistered(const Component& target) {
    return registeredOrNull(target) != nullptr;
}

const Component* Component::registeredOrNull(const Component& target) {
    std::lock_guard lock(sComponentsLock);
    for (const auto& component : sComponents) {
        // Compares by value, so a made-up component passes once a registered one has its name and
        // ids. The registered object is returned, not the argument.
        if (*component == target) {
            return component.get();
        }
    }
    return nullptr;
}

const Component& Component::defaultMaster() {
    return orNull(sMaster);
}
const Component& Component::defaultSlave() {
    return orNull(sSlave);
}
const Component& Component::defaultMerlok2M() {
    return orNull(sMerlok2m);
}
const Component& Component::defaultMerlok2S() {
    return orNull(sMerlok2s);
}
const Component& Component::null() {
    // Cannot go through orNull(), which calls this function for a missing pointer and would
    // recurse without end.
    return sNull ? *sNull : fallbackNull();
}
const Component& Component::all() {
    return orNull(sAll);
}
const Component& Component::defaultFlightControl() {
    return orNull(sFC);
}
const Component& Component::defaultGimbal() {
    return orNull(sGimbal);
}
const Component& Component::defaultCamera() {
    return orNull(sCamera);
}
const Component& Component::defaultGroundControl() {
    return orNull(sGC);
}

bool Component::operator==(const Component& other) const {
    // The unique id and the known flag take no part in the comparison.
    return this == &other || (mId == other.mId && mSid == other.mSid && strcmp(mName, other.mName) == 0);
}

// The air side: the gimbal is reached through the flight controller, and whatever it does not know goes toward
// the ground daemon.
const Component& ComponentMaster::getFwdComponentInt(const Component& target) const {
    const struct {
        const Component& target;
        const Component& hop;
    } rows[] = {
        {defaultFlightControl(), defaultFlightControl()},
        {defaultGimbal(), defaultFlightControl()},
        {defaultCamera(), defaultCamera()},
        {defaultGroundControl(), defaultSlave()},
        {defaultSlave(), defaultSlave()},
        {defaultMerlok2S(), defaultSlave()},
        {defaultMerlok2M(), defaultMerlok2M()},
    };
    // The table goes before the registered list: a registered gimbal would otherwise be its own
    // hop instead of going through the flight controller.
    for (const auto& row : rows) {
        if (target == row.target) {
            return row.hop;
        }
    }
    // Any other registered component is its own next hop; this includes the one from all(), unless
    // a row matches it.
    if (const Component* registered = registeredOrNull(target)) {
        return *registered;
    }
    // An unregistered pair such as 50/7 ends here and goes to the ground daemon.
    return defaultSlave();
}

// The ground side: everything of the aircraft is reached through the air daemon.
const Component& ComponentSlave::getFwdComponentInt(const Component& target) const {
    const struct {
        const Component& target;
        const Component& hop;
    } rows[] = {
        {defaultFlightControl(), defaultMaster()}, {defaultGimbal(), defaultMaster()},
        {defaultCamera(), defaultMaster()},        {defaultMaster(), defaultMaster()},
        {defaultMerlok2M(), defaultMaster()},      {defaultGroundControl(), defaultGroundControl()},
        {defaultMerlok2S(), defaultMerlok2S()},
    };
    // As on the air side, the rows come first: a registered camera still goes through the air
    // daemon, while a registered peer outside the table is its own hop.
    for (const auto& row : rows) {
        if (target == row.target) {
            return row.hop;
        }
    }
    if (const Component* registered = registeredOrNull(target)) {
        return *registered;
    }
    // The mirror of the air side's default: a target unknown on the ground is sent to the air
    // daemon.
    return defaultMaster();
}

}  // namespace kov
