#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/iuaservices.h"
#include "sipstack/transport/sipstack.h"

namespace mdl {
class AdHocConferenceUac;
class DialogListUac;
class DialogUac;
class ICertStore;
class ISipEngine;
class ISipImAccounts;
class InviteSessionHandler;
class KeepAliveManager;
class MessageUa;
class MwiUac;
class PresenceListUac;
class PresenceUac;
class PublishUac;
class QueueUac;
class ReferUac;
class ReferUas;
class SessionFactory;
class SubscriptionUsageSet;
class UserAgentStack;
}  // namespace mdl

class OrliskOutOfDialogHandler;

// The engine's SIP side: the SIP stack with its TLS security (trust from the engine's
// certificate store), the dialog usage manager with the one master profile every account's
// profile builds on, the handlers of the SIP user-agent layer (registration, OPTIONS, calls and
// the REFERs within them, MESSAGE both ways, the PUBLISH client of presence, the SUBSCRIBE
// clients of every event package), the keep-alives of registered flows, the set of running
// subscriptions that a new registration or a new local address renews, and the stack thread
// with TCP on the SIP port and TLS on the next, over IPv4 and IPv6 (no UDP). It holds no
// per-account state: requests that start a dialog find their account through the engine. Fully
// working when the constructor returns. Built by the engine at start, used and destroyed on the GUI
// thread, whose loop processes the usage manager.
class UserAgent final : public mdl::IUAServices {
public:
    // `engine`, `imAccounts` and `certs` must outlive this object.
    UserAgent(mdl::ISipEngine& engine, mdl::ISipImAccounts& imAccounts, int sipPort,
              const mdl::ICertStore& certs, const std::string& userAgent,
              sip::SipStackOptions options = {});
    // Stops the stack thread first, then lets go of the handlers.
    ~UserAgent() override;
    UserAgent(const UserAgent&) = delete;
    UserAgent& operator=(const UserAgent&) = delete;

    std::shared_ptr<sip::MasterProfile> GetMasterProfile() override { return masterProfile_; }
    sip::DialogUsageManager& GetDialogUsageManager() override;
    mdl::RegistrationHandler& GetRegistrationHandler() override { return *registrationHandler_; }
    mdl::IKeepAliveManager& GetKeepAliveManager() override;
    mdl::ISessionFactory& GetSessionFactory() override;
    mdl::IPresenceUac& GetPresenceUac() override;
    mdl::IPresenceListUac& GetPresenceListUac() override;
    mdl::IDialogUac& GetDialogUac() override;
    mdl::IDialogListUac& GetDialogListUac() override;
    mdl::IMwiUac& GetMwiUac() override;
    mdl::IQueueUac& GetQueueUac() override;
    mdl::IAdHocConferenceUac& GetAdHocConferenceUac() override;
    mdl::MessageUa& GetMessageUa() override;
    mdl::IPublishUac& GetPublishUac() override;
    void CloseConnections() override;
    void InitDnsResolver() override;
    // The TLS connections made from now on trust what the certificate store holds now; those
    // already open stay.
    void ReloadTrust();
    void RefreshSubscriptions(int largestDelayMs) override;
    void TerminateFlow(sip::FlowKey flow) override;
    void Shutdown() override;
    bool IsShutDown() const override { return shutDown_; }

    // The running subscriptions whose SUBSCRIBE has had neither its NOTIFY nor a failure: none
    // once every server has answered.
    std::size_t CountSubscriptionsAwaitingNotify();

    // The local ports the transports took (the port searched upwards when one was in use);
    // 0 for a transport that could not be opened.
    std::uint16_t GetTcpPort() const;
    std::uint16_t GetTlsPort() const;

private:
    class DumShutdownHandler;

    // Calls `action` with a tuple naming `flow` on each transport the stack may hold it in.
    void ForEachTransport(sip::FlowKey flow, const std::function<void(const sip::Tuple&)>& action);

    std::shared_ptr<sip::MasterProfile> masterProfile_;
    // Before the event clients, which file their usages in it.
    std::unique_ptr<mdl::SubscriptionUsageSet> usages_;
    std::unique_ptr<mdl::RegistrationHandler> registrationHandler_;
    std::unique_ptr<OrliskOutOfDialogHandler> outOfDialogHandler_;
    std::unique_ptr<mdl::ReferUas> referUas_;
    std::unique_ptr<mdl::ReferUac> referUac_;
    std::unique_ptr<mdl::MessageUa> messageUa_;
    std::unique_ptr<mdl::PublishUac> publishUac_;
    std::unique_ptr<mdl::PresenceUac> presenceUac_;
    std::unique_ptr<mdl::DialogUac> dialogUac_;
    std::unique_ptr<mdl::PresenceListUac> presenceListUac_;
    std::unique_ptr<mdl::MwiUac> mwiUac_;
    std::unique_ptr<mdl::QueueUac> queueUac_;
    std::unique_ptr<mdl::DialogListUac> dialogListUac_;
    std::unique_ptr<mdl::AdHocConferenceUac> conferenceUac_;
    std::unique_ptr<mdl::SessionFactory> sessionFactory_;
    std::unique_ptr<mdl::InviteSessionHandler> inviteSessionHandler_;
    std::unique_ptr<DumShutdownHandler> shutdownHandler_;
    bool shutDown_ = false;
    // A reload of the resolver is posted and has not run yet.
    std::shared_ptr<bool> dnsReloadPending_ = std::make_shared<bool>(false);
    // Owned by the usage manager.
    mdl::KeepAliveManager* keepAliveManager_ = nullptr;
    // Last: destroyed first, so the stack thread and the usage manager stop before the handlers
    // they call go.
    std::unique_ptr<mdl::UserAgentStack> stack_;
};
