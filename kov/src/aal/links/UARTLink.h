#pragma once
// A link over a serial port. The driver's reader receives straight into the read buffer; writes go out on the
// write path's thread. open() stores the line settings, which take effect when the link becomes active.

#include <runtime/Uart.h>

#include "aal/links/LinkBase.h"

namespace kov {

class UARTLink final : public LinkBase {
public:
    UARTLink() = default;
    ~UARTLink() override;

    int open(LinkAttribute* attr) override;
    int close() override;
    int getAttr(LinkAttribute*) override { return -9; }
    int setAttr(LinkAttribute*) override { return -9; }
    int setState(LinkAttribute::LinkState state) override;

protected:
    int writeBytes(const char* data, unsigned len) override;
    /// A serial write can stop partway: the count comes from the driver.
    int writeBytesCounted(const char* data, unsigned len, unsigned* written) override;

private:
    static int allocBufferCb(char** buf, unsigned* len, void* ctx);
    static int fillBufferDoneCb(char* buf, unsigned len, void* ctx);

    uart_t* mHwHandle = nullptr;
    UARTLinkAttribute mLinkAttr;
};

}  // namespace kov
