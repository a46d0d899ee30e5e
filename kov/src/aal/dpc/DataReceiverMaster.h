#pragma once
// The receivers of the two roles: after the base handler, every frame is routed to an ordered list of
// destinations chosen from its explicit target, the link it came in on, its sender and its message id. The
// master is the air side (flight controller, camera, RTK receivers, the setting service), the slave the ground
// side (ground control, the setting service).

#include <vector>

#include "aal/dpc/DataReceiver.h"

namespace kov {

class DataReceiverMaster final : public DataReceiver {
public:
    using DataReceiver::DataReceiver;

    bool handleMavlinkMsg(const mavlink_message_t* frame, const char* raw, unsigned length) override;
    const Component& getTargetComponent(const MavlinkMsg* message) const override;

    /// The destinations of a frame that the base handler left, by the air side's rules.
    static void route(const mavlink_message_t& frame, const Component& link, std::vector<const Component*>& out);
};

class DataReceiverSlave final : public DataReceiver {
public:
    using DataReceiver::DataReceiver;

    bool handleMavlinkMsg(const mavlink_message_t* frame, const char* raw, unsigned length) override;
    const Component& getTargetComponent(const MavlinkMsg* message) const override;

    /// The destinations of a frame that the base handler left, by the ground side's rules.
    static void route(const mavlink_message_t& frame, const Component& link, std::vector<const Component*>& out);

protected:
    /// A frame from the air daemon for a component this side does not know is meant for ground control.
    const Component* onNoBounce(const Component& destination) const override;
};

}  // namespace kov
