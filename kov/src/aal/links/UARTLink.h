#pragma once
// A link over a serial port. The driver's reader receives straight into the read buffer; writes go out on the
// write path's thread. open() stores the line settings, which take effect when the link becomes active.

#include <runtime/Uart.h>

#include "aal/links/DriverLink.h"

namespace kov {

class UARTLink final : public DriverLink<uart_t> {
public:
    UARTLink() : DriverLink("UART") {}
    ~UARTLink() override {
        close();
        stop();
    }

    int open(LinkAttribute* attr) override;
    int getAttr(LinkAttribute*) override { return -9; }
    int setAttr(LinkAttribute*) override { return -9; }

protected:
    int writeBytes(const char* data, unsigned len) override;
    /// A serial write can stop partway: the count comes from the driver.
    int writeBytesCounted(const char* data, unsigned len, unsigned* written) override;

private:
    UARTLinkAttribute mLinkAttr;
};

}  // namespace kov
