#pragma once
// Component: every MAVLink endpoint the daemon deals with (itself, the daemon at the other end of the radio, the
// flight controller, camera, ground control, Binder clients, any configured peer), and the process-wide registry
// of them. The own component (a ComponentMaster on the air side, a ComponentSlave on the ground side) answers,
// for any target, through which neighbour a frame must leave: links are keyed by the neighbour's unique id, so
// that rule is the daemon's routing table.
//
// initialize() and deinitialize() run on the main thread; lookups and registrations on any thread. References
// handed out stay valid until deinitialize(), which runs after every user of them is gone.
//
// Unlike zor::Component (the setting service's record of which end of the radio it serves), this is the registry
// of the endpoints and the daemon's routing rule.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace kov {

class Component {
public:
    using Id = uint8_t;
    using Sid = uint8_t;
    using UniqueId = uint32_t;

    static constexpr Id ID_DEFAULT = 0;
    static constexpr Sid SID_DEFAULT = 1;
    static constexpr unsigned MAX_NAME_LEN = 16;
    /// The component ids of the four daemon roles.
    static constexpr Id ID_KOV_MASTER = 242;
    static constexpr Id ID_KOV_SLAVE = 243;
    static constexpr Id ID_KOV_MERLOK2M = 244;
    static constexpr Id ID_KOV_MERLOK2S = 245;
    /// Header component id of the daemon's frames for components outside the daemon protocol.
    static constexpr Id ID_KOV_OTHER = 251;

    Component(std::string_view name, Id id, Sid sid, bool known);
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    /// Takes the next sequence number and derives the unique id, full name and daemon flag.
    virtual void init();
    /// The neighbour through which `target` is reached; the base knows none.
    virtual const Component& getFwdComponentInt(const Component& target) const;

    /// Builds the own component for Settings::ComponentRole, the well-known ones, and loads the link
    /// configuration. 0; -4 for a role other than master or slave or a failed link configuration.
    static int initialize();
    static int deinitialize();

    static const Component& getCurComponent();
    /// The first registered component with this id pair, else a made-up unknown one (kept until shutdown).
    static const Component& getComponent(Id id, Sid sid);
    static int getComponents(std::string_view name, std::vector<const Component*>& out);
    static int getComponents(Id id, std::vector<const Component*>& out);
    /// Registers a known component, or returns the registered equal one; the null component for (0, 0).
    static const Component& createComponent(std::string_view name, Id id, Sid sid);
    static const Component& createComponent(Id id, Sid sid);
    /// The daemon component whose name `name` is (read as at most 16 characters), else the null component.
    static const Component& name2default(std::string_view name);
    static const Component& getFwdComponent(const Component& target);
    /// The registered (or made-up) component of this unique id; the null component for none.
    static const Component& getComponentByUniqueId(UniqueId uniqueId);
    /// True when an equal component is registered (made-up unknown ones are not).
    static bool isRegistered(const Component& component);

    static const Component& defaultMaster();
    static const Component& defaultSlave();
    static const Component& defaultMerlok2M();
    static const Component& defaultMerlok2S();
    static const Component& null();
    static const Component& all();
    static const Component& defaultFlightControl();
    static const Component& defaultGimbal();
    static const Component& defaultCamera();
    static const Component& defaultGroundControl();

    /// The same object, or the same component id, system id and name.
    bool operator==(const Component& other) const;
    bool equals(Id id, Sid sid) const { return mId == id && mSid == sid; }

    UniqueId getUniqueId() const { return mUniqueId; }
    Id getId() const { return mId; }
    Sid getSid() const { return mSid; }
    const char* getName() const { return mName; }
    const char* getFullName() const { return mFullName; }
    bool isKnown() const { return mIsKnown; }
    bool isKOVComponent() const { return mIsKovComponent; }

protected:
    /// The registry scan that ends both role tables: a registered target is a direct neighbour.
    static const Component* registeredOrNull(const Component& target);

private:
    static Component& adopt(std::unique_ptr<Component> component, bool registered);

    Id mId;
    Sid mSid;
    UniqueId mUniqueId = 0;
    char mName[MAX_NAME_LEN] = {};
    char mFullName[MAX_NAME_LEN] = {};
    bool mIsKnown;
    bool mIsKovComponent = false;
};

/// The air side's next-hop rule.
class ComponentMaster final : public Component {
public:
    using Component::Component;
    const Component& getFwdComponentInt(const Component& target) const override;
};

/// The ground side's next-hop rule.
class ComponentSlave final : public Component {
public:
    using Component::Component;
    const Component& getFwdComponentInt(const Component& target) const override;
};

}  // namespace kov
