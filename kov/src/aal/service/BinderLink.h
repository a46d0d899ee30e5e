#pragma once
// The link of one Binder client: bytes routed to the client's component leave on the link's write path as a
// synchronous onReceive() into the client. Nothing writes into its read buffer: a client's own bytes reach its
// receiver through the Binder service.

#include <kov/IKov.h>

#include "aal/links/LinkBase.h"

namespace kov {

class BinderLinkAttribute final : public LinkAttribute {
public:
    BinderLinkAttribute() : LinkAttribute(LINK_TYPE_BINDER) {}
    explicit BinderLinkAttribute(const android::sp<android::IKovClient>& client)
        : LinkAttribute(LINK_TYPE_BINDER), mClient(client) {}
    explicit BinderLinkAttribute(const android::sp<android::IKov>& service)
        : LinkAttribute(LINK_TYPE_BINDER), mService(service) {}

    android::sp<android::IKovClient> mClient;
    android::sp<android::IKov> mService;
};

class BinderLink final : public LinkBase {
public:
    BinderLink() = default;
    ~BinderLink() override;

    int open(LinkAttribute* attr) override;
    int close() override;
    int getAttr(LinkAttribute*) override { return -9; }
    int setAttr(LinkAttribute*) override { return -9; }
    int setState(LinkAttribute::LinkState state) override;

protected:
    /// Always 0: bytes for a client that has died are dropped without retries.
    int writeBytes(const char* data, unsigned len) override;

private:
    BinderLinkAttribute mLinkAttr;
};

}  // namespace kov
