/*
 * Checks the component registry for both roles: identities, lookups and the next hop toward a
 * target. Each test loads the same link text through bringUp without the managers, so only
 * Settings and Component are involved. The role given to bringUp decides which component is the
 * own one.
 */
#include <cstring>

#include "KovFixture.h"

namespace kov::test {
namespace {

// Holds a section for each role, so one text serves every test. On the master, zor stands for a
// neighbour that is configured but has no default accessor used here; the slave's section has no
// camera, which makes its route go through the master.
constexpr const char* kLinks = R"(<kov>
  <Component Name="kov_master" Id="242" SystemId="1">
    <PeerComponent Name="flight_control" Id="1" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                   LinkType="uart" DevName="/dev/ttyS0" Baud="115200" DataBits="8" Parity="N"/>
    <PeerComponent Name="camera" Id="100" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                   LinkType="udp" IP="127.0.0.1" Port="25600" Role="server"/>
    <PeerComponent Name="kov_slave" Id="243" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                   LinkType="udp" IP="127.0.0.1" Port="25601" Role="client"/>
    <PeerComponent Name="zor" Id="88" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                   LinkType="udp" IP="127.0.0.1" Port="25602" Role="server"/>
  </Component>
  <Component Name="kov_slave" Id="243" SystemId="1">
    <PeerComponent Name="kov_master" Id="242" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                   LinkType="udp" IP="127.0.0.1" Port="25603" Role="server"/>
    <PeerComponent Name="ground_control" Id="0" SystemId="255" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                   LinkType="udp" IP="127.0.0.1" Port="25604" Role="server"/>
  </Component>
</kov>)";

using ComponentRegistry = KovFixture;

TEST_F(ComponentRegistry, OwnComponentIsMadeFirstWithItsUniqueIdAndFullName) {
    ASSERT_TRUE(bringUp(Settings::COMPONENT_MASTER, kLinks));
    const Component& own = Component::getCurComponent();
    EXPECT_TRUE(own == Component::defaultMaster());
    // The id fills the low byte, the system id the next one, and a further number starts at bit
    // 16: 242 + 256 + 65536 = 66034. That upper number is 1 for the master and 2 for the slave.
    EXPECT_EQ(own.getUniqueId(), 242u + 1u * 256u + 1u * 65536u);
    EXPECT_STREQ(own.getFullName(), "kov_master_242");
    EXPECT_EQ(Component::defaultSlave().getUniqueId() >> 16, 2u);
    EXPECT_TRUE(own.isKOVComponent());
}

TEST_F(ComponentRegistry, LookupsOfUnregisteredPairsMakeOneUnknownComponent) {
    ASSERT_TRUE(bringUp(Settings::COMPONENT_MASTER, kLinks));
    const Component& first = Component::getComponent(7, 1);
    const Component& second = Component::getComponent(7, 1);
    // Comparing addresses shows that the second lookup returned the object the first one made, not
    // an equal copy.
    EXPECT_EQ(&first, &second);
    EXPECT_FALSE(first.isKnown());
    EXPECT_STREQ(first.getName(), "unknown");
    // Creating with a name and pair that are already registered returns the existing component,
    // and the pair 0, 0 gives the null component.
    EXPECT_EQ(&Component::createComponent("camera", 100, 1), &Component::defaultCamera());
    EXPECT_EQ(&Component::createComponent(0, 0), &Component::null());
    // A second name for a registered pair registers a second component; lookups find the first.
    const Component& other = Component::createComponent("other", 100, 1);
    EXPECT_NE(&other, &Component::defaultCamera());
    EXPECT_EQ(&Component::getComponent(100, 1), &Component::defaultCamera());
}

// One routing case: under role, a message for the target id and sid must leave toward the
// component with hopId.
struct Hop {
    Settings::Role role;
    Component::Id id;
    Component::Sid sid;
    Component::Id hopId;
};

TEST_F(ComponentRegistry, NextHopFollowsTheRoleTables) {
    const Hop hops[] = {
        {Settings::COMPONENT_MASTER, 1, 1, 1},      // flight controller
        {Settings::COMPONENT_MASTER, 154, 1, 1},    // gimbal through the flight controller
        {Settings::COMPONENT_MASTER, 100, 1, 100},  // camera
        {Settings::COMPONENT_MASTER, 0, 255, 243},  // ground control across the radio
        {Settings::COMPONENT_MASTER, 5, 1, 243},    // anything unknown across the radio
        {Settings::COMPONENT_MASTER, 88, 1, 88},    // a registered neighbour
        {Settings::COMPONENT_SLAVE, 100, 1, 242},   // the camera lives on the aircraft
        {Settings::COMPONENT_SLAVE, 0, 255, 0},     // ground control
        {Settings::COMPONENT_SLAVE, 5, 1, 242},
    };
    for (const Hop& hop : hops) {
        SCOPED_TRACE(::testing::Message() << "role " << hop.role << " target " << int(hop.id) << "," << int(hop.sid));
        // Each case needs a registry built for its own role, so the loop brings it up and tears it
        // down itself. The fixture's TearDown runs once more after the test, which is harmless
        // because deinitializing an absent manager does nothing.
        ASSERT_TRUE(bringUp(hop.role, kLinks));
        // A target that is not configured still gets a component from getComponent, and the route
        // is then worked out for that one: 5, 1 on the master gives 243, on the slave 242.
        EXPECT_EQ(Component::getFwdComponent(Component::getComponent(hop.id, hop.sid)).getId(), hop.hopId);
        TearDown();
    }
}

}  // namespace
}  // namespace kov::test
