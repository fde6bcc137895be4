#include "engine/webapi/contactlisthandler.h"

#include <string>

#include "engine/account/useraccount.h"
#include "engine/webapi/contactsproxy.h"
#include "engine/webapi/guardedreply.h"
#include "engine/webapi/queryparam.h"
#include "engine/webserver/ihttpserver.h"
#include "engine/webserver/inotificationchannelmanager.h"
#include "engine/webserver/runandwait.h"

namespace sdk::rest {

using mdl::webserver::ContentType;
using mdl::webserver::RunAndWait;

ContactListHandler::ContactListHandler(mdl::webserver::IHttpServer& server,
                                       mdl::notifchannel::INotificationChannelManager& channels)
    : server_(server), channels_(channels) {
    Attach({});
}

ContactListHandler::~ContactListHandler() = default;

void ContactListHandler::Attach(const std::weak_ptr<mdl::UserAccount>& account) {
    published_.disconnect();
    proxy_ = std::make_unique<mdl::ContactsProxy>(account, &mdl::UserAccount::GetContactListManager,
                                                  true);
    published_ = proxy_->ConnectJson(
        [this](const std::string& json) { channels_.Publish("httpResponse", json); },
        [this] { return channels_.HasListener("httpResponse"); });
}

bool ContactListHandler::handleGet(CivetServer*, mg_connection* conn) {
    return GuardedReply(server_, conn, [&] {
        std::string json;
        RunAndWait(*server_.GetThreadSwitcher(), [&] { json = proxy_->GetContactsJson(); });
        server_.SendResponse(conn, 200, ContentType::Json, std::move(json));
    });
}

bool ContactListHandler::handlePost(CivetServer*, mg_connection* conn) {
    return GuardedReply(server_, conn, [&] {
        const std::wstring query = QueryParam(conn);
        RunAndWait(*server_.GetThreadSwitcher(), [&] { proxy_->Search(query); });
        server_.SendResponse(conn, 200);
    });
}

}  // namespace sdk::rest
