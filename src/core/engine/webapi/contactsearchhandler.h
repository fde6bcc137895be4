#pragma once

#include <CivetServer.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "engine/contacts/icontactlistmanager.h"

namespace mdl {
class ContactsProxy;
class UserAccount;
}  // namespace mdl
namespace mdl::notifchannel {
class INotificationChannelManager;
}
namespace mdl::webserver {
class IHttpServer;
}

namespace sdk::rest {

// "/api/contact/search": POST with "query" searches the account's search list, a list of its
// own so that pages never disturb what the user sees. Each new result set goes out as a
// "searchResult" event holding the query, and so does the server's answer to a new query that
// found the members already listed; a found contact whose presence, record or calls
// change goes out alone as "contactUpdate". Asking again for the current query sends the
// results at once, keeps following them and searches anew. Made once for the engine; the account is
// attached on the GUI thread, where all the work runs.
class ContactSearchHandler final : public CivetHandler {
public:
    ContactSearchHandler(mdl::webserver::IHttpServer& server,
                         mdl::notifchannel::INotificationChannelManager& channels);
    ~ContactSearchHandler() override;

    // GUI thread. The account whose search list is searched from now on.
    void Attach(const std::weak_ptr<mdl::UserAccount>& account);

    bool handlePost(CivetServer* civet, mg_connection* conn) override;

private:
    struct Holder;

    // Follows the search list's contacts and sends them out as the current result set.
    void OnResults();

    mdl::webserver::IHttpServer& server_;
    mdl::notifchannel::INotificationChannelManager& channels_;
    std::unique_ptr<mdl::ContactsProxy> proxy_;
    mdl::IContactListManager::Connection results_;
    mdl::IContactListManager::Connection answered_;
    // A new query went out and no result set since.
    bool awaitingAnswer_ = false;
    std::vector<std::unique_ptr<Holder>> holders_;
};

}  // namespace sdk::rest
