#pragma once
// The UDP link to the transmission daemon at 127.0.0.1:14570, a client socket whose reader thread receives
// straight into the link's read buffer. Built once by main; the address is fixed.
//
// Unlike kov::UDPLink (one of kov's links, made from the link configuration and switched by the link manager),
// this is the setting service's only link, a singleton opened and started at construction.

#include "links/LinkBase.h"
#include "runtime/LinkDriver.h"
#include "runtime/Singleton.h"
#include "runtime/Udp.h"

namespace zor {

class UDPLink : public LinkBase, public runtime::Singleton<UDPLink> {
public:
    /// Closes the transport before the buffers go, so its reader never writes into a freed ring, and after
    /// the sender stopped, so no send meets a closed socket.
    ~UDPLink() override;

    int open();
    int close();

    const char* getIPAddr() const { return mudpAttr.ip_addr; }
    int getPort() const { return mudpAttr.ip_port; }
    bool is_server() const { return mudpAttr.is_server; }

protected:
    int writeBytes(const char* buf, unsigned len) override;

private:
    friend runtime::Singleton<UDPLink>;
    UDPLink();
    bool init() const { return mConstructedDone; }

    runtime::LinkDriver<udp_t> mDriver{"UDP"};
    udp_attr_t mudpAttr{"127.0.0.1", 14570, false};
};

}  // namespace zor
