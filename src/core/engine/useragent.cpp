#include "engine/useragent.h"

#include <utility>

#include "engine/account/orliskclientauthmanager.h"
#include "engine/core/keepalivemanager.h"
#include "engine/http/certsecurity.h"
#include "engine/subscriptionusageset.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/ieventloop.h"
#include "sip_manager/ua/adhocconferenceuac.h"
#include "sip_manager/ua/appdialogsetfactory.h"
#include "sip_manager/ua/dialoglistuac.h"
#include "sip_manager/ua/dialoguac.h"
#include "sip_manager/ua/invitesessionhandler.h"
#include "sip_manager/ua/messageua.h"
#include "sip_manager/ua/mwiuac.h"
#include "sip_manager/ua/orliskoutofdialoghandler.h"
#include "sip_manager/ua/presencelistuac.h"
#include "sip_manager/ua/presenceuac.h"
#include "sip_manager/ua/publishuac.h"
#include "sip_manager/ua/queueuac.h"
#include "sip_manager/ua/referuac.h"
#include "sip_manager/ua/referuas.h"
#include "sip_manager/ua/registrationhandler.h"
#include "sip_manager/ua/sessionfactory.h"
#include "sip_manager/ua/stackthread.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/dumshutdownhandler.h"
#include "sipstack/dum/masterprofile.h"

namespace {

orlisk::LogChannel channel(L"sipuseragent");

// The seconds of the master profile's defaults.
constexpr unsigned kSubscriptionTime = 3600;
constexpr unsigned kSessionTime = 1800;
constexpr unsigned kRegistrationTime = 3600;
// Short enough to keep NAT bindings of the registered flow open (RFC 5626 4.4.1).
constexpr unsigned kKeepAliveTime = 30;
// Seconds of the implicit subscription of a REFER received without Expires (RFC 3515 2.4.4).
constexpr std::uint32_t kReferExpires = 600;

void Configure(sip::MasterProfile& profile, const std::string& userAgent) {
    profile.setUserAgent(userAgent);
    for (const char* tag :
         {"timer", "gruu", "join", "collaboration", "replaces", "path", "outbound"}) {
        profile.addSupportedOptionTag(sip::MakeToken(tag));
    }
    // The list NOTIFYs of a resource list server require "eventlist" (RFC 4662 5). Only the list
    // SUBSCRIBEs declare it: a presence server takes any SUBSCRIBE that does for a list
    // subscription and may refuse a single presentity's.
    profile.addUndeclaredOptionTag(sip::MakeToken("eventlist"));
    profile.setClientOutboundEnabled(true);

    profile.clearAllowedMethods();
    for (sip::MethodTypes method : {sip::REGISTER, sip::MESSAGE, sip::NOTIFY, sip::REFER, sip::INFO,
                                    sip::ACK, sip::BYE, sip::INVITE, sip::OPTIONS, sip::CANCEL}) {
        profile.addAllowedMethod(method);
    }
    for (const char* type : {"text/plain", "message/imdn+xml", "application/im-iscomposing+xml"}) {
        profile.addSupportedMimeType(sip::MESSAGE, sip::Mime(type));
    }
    for (const char* type :
         {"message/sipfrag", "application/pidf+xml", "application/conference-info+xml",
          "application/dialog-info+xml", "multipart/related", "application/rlmi+xml",
          "application/simple-message-summary", "application/orlisk-queue-statistics+xml"}) {
        profile.addSupportedMimeType(sip::NOTIFY, sip::Mime(type));
    }
    profile.addSupportedMimeType(sip::INFO, sip::Mime("application/mediaservercontrol+xml"));

    profile.setDefaultSubscriptionTime(kSubscriptionTime);
    profile.setDefaultSessionTime(kSessionTime);
    profile.setDefaultRegistrationTime(kRegistrationTime);
    profile.setKeepAliveTimeForDatagram(kKeepAliveTime);
    profile.setKeepAliveTimeForStream(kKeepAliveTime);
    profile.setDefaultSessionTimerMode(sip::Profile::SessionTimerMode::PreferCalleeRefreshes);
    profile.setCheckReqUriInMergeDetectionEnabled(true);
}

}  // namespace

// Tells the user agent when the usage manager has ended its last dialog set.
class UserAgent::DumShutdownHandler final : public sip::DumShutdownHandler {
public:
    explicit DumShutdownHandler(UserAgent& agent) : agent_(agent) {}
    void onDumCanBeDeleted() override {
        ORLISK_LOG(channel, orlisk::sev::trace)
            << L"UserAgent::DumShutdownHandler::onDumCanBeDeleted";
        agent_.shutDown_ = true;
    }

private:
    UserAgent& agent_;
};

UserAgent::UserAgent(mdl::ISipEngine& engine, mdl::ISipImAccounts& imAccounts, int sipPort,
                     const mdl::ICertStore& certs, const std::string& userAgent,
                     sip::SipStackOptions options)
    : masterProfile_(std::make_shared<sip::MasterProfile>()),
      usages_(std::make_unique<mdl::SubscriptionUsageSet>()),
      outOfDialogHandler_(std::make_unique<OrliskOutOfDialogHandler>()),
      shutdownHandler_(std::make_unique<DumShutdownHandler>(*this)),
      stack_(std::make_unique<mdl::UserAgentStack>(std::make_unique<mdl::CertSecurity>(certs),
                                                   std::move(options))) {
    sip::DialogUsageManager& dum = stack_->GetDum();
    registrationHandler_ = std::make_unique<mdl::RegistrationHandler>(dum);
    referUas_ = std::make_unique<mdl::ReferUas>(kReferExpires);
    referUac_ = std::make_unique<mdl::ReferUac>();
    messageUa_ = std::make_unique<mdl::MessageUa>(dum, engine, imAccounts);
    publishUac_ = std::make_unique<mdl::PublishUac>(dum);
    presenceUac_ = std::make_unique<mdl::PresenceUac>(dum);
    dialogUac_ = std::make_unique<mdl::DialogUac>(dum);
    presenceListUac_ = std::make_unique<mdl::PresenceListUac>(dum);
    mwiUac_ = std::make_unique<mdl::MwiUac>(dum);
    queueUac_ = std::make_unique<mdl::QueueUac>(dum);
    dialogListUac_ = std::make_unique<mdl::DialogListUac>(dum);
    conferenceUac_ = std::make_unique<mdl::AdHocConferenceUac>(dum);
    presenceUac_->SetUsageSet(usages_.get());
    dialogUac_->SetUsageSet(usages_.get());
    presenceListUac_->SetUsageSet(usages_.get());
    mwiUac_->SetUsageSet(usages_.get());
    queueUac_->SetUsageSet(usages_.get());
    dialogListUac_->SetUsageSet(usages_.get());
    conferenceUac_->SetUsageSet(usages_.get());
    sessionFactory_ = std::make_unique<mdl::SessionFactory>(engine, &dum);
    inviteSessionHandler_ = std::make_unique<mdl::InviteSessionHandler>(*sessionFactory_, &dum);
    // Requests that start a dialog find the account they are addressed to through the engine.
    dum.setAppDialogSetFactory(std::make_unique<mdl::AppDialogSetFactory>(engine));
    dum.setClientAuthManager(std::make_unique<mdl::OrliskClientAuthManager>());
    Configure(*masterProfile_, userAgent);
    dum.setMasterProfile(masterProfile_);
    dum.setInviteSessionHandler(inviteSessionHandler_.get());
    dum.setClientRegistrationHandler(registrationHandler_.get());
    dum.addOutOfDialogHandler(sip::OPTIONS, outOfDialogHandler_.get());
    dum.addClientSubscriptionHandler("refer", referUac_.get());
    dum.addClientSubscriptionHandler("presence", presenceUac_.get());
    dum.addClientSubscriptionHandler("dialog", dialogUac_.get());
    dum.addClientSubscriptionHandler("message-summary", mwiUac_.get());
    dum.addClientSubscriptionHandler("orlisk-queue-statistics", queueUac_.get());
    dum.addClientSubscriptionHandler("conference", conferenceUac_.get());
    dum.addServerSubscriptionHandler("refer", referUas_.get());
    dum.setClientPagerMessageHandler(messageUa_.get());
    dum.setServerPagerMessageHandler(messageUa_.get());
    dum.addClientPublicationHandler("presence", publishUac_.get());
    auto keepAlive = std::make_unique<mdl::KeepAliveManager>(
        dum.getLoop(),
        [this](sip::FlowKey flow, bool expectPong) {
            ForEachTransport(flow, [&](const sip::Tuple& tuple) {
                stack_->GetStack().sendKeepAlive(tuple, expectPong);
            });
        },
        masterProfile_);
    keepAliveManager_ = keepAlive.get();
    dum.setKeepAliveManager(std::move(keepAlive));
    stack_->Run(sipPort);
}

UserAgent::~UserAgent() { stack_.reset(); }

sip::DialogUsageManager& UserAgent::GetDialogUsageManager() { return stack_->GetDum(); }

void UserAgent::CloseConnections() {
    ORLISK_LOG(channel, orlisk::sev::trace) << L"UserAgent::CloseConnections";
    stack_->GetStackThread()->CloseConnections();
}

void UserAgent::InitDnsResolver() {
    ORLISK_LOG(channel, orlisk::sev::trace) << L"UserAgent::InitDnsResolver";
    // One network check tells the engine of a new local address and the account that the
    // network is there, in the same turn of the loop: one reading of the system's name servers
    // serves both.
    if (*dnsReloadPending_) return;
    *dnsReloadPending_ = true;
    const bool posted = orlisk::IEventLoop::CurrentFor("the user agent")
                            .Post([this, pending = std::weak_ptr<bool>(dnsReloadPending_)] {
                                const auto alive = pending.lock();
                                if (!alive) return;  // the user agent is gone
                                *alive = false;
                                stack_->GetStackThread()->InitDnsResolver();
                            });
    if (!posted) *dnsReloadPending_ = false;
}

void UserAgent::ReloadTrust() { stack_->GetStackThread()->ReloadTrust(); }

std::size_t UserAgent::CountSubscriptionsAwaitingNotify() { return usages_->CountAwaitingNotify(); }

void UserAgent::RefreshSubscriptions(int largestDelayMs) {
    ORLISK_LOG(channel, orlisk::sev::trace)
        << L"UserAgent::RefreshSubscriptions, " << usages_->Size() << L" usages within "
        << largestDelayMs << L" ms";
    usages_->RefreshAll(largestDelayMs);
}

mdl::IKeepAliveManager& UserAgent::GetKeepAliveManager() { return *keepAliveManager_; }

mdl::ISessionFactory& UserAgent::GetSessionFactory() { return *sessionFactory_; }
mdl::IPresenceUac& UserAgent::GetPresenceUac() { return *presenceUac_; }
mdl::IPresenceListUac& UserAgent::GetPresenceListUac() { return *presenceListUac_; }
mdl::IDialogUac& UserAgent::GetDialogUac() { return *dialogUac_; }
mdl::IDialogListUac& UserAgent::GetDialogListUac() { return *dialogListUac_; }
mdl::IMwiUac& UserAgent::GetMwiUac() { return *mwiUac_; }
mdl::IQueueUac& UserAgent::GetQueueUac() { return *queueUac_; }
mdl::IAdHocConferenceUac& UserAgent::GetAdHocConferenceUac() { return *conferenceUac_; }
mdl::MessageUa& UserAgent::GetMessageUa() { return *messageUa_; }
mdl::IPublishUac& UserAgent::GetPublishUac() { return *publishUac_; }

void UserAgent::TerminateFlow(sip::FlowKey flow) {
    ForEachTransport(flow,
                     [this](const sip::Tuple& tuple) { stack_->GetStack().terminateFlow(tuple); });
}

void UserAgent::Shutdown() { GetDialogUsageManager().shutdown(shutdownHandler_.get()); }

void UserAgent::ForEachTransport(sip::FlowKey flow,
                                 const std::function<void(const sip::Tuple&)>& action) {
    if (flow == 0) return;
    // Flow keys are unique across transports; the stack finds a transport by kind and IP
    // version, so each one is asked and only the owner of the flow acts.
    for (sip::TransportType type : {sip::TransportType::TCP, sip::TransportType::TLS}) {
        for (const char* address : {"0.0.0.0", "::"}) {
            sip::Tuple tuple;
            tuple.address = address;
            tuple.transport = type;
            tuple.flowKey = flow;
            action(tuple);
        }
    }
}

std::uint16_t UserAgent::GetTcpPort() const {
    return stack_->GetStackThread()->GetPort(StackThread::TcpV4);
}

std::uint16_t UserAgent::GetTlsPort() const {
    return stack_->GetStackThread()->GetPort(StackThread::TlsV4);
}
