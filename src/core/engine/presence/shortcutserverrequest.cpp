/*
 * Sends one shortcut operation as the matching HTTP method and turns the reply into a shortcut for
 * the caller. The constructor hooks the completion before Execute can start the request. On
 * completion the manager is told first and the caller's slots second, so a slot that reads the
 * cache finds it already updated.
 */
#include "engine/presence/shortcutserverrequest.h"

#include "engine/http/ihttprequest.h"
#include "engine/presence/shortcutdocument.h"
#include "engine/rest/iapirequest.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace mdl::presence {

namespace {

orlisk::LogChannel g_channel(L"presence");

// Delete has no text because OnCompleted does not log its failures.
std::wstring FailureText(ShortcutManager::Operation operation) {
    switch (operation) {
        case ShortcutManager::Operation::Create: return L"Could not create shortcut on server: ";
        case ShortcutManager::Operation::Update: return L"Could not update shortcut on server: ";
        case ShortcutManager::Operation::Get: return L"Could not get shortcut from server: ";
        case ShortcutManager::Operation::Delete: break;
    }
    return {};
}

}  // namespace

ShortcutServerRequest::ShortcutServerRequest(ShortcutManager& manager,
                                             ShortcutManager::Operation operation, std::wstring id,
                                             std::shared_ptr<qmxapi::IApiRequest> request)
    : ShortcutRequest(manager),
      manager_(manager),
      operation_(operation),
      id_(std::move(id)),
      request_(std::move(request)) {
    // The request lives in the manager's list until it delivers, so `this` outlives the slot.
    request_->ConnectOnCompleted(
        [this](std::shared_ptr<qmxapi::IApiRequest>&, long status, long,
               std::shared_ptr<IHttpRequest> httpRequest) { OnCompleted(status, httpRequest); });
}

// The address and any body are already set on the request; only the method is chosen here.
void ShortcutServerRequest::Execute() {
    switch (operation_) {
        case ShortcutManager::Operation::Create: request_->Post(); break;
        case ShortcutManager::Operation::Update: request_->Put(); break;
        case ShortcutManager::Operation::Get: request_->Get(); break;
        case ShortcutManager::Operation::Delete: request_->Delete(); break;
    }
}

void ShortcutServerRequest::OnCompleted(long status,
                                        const std::shared_ptr<IHttpRequest>& httpRequest) {
    // Without an HTTP request object the body counts as empty.
    const std::string body = httpRequest ? httpRequest->GetResponseBody() : std::string();
    const bool success = status >= 200 && status <= 299;
    IShortcutManager::ShortcutPtr shortcut;
    if (operation_ != ShortcutManager::Operation::Delete) {
        if (success) {
            const auto parsed = ShortcutManager::ParseXml(body);
            // The parsed list is sorted by name, so a reply with several shortcuts yields the
            // first by name. With none the pointer stays null, and the success status is delivered
            // with it.
            if (!parsed.empty()) shortcut = parsed.front();
        } else {
            ORLISK_LOG(g_channel, orlisk::sev::error) << FailureText(operation_) << body;
        }
    }
    // The id is passed along because a delete has no shortcut to take it from.
    manager_.OnSingleAnswered(operation_, status, shortcut, id_);
    // Must stay last, as the request may be destroyed once it has delivered.
    Deliver(status, shortcut);
}

}  // namespace mdl::presence
