#pragma once
// The setting service's role records: which end of the radio link this process serves. main creates them
// once from the command line, before any other thread runs; afterwards they never change.
//
// Unlike kov::Component (the registry of every MAVLink endpoint the transmission daemon routes between), this is
// only the unit's role: master, slave, the external role or the factory test.

#include <string_view>

namespace zor {

class Component {
public:
    enum ROLE {
        ROLE_INVALID = 0,
        ROLE_ZOR_MASTER = 1,  // air side
        ROLE_ZOR_SLAVE = 2,   // ground side
        ROLE_ZOR_EXT = 3,     // extension unit: the slave side under the name "ext"
        ROLE_MAX = 4,
    };
    static constexpr size_t NAME_MAX_LEN = 64;

    /// Creates the records with `role` as the own one; -4 for a role that has none. A second call keeps
    /// the first role and returns 0.
    static int initialize(ROLE role);
    static int deinitialize();

    /// The own record, or the null record before initialize.
    static const Component& getCurComponent();
    static const Component& null();
    static const Component& defaultMaster();
    static const Component& defaultSlave();
    static const Component& defaultExt();

    ROLE getRole() const { return mRole; }
    std::string_view getName() const { return mName; }

    bool operator==(const Component& other) const { return this == &other || mRole == other.mRole; }

    Component(ROLE role, std::string_view name) : mRole(role), mName(name) {}

private:
    ROLE mRole;
    std::string_view mName;  // one of the role names, which live as long as the program
};

}  // namespace zor
