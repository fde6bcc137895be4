#pragma once

#include "sipstack/dum/handleexception.h"
#include "sipstack/dum/handlemanager.h"

namespace sip {

// A reference to a dialog set, dialog or usage that may outlive it: isValid() says whether the
// object still exists, and using an invalid handle throws HandleException instead of touching
// freed memory. A value type; use it on the usage manager's thread.
template <class T>
class Handle {
public:
    Handle() = default;
    Handle(HandleManager& manager, Handled::Id id) : mManager(&manager), mId(id) {}

    bool isValid() const { return mManager != nullptr && mManager->isValidHandle(mId); }
    Handled::Id getId() const { return mId; }

    T* get() const {
        if (!isValid()) {
            throw HandleException("stale handle");
        }
        return static_cast<T*>(mManager->getHandled(mId));
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

    bool operator==(const Handle& other) const { return mId == other.mId; }
    bool operator!=(const Handle& other) const { return mId != other.mId; }
    bool operator<(const Handle& other) const { return mId < other.mId; }

private:
    HandleManager* mManager = nullptr;
    Handled::Id mId = 0;
};

class AppDialog;
class AppDialogSet;
class ClientInviteSession;
class ClientPagerMessage;
class ClientPublication;
class ClientSubscription;
class ClientOutOfDialogReq;
class ClientRegistration;
class InviteSession;
class ServerInviteSession;
class ServerOutOfDialogReq;
class ServerPagerMessage;
class ServerSubscription;

using AppDialogHandle = Handle<AppDialog>;
using AppDialogSetHandle = Handle<AppDialogSet>;
using ClientInviteSessionHandle = Handle<ClientInviteSession>;
using ClientOutOfDialogReqHandle = Handle<ClientOutOfDialogReq>;
using ClientPagerMessageHandle = Handle<ClientPagerMessage>;
using ClientPublicationHandle = Handle<ClientPublication>;
using ClientRegistrationHandle = Handle<ClientRegistration>;
using ClientSubscriptionHandle = Handle<ClientSubscription>;
using InviteSessionHandle = Handle<InviteSession>;
using ServerInviteSessionHandle = Handle<ServerInviteSession>;
using ServerOutOfDialogReqHandle = Handle<ServerOutOfDialogReq>;
using ServerPagerMessageHandle = Handle<ServerPagerMessage>;
using ServerSubscriptionHandle = Handle<ServerSubscription>;

}  // namespace sip
