#pragma once

#include <memory>

#include "sipstack/dns/tuple.h"

namespace sip {
class DialogUsageManager;
class MasterProfile;
}  // namespace sip

namespace mdl {

class IAdHocConferenceUac;
class IDialogListUac;
class IDialogUac;
class IKeepAliveManager;
class IMwiUac;
class IPublishUac;
class MessageUa;
class IPresenceListUac;
class IPresenceUac;
class IQueueUac;
class ISessionFactory;
class RegistrationHandler;

// The engine's SIP user agent as the accounts see it: the shared master profile their user
// profiles build on, the dialog usage manager and registration handler their registrations go
// through, and the operations on the SIP stack as a whole. Owned by the engine for the whole
// process; used on the GUI thread (the work of the stack-wide operations happens later on the
// SIP stack thread).
class IUAServices {
public:
    virtual ~IUAServices() = default;

    virtual std::shared_ptr<sip::MasterProfile> GetMasterProfile() = 0;
    virtual sip::DialogUsageManager& GetDialogUsageManager() = 0;
    virtual RegistrationHandler& GetRegistrationHandler() = 0;
    // Calls: outgoing sessions, and the incoming ones the usage manager hands on.
    virtual ISessionFactory& GetSessionFactory() = 0;
    // The SUBSCRIBE clients, one per event package.
    virtual IPresenceUac& GetPresenceUac() = 0;
    virtual IPresenceListUac& GetPresenceListUac() = 0;
    virtual IDialogUac& GetDialogUac() = 0;
    virtual IDialogListUac& GetDialogListUac() = 0;
    virtual IMwiUac& GetMwiUac() = 0;
    virtual IQueueUac& GetQueueUac() = 0;
    virtual IAdHocConferenceUac& GetAdHocConferenceUac() = 0;
    // Pages (MESSAGE) out; incoming ones it hands to the account's instant-message service.
    virtual MessageUa& GetMessageUa() = 0;
    // Publications of the event package "presence".
    virtual IPublishUac& GetPublishUac() = 0;
    // The keep-alives of registered flows; owned by the dialog usage manager.
    virtual IKeepAliveManager& GetKeepAliveManager() = 0;

    // Closes every connection of every transport.
    virtual void CloseConnections() = 0;
    // Reloads the name servers, as after a network change.
    virtual void InitDnsResolver() = 0;
    // Asks every running subscription to refresh after a random delay of at most
    // `largestDelayMs`, spreading the re-SUBSCRIBEs; one whose dialog is gone is made anew.
    virtual void RefreshSubscriptions(int largestDelayMs) = 0;
    // Closes the connection of one flow (RFC 5626); nothing when the flow is 0 or gone.
    virtual void TerminateFlow(sip::FlowKey flow) = 0;
    // Ends every dialog set of the dialog usage manager (sessions, subscriptions,
    // registrations, with the requests that ending them takes); IsShutDown becomes true once
    // the last one has gone. The usage manager takes no new work afterwards.
    virtual void Shutdown() = 0;
    virtual bool IsShutDown() const = 0;
};

}  // namespace mdl
