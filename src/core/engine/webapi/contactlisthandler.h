#pragma once

#include <CivetServer.h>

#include <memory>

#include <boost/signals2/connection.hpp>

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

// "/api/contactlist": GET answers the account's contact list as a contacts document; POST with
// "query" searches that list, and the list's documents, each time it or one of its contacts
// changes, go out as "httpResponse" events. Other methods are left to civetweb. Made once for
// the engine; the account it serves is attached on the GUI thread, where all the work runs.
class ContactListHandler final : public CivetHandler {
public:
    ContactListHandler(mdl::webserver::IHttpServer& server,
                       mdl::notifchannel::INotificationChannelManager& channels);
    ~ContactListHandler() override;

    // GUI thread. The account whose list is served from now on.
    void Attach(const std::weak_ptr<mdl::UserAccount>& account);

    bool handleGet(CivetServer* civet, mg_connection* conn) override;
    bool handlePost(CivetServer* civet, mg_connection* conn) override;

private:
    mdl::webserver::IHttpServer& server_;
    mdl::notifchannel::INotificationChannelManager& channels_;
    std::unique_ptr<mdl::ContactsProxy> proxy_;
    boost::signals2::scoped_connection published_;
};

}  // namespace sdk::rest
