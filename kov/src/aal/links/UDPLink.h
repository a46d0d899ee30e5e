#pragma once
// A link over a UDP socket. The driver's reader receives straight into the read buffer; writes go out on the
// write path's thread. A server answers whoever sent last; a client talks to its configured peer alone.
//
// Unlike zor::UDPLink (the setting service's one client link to this daemon, fixed at 127.0.0.1:14570), this is
// one link of the link table, made from the link configuration as a server or a client.

#include <runtime/Udp.h>

#include "aal/links/DriverLink.h"

namespace kov {

class UDPLink final : public DriverLink<udp_t> {
public:
    UDPLink() : DriverLink("UDP") {}

    int open(LinkAttribute* attr) override;

private:
    UDPLinkAttribute mLinkAttr;
};

}  // namespace kov
