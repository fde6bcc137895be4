#include "engine/webapi/contactsearchhandler.h"

#include "engine/account/useraccount.h"
#include "engine/contacts/remotelistcontact.h"
#include "engine/webapi/contactsproxy.h"
#include "engine/webapi/guardedreply.h"
#include "engine/webapi/queryparam.h"
#include "engine/webserver/ihttpserver.h"
#include "engine/webserver/inotificationchannelmanager.h"
#include "engine/webserver/runandwait.h"

namespace sdk::rest {

using mdl::webserver::RunAndWait;

// Follows one found contact until the next result set.
struct ContactSearchHandler::Holder {
    std::vector<boost::signals2::scoped_connection> connections;
};

ContactSearchHandler::ContactSearchHandler(mdl::webserver::IHttpServer& server,
                                           mdl::notifchannel::INotificationChannelManager& channels)
    : server_(server), channels_(channels) {
    Attach({});
}

ContactSearchHandler::~ContactSearchHandler() = default;

void ContactSearchHandler::Attach(const std::weak_ptr<mdl::UserAccount>& account) {
    holders_.clear();
    results_.reset();
    answered_.reset();
    awaitingAnswer_ = false;
    proxy_ = std::make_unique<mdl::ContactsProxy>(
        account, &mdl::UserAccount::GetApiContactListManager, false);
    results_ = proxy_->ConnectListChanged([this] { OnResults(); });
    answered_ = proxy_->ConnectSearchAnswered([this] {
        if (awaitingAnswer_) OnResults();
    });
}

bool ContactSearchHandler::handlePost(CivetServer*, mg_connection* conn) {
    return GuardedReply(server_, conn, [&] {
        const std::wstring query = QueryParam(conn);
        RunAndWait(*server_.GetThreadSwitcher(), [&] {
            holders_.clear();
            if (!proxy_->IsRegistered()) return;
            // The current results answer at once and stay followed: the new search may find
            // the same set and announce nothing.
            const bool again = proxy_->GetSearchText() == query;
            if (again) OnResults();
            proxy_->Search(query);
            // A page waits for its query's result set even when the server finds no change.
            if (!again) awaitingAnswer_ = true;
        });
        server_.SendResponse(conn, 200);
    });
}

void ContactSearchHandler::OnResults() {
    awaitingAnswer_ = false;
    holders_.clear();
    const auto contacts = proxy_->GetContacts();
    for (const auto& contact : contacts) {
        auto holder = std::make_unique<Holder>();
        std::weak_ptr<mdl::RemoteListContact> weak = contact;
        holder->connections = mdl::ContactsProxy::FollowContact(*contact, [this, weak] {
            const auto changed = weak.lock();
            if (!changed || !changed->GetPresentity() || !channels_.HasListener("contactUpdate"))
                return;
            channels_.Publish("contactUpdate",
                              proxy_->BuildContactsJson({changed}, {}, L"contactUpdate"));
        });
        holders_.push_back(std::move(holder));
    }
    channels_.Publish("searchResult", proxy_->BuildContactsJson(contacts, proxy_->GetSearchText(),
                                                                L"searchResult"));
}

}  // namespace sdk::rest
