#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "sipstack/message/uri.h"

namespace mdl {

class IPresenceListSubscription;
class PresenceListHold;
class UserAccount;

// The presence-list subscription that an account's contact lists watching the same list share
// while none of them searches: a list server keeps a back-end subscription for every member of
// every copy of a list, so each copy the client asks for costs the server the whole list again.
// A list that searches sets a filter the others must not see (PresenceListHold::Filter). GUI
// thread.
class PresenceListShare : public std::enable_shared_from_this<PresenceListShare> {
public:
    // Subscribes to a list URI with a search filter (empty for none).
    using Subscribe = std::function<std::shared_ptr<IPresenceListSubscription>(
        const sip::Uri&, const std::wstring& query, bool highlight)>;

    // One subscription and the number of holds that read it.
    struct Copy {
        sip::Uri uri;
        std::shared_ptr<IPresenceListSubscription> usage;
        int holds = 0;
    };

    // `subscribe` makes a new subscription to a list URI.
    explicit PresenceListShare(Subscribe subscribe);
    // Subscribes with the account's user agent and its SIP profile of the moment.
    static std::shared_ptr<PresenceListShare> ForAccount(UserAccount& account);
    ~PresenceListShare();
    PresenceListShare(const PresenceListShare&) = delete;
    PresenceListShare& operator=(const PresenceListShare&) = delete;

    // A hold on the shared subscription to `uri`, made when there is none (or the shared one
    // watches another URI, or has ended).
    std::shared_ptr<PresenceListHold> Join(const sip::Uri& uri);
    // A subscription to `uri`, its first SUBSCRIBE searching for `query`, that nobody else reads.
    std::shared_ptr<Copy> SubscribeAlone(const sip::Uri& uri, const std::wstring& query,
                                         bool highlight);
    // Whether the next Join for its URI would hand out `copy`.
    bool Shares(const Copy& copy) const;
    // `copy` is not handed out again.
    void Forget(const Copy& copy);

private:
    Subscribe subscribe_;
    // The copy the next Join for its URI shares.
    std::shared_ptr<Copy> shared_;
    boost::signals2::scoped_connection sharedEnded_;
};

}  // namespace mdl
