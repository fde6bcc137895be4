#include "sip_manager/ua/registrationhandler.h"

#include <sstream>
#include <utility>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sip_manager/bodies/sipheaderaccessors.h"
#include "sip_manager/ua/iregistrationmanager.h"
#include "sip_manager/ua/registrationappdialogset.h"
#include "sipstack/dum/clientregistration.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/message/stringcategory.h"

namespace mdl {
namespace {

orlisk::LogChannel g_registrationHandlerChannel(L"registration");

std::string CallIdOf(const sip::SipMessage& message) {
    return message.exists(sip::h_CallId) ? message.header(sip::h_CallId).value() : std::string();
}

void LogResponse(const wchar_t* prefix, const sip::SipMessage& response) {
    std::wostringstream text;
    WriteDataWide(text << prefix << L": respCallID: ", CallIdOf(response));
    ORLISK_LOG(g_registrationHandlerChannel, orlisk::sev::info) << text.str();
}

void LogOwnContact(const wchar_t* prefix, const sip::ClientRegistrationHandle& handle) {
    if (!handle.isValid() || handle->myContacts().empty()) {
        return;
    }
    std::wostringstream text;
    WriteDataWide(text << prefix << L":", handle->myContacts().front().uri().toString());
    ORLISK_LOG(g_registrationHandlerChannel, orlisk::sev::info) << text.str();
}

// The manager behind the registration's dialog set; null when it has gone or the set is not ours.
std::shared_ptr<IRegistrationManager> ManagerOf(const sip::ClientRegistrationHandle& handle) {
    if (!handle.isValid()) {
        return nullptr;
    }
    sip::AppDialogSetHandle set = handle->getAppDialogSet();
    auto* ours = set.isValid() ? dynamic_cast<RegistrationAppDialogSet*>(set.get()) : nullptr;
    return ours ? ours->GetManager() : nullptr;
}

std::shared_ptr<IRegistrationManager> ManagerOrLogDrop(
    const wchar_t* prefix, const sip::ClientRegistrationHandle& handle) {
    auto manager = ManagerOf(handle);
    if (!manager) {
        ORLISK_LOG(g_registrationHandlerChannel, orlisk::sev::info)
            << prefix << L": no registration manager, outcome dropped";
    }
    return manager;
}

}  // namespace

RegistrationHandler::RegistrationHandler(sip::DialogUsageManager& dum) : dum_(dum) {}

void RegistrationHandler::MakeRegistration(std::shared_ptr<sip::UserProfile> profile,
                                           const std::string& instanceId,
                                           const std::string& pushUri, const std::string& token,
                                           const std::string& sessionId,
                                           const sip::NameAddr& target,
                                           RegistrationAppDialogSet* dialogSet) {
    sip::DialogUsageManager::RegistrationOptions options;
    options.target = target;
    options.userProfile = std::move(profile);
    options.appDialogSet.reset(dialogSet);
    std::shared_ptr<sip::SipMessage> request = dum_.makeRegistration(std::move(options));

    sip::Uri& contact = request->header(sip::h_Contacts).front().uri();
    contact.param(p_tinstance) = instanceId;
    if (!pushUri.empty()) {
        contact.param(p_pnUri) = pushUri;
    }
    if (!token.empty()) {
        contact.param(p_authToken) = token;
    }
    std::wostringstream text;
    WriteDataWide(text << L"RegistrationHandler::MakeRegistration: ", target.uri().toString());
    WriteDataWide(text << L", callID: ", CallIdOf(*request));
    ORLISK_LOG(g_registrationHandlerChannel, orlisk::sev::info) << text.str();
    if (!sessionId.empty()) {
        request->header(h_XOrliskSessionId).emplace_back(sessionId);
    }
    dum_.send(std::move(request));
}

void RegistrationHandler::onSuccess(sip::ClientRegistrationHandle handle,
                                    const sip::SipMessage& response) {
    LogResponse(L"RegistrationHandler::onSuccess", response);
    LogOwnContact(L"RegistrationHandler::onSuccess", handle);
    if (auto manager = ManagerOrLogDrop(L"RegistrationHandler::onSuccess", handle)) {
        manager->OnRegistered(handle, response);
    }
}

void RegistrationHandler::onRemoved(sip::ClientRegistrationHandle handle,
                                    const sip::SipMessage& response) {
    LogResponse(L"RegistrationHandler::onRemoved", response);
    if (auto manager = ManagerOrLogDrop(L"RegistrationHandler::onRemoved", handle)) {
        manager->OnRegistrationRemoved(handle, response);
    }
}

int RegistrationHandler::onRequestRetry(sip::ClientRegistrationHandle, int,
                                        const sip::SipMessage&) {
    return -1;
}

void RegistrationHandler::onFailure(sip::ClientRegistrationHandle handle,
                                    const sip::SipMessage& response) {
    LogResponse(L"RegistrationHandler::onFailure", response);
    LogOwnContact(L"RegistrationHandler::onFailure", handle);
    if (auto manager = ManagerOrLogDrop(L"RegistrationHandler::onFailure", handle)) {
        manager->OnRegistrationFailed(handle, response);
    }
}

void RegistrationHandler::onFlowTerminated(sip::ClientRegistrationHandle) {
    ORLISK_LOG(g_registrationHandlerChannel, orlisk::sev::info)
        << L"RegistrationHandler::onFlowTerminated, Detected "
           L"flow terminated. Assuming re-register is "
           L"initiated elsewhere";
}

void RefreshRegistration(sip::ClientRegistrationHandle handle) { handle->requestRefresh(0); }

}  // namespace mdl
