#pragma once
// A link over a serial port. The driver's reader receives straight into the read buffer; writes go out on the
// write path's thread. open() stores the line settings, which take effect when the link becomes active.

#include <runtime/Uart.h>

#include "aal/links/DriverLink.h"

namespace kov {

class UARTLink final : public DriverLink<uart_t> {
public:
    UARTLink() : DriverLink("UART") {}

    int open(LinkAttribute* attr) override;

private:
    UARTLinkAttribute mLinkAttr;
};

}  // namespace kov
