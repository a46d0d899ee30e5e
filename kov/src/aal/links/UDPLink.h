#pragma once
// A link over a UDP socket. The driver's reader receives straight into the read buffer; writes go out on the
// write path's thread. A server answers whoever sent last; a client talks to its configured peer alone.

#include <runtime/Udp.h>

#include "aal/links/DriverLink.h"

namespace kov {

class UDPLink final : public DriverLink<udp_t> {
public:
    UDPLink() : DriverLink("UDP") {}
    ~UDPLink() override {
        close();
        stop();
    }

    int open(LinkAttribute* attr) override;
    int getAttr(LinkAttribute*) override { return -9; }
    int setAttr(LinkAttribute*) override { return -9; }

protected:
    int writeBytes(const char* data, unsigned len) override;

private:
    UDPLinkAttribute mLinkAttr;
};

}  // namespace kov
