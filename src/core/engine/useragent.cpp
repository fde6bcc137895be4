#include "engine/useragent.h"

#include <utility>

#include "engine/account/orliskclientauthmanager.h"
#include "engine/http/icertstore.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/ua/orliskoutofdialoghandler.h"
#include "sip_manager/ua/registrationhandler.h"
#include "sip_manager/ua/stackthread.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/transport/security.h"

namespace {

orlisk::LogChannel channel(L"sipuseragent");

// The seconds of the master profile's defaults.
constexpr unsigned kSubscriptionTime = 3600;
constexpr unsigned kSessionTime = 1800;
constexpr unsigned kRegistrationTime = 3600;
// Short enough to keep NAT bindings of the registered flow open (RFC 5626 4.4.1).
constexpr unsigned kKeepAliveTime = 30;

std::unique_ptr<sip::Security> MakeSecurity(const mdl::ICertStore& certs) {
    // The stack's default cipher list: TLS 1.2 suites without RC4 or other weak ciphers.
    auto security = std::make_unique<sip::Security>();
    security->setCaDirectory(orlisk::WideToNarrow(certs.GetPath()));
    security->setValidation(certs.IsValidationEnabled());
    return security;
}

void Configure(sip::MasterProfile& profile, const std::string& userAgent) {
    profile.setUserAgent(userAgent);
    for (const char* tag :
         {"timer", "gruu", "join", "collaboration", "replaces", "path", "outbound"}) {
        profile.addSupportedOptionTag(sip::MakeToken(tag));
    }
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

UserAgent::UserAgent(int sipPort, const mdl::ICertStore& certs, const std::string& userAgent,
                     sip::SipStackOptions options)
    : masterProfile_(std::make_shared<sip::MasterProfile>()),
      outOfDialogHandler_(std::make_unique<OrliskOutOfDialogHandler>()),
      stack_(std::make_unique<mdl::UserAgentStack>(MakeSecurity(certs), std::move(options))) {
    sip::DialogUsageManager& dum = stack_->GetDum();
    registrationHandler_ = std::make_unique<mdl::RegistrationHandler>(dum);
    dum.setClientAuthManager(std::make_unique<mdl::OrliskClientAuthManager>());
    Configure(*masterProfile_, userAgent);
    dum.setMasterProfile(masterProfile_);
    dum.setClientRegistrationHandler(registrationHandler_.get());
    dum.addOutOfDialogHandler(sip::OPTIONS, outOfDialogHandler_.get());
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
    stack_->GetStackThread()->InitDnsResolver();
}

void UserAgent::TerminateFlow(sip::FlowKey flow) {
    if (flow == 0) return;
    // Flow keys are unique across transports; the stack finds a transport by kind and IP
    // version, so each one is asked and only the owner of the flow closes it.
    for (sip::TransportType type : {sip::TransportType::TCP, sip::TransportType::TLS}) {
        for (const char* address : {"0.0.0.0", "::"}) {
            sip::Tuple tuple;
            tuple.address = address;
            tuple.transport = type;
            tuple.flowKey = flow;
            stack_->GetStack().terminateFlow(tuple);
        }
    }
}

std::uint16_t UserAgent::GetTcpPort() const {
    return stack_->GetStackThread()->GetPort(StackThread::TcpV4);
}

std::uint16_t UserAgent::GetTlsPort() const {
    return stack_->GetStackThread()->GetPort(StackThread::TlsV4);
}
