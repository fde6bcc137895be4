#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "directoryservice.h"
#include "sipmessage.h"

namespace labserver {

// A contact list server that applies the searches its subscribers send, which kamailio's list
// server cannot: a SUBSCRIBE for "presence" to any list (RFC 4662) over TCP is answered 200 and
// by a full-state list NOTIFY; while the SUBSCRIBE carries a search filter
// ("application/searchfilter+xml", its `query` attribute) the list holds the directory's
// matches (at most DirectoryService::kMaxMatches), without one the seed's other users. Every
// re-SUBSCRIBE is answered by a new full state; Expires 0 ends the subscription. Members come
// with the presence document `presenceOf` gives (the presence the lab last published for them),
// else with a closed PIDF (the directory knows no presence) naming their SIP URI as the address
// calls go to. A list without a search also holds the subscriber's own contacts (`ownOf`), and
// `ListChanged` sends its new state to the user's subscriptions at once, as a server does when a
// user adds a contact. NOTIFYs go back over the connection the SUBSCRIBE came on, through its
// Record-Route set, so they also reach a subscriber behind the lab's registrar. With `callsOf`, the
// presence list names a list of the same members' calls (the vendor RLMI attribute "related"),
// which a SUBSCRIBE for "dialog" to it watches: each member with calls comes with the dialog-info
// document `callsOf` gives (the calls the lab last published for the member), one full state per
// SUBSCRIBE. Listens on 127.0.0.1 from construction on; serves each connection on a thread of its
// own until destroyed.
class SearchListServer {
public:
    // A member's calls as a dialog-info document; empty for none.
    using CallsOf = std::function<std::string(const std::string& userId)>;
    // A member's presence as a PIDF document; empty for none.
    using PresenceOf = std::function<std::string(const std::string& userId)>;
    // A user's own contacts as list members.
    using OwnOf = std::function<std::vector<DirectoryService::Entry>(const std::string& userId)>;

    SearchListServer(const DirectoryService& directory, std::string domain, std::uint16_t port,
                     CallsOf callsOf = {}, PresenceOf presenceOf = {}, OwnOf ownOf = {});
    ~SearchListServer();
    SearchListServer(const SearchListServer&) = delete;
    SearchListServer& operator=(const SearchListServer&) = delete;

    std::uint16_t Port() const;
    // Sends the user's list subscriptions (those without a search) the list as it is now.
    void ListChanged(const std::string& userId);

    // The query of a search filter body; nullopt for a body that is no search filter.
    static std::optional<std::string> FilterQuery(const std::string& body);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace labserver
