#include "sip_manager/ua/publishuac.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/ua/ipublicationusage.h"
#include "sip_manager/ua/publication.h"
#include "sip_manager/ua/publicationusagebase.h"
#include "sip_manager/ua/publishappdialogset.h"
#include "sipstack/dum/clientpublication.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {
namespace {

orlisk::LogChannel g_publishUacChannel(L"presence");

// The publication behind `handle`'s dialog set, held for the caller's call; null when gone.
std::shared_ptr<Publication> Find(sip::ClientPublicationHandle handle, const wchar_t* callback) {
    std::shared_ptr<Publication> publication;
    if (handle.isValid()) {
        sip::AppDialogSetHandle set = handle->getAppDialogSet();
        if (auto* own = set.isValid() ? dynamic_cast<PublishAppDialogSet*>(set.get()) : nullptr) {
            publication = own->GetPublication();
        }
    }
    if (publication) {
        publication->SetHandle(handle);
    } else {
        ORLISK_LOG(g_publishUacChannel, orlisk::sev::warning)
            << callback << L". Can't find publication.";
    }
    return publication;
}

}  // namespace

PublishUac::PublishUac(sip::DialogUsageManager& dum) : dum_(&dum) {}

PublishUac::~PublishUac() = default;

std::shared_ptr<IPublicationUsage> PublishUac::Publish(
    const sip::NameAddr& target, std::shared_ptr<sip::UserProfile> profile,
    const sip::Contents& body, const std::wstring& event, int expiry,
    const std::optional<std::string>& sipIfMatch) {
    return std::make_shared<PublicationUsageBase<IPublicationUsage>>(
        Send(target, std::move(profile), body, event, expiry, sipIfMatch));
}

std::shared_ptr<Publication> PublishUac::Republish(const Publication& old) {
    return Send(old.GetTarget(), old.GetUserProfile(), old.GetBody(), old.GetEvent(),
                old.GetExpiry(), old.GetSipIfMatch());
}

std::shared_ptr<Publication> PublishUac::Send(const sip::NameAddr& target,
                                              std::shared_ptr<sip::UserProfile> profile,
                                              const sip::Contents& body, const std::wstring& event,
                                              int expiry,
                                              const std::optional<std::string>& sipIfMatch) {
    auto publication = std::make_shared<Publication>(*this, target, profile, body, event, expiry);
    std::shared_ptr<sip::SipMessage> request =
        dum_->makePublication(target, std::move(profile), body, orlisk::ToNarrowString(event),
                              static_cast<unsigned>(std::max(expiry, 0)),
                              std::make_unique<PublishAppDialogSet>(*dum_, publication));
    publication->SetRequest(request);
    if (sipIfMatch) {
        request->header(sip::h_SIPIfMatch).value() = *sipIfMatch;
    }
    dum_->send(request);
    return publication;
}

void PublishUac::onSuccess(sip::ClientPublicationHandle handle, const sip::SipMessage&) {
    ORLISK_LOG(g_publishUacChannel, orlisk::sev::trace) << L"PublishUac::onSuccess";
    if (auto publication = Find(handle, L"PublishUac::onSuccess")) {
        publication->OnSuccess();
    }
}

void PublishUac::onRemove(sip::ClientPublicationHandle handle, const sip::SipMessage&) {
    ORLISK_LOG(g_publishUacChannel, orlisk::sev::trace) << L"PublishUac::onRemove";
    if (auto publication = Find(handle, L"PublishUac::onRemove")) {
        publication->OnRemove();
    }
}

void PublishUac::onFailure(sip::ClientPublicationHandle handle, const sip::SipMessage& response) {
    ORLISK_LOG(g_publishUacChannel, orlisk::sev::trace) << L"PublishUac::onFailure";
    if (auto publication = Find(handle, L"PublishUac::onFailure")) {
        publication->OnFailure(response);
    }
}

int PublishUac::onRequestRetry(sip::ClientPublicationHandle handle, int retrySeconds,
                               const sip::SipMessage&) {
    ORLISK_LOG(g_publishUacChannel, orlisk::sev::trace) << L"PublishUac::onRequestRetry";
    auto publication = Find(handle, L"PublishUac::onRequestRetry");
    return publication ? publication->OnRequestRetry(retrySeconds) : -1;
}

}  // namespace mdl
