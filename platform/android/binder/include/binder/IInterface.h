#pragma once
// An interface served over Binder: the interface class (IFoo, with DECLARE_META_INTERFACE), its proxy
// (BpFoo : BpInterface<IFoo>, which turns calls into transactions) and its stub (BnFoo : BnInterface<IFoo>,
// which turns transactions back into calls). IFoo::asInterface gives the local object itself when the
// binder lives in this process, and a new proxy otherwise.

#include "binder/Binder.h"

namespace android {

class IInterface : public virtual RefBase {
public:
    IInterface() = default;
    static sp<IBinder> asBinder(const IInterface* iface);
    static sp<IBinder> asBinder(const sp<IInterface>& iface);

protected:
    ~IInterface() override = default;
    virtual IBinder* onAsBinder() = 0;
};

template <typename INTERFACE>
sp<INTERFACE> interface_cast(const sp<IBinder>& obj) {
    return INTERFACE::asInterface(obj);
}

template <typename INTERFACE>
class BnInterface : public INTERFACE, public BBinder {
public:
    sp<IInterface> queryLocalInterface(const String16& name) override {
        return name == INTERFACE::descriptor ? sp<IInterface>(this) : nullptr;
    }
    const String16& getInterfaceDescriptor() const override { return INTERFACE::descriptor; }

protected:
    ~BnInterface() override = default;
    IBinder* onAsBinder() override { return this; }
};

template <typename INTERFACE>
class BpInterface : public INTERFACE, public BpRefBase {
public:
    explicit BpInterface(const sp<IBinder>& remote) : BpRefBase(remote) {}

protected:
    ~BpInterface() override = default;
    IBinder* onAsBinder() override { return remote(); }
};

}  // namespace android

#define DECLARE_META_INTERFACE(INTERFACE)                                                         \
public:                                                                                           \
    static const ::android::String16 descriptor;                                                  \
    static ::android::sp<I##INTERFACE> asInterface(const ::android::sp<::android::IBinder>& obj); \
    virtual const ::android::String16& getInterfaceDescriptor() const;                            \
    I##INTERFACE();                                                                               \
    ~I##INTERFACE() override;

#define IMPLEMENT_META_INTERFACE(INTERFACE, NAME)                                                         \
    const ::android::String16 I##INTERFACE::descriptor(NAME);                                             \
    const ::android::String16& I##INTERFACE::getInterfaceDescriptor() const {                             \
        return I##INTERFACE::descriptor;                                                                  \
    }                                                                                                     \
    ::android::sp<I##INTERFACE> I##INTERFACE::asInterface(const ::android::sp<::android::IBinder>& obj) { \
        ::android::sp<I##INTERFACE> intr;                                                                 \
        if (obj != nullptr) {                                                                             \
            intr = static_cast<I##INTERFACE*>(obj->queryLocalInterface(I##INTERFACE::descriptor).get());  \
            if (intr == nullptr) {                                                                        \
                intr = ::android::sp<Bp##INTERFACE>::make(obj);                                           \
            }                                                                                             \
        }                                                                                                 \
        return intr;                                                                                      \
    }                                                                                                     \
    I##INTERFACE::I##INTERFACE() = default;                                                               \
    I##INTERFACE::~I##INTERFACE() = default;
