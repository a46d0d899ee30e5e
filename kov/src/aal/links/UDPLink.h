#pragma once
// A link over a UDP socket. The driver's reader receives straight into the read buffer; writes go out on the
// write path's thread. A server answers whoever sent last; a client talks to its configured peer alone.

#include <runtime/Udp.h>

#include "aal/links/LinkBase.h"

namespace kov {

class UDPLink final : public LinkBase {
public:
    UDPLink() = default;
    ~UDPLink() override;

    int open(LinkAttribute* attr) override;
    int close() override;
    int getAttr(LinkAttribute*) override { return -9; }
    int setAttr(LinkAttribute*) override { return -9; }
    int setState(LinkAttribute::LinkState state) override;

protected:
    int writeBytes(const char* data, unsigned len) override;

private:
    static int allocBufferCb(char** buf, unsigned* len, void* ctx);
    static int fillBufferDoneCb(char* buf, unsigned len, void* ctx);

    udp_t* mHwHandle = nullptr;
    UDPLinkAttribute mLinkAttr;
};

}  // namespace kov
