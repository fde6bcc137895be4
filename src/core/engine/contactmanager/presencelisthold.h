#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/contactmanager/presencelistshare.h"
#include "engine/core/istoppable.h"

namespace mdl {

class IPresenceListSubscription;

// One contact list's hold on a presence-list subscription that it may share with others
// (PresenceListShare). Stopping it ends the subscription only when no other hold reads it;
// otherwise the hold just lets go and has stopped at once. GUI thread.
class PresenceListHold final : public IStoppable {
public:
    PresenceListHold(std::shared_ptr<PresenceListShare> share,
                     std::shared_ptr<PresenceListShare::Copy> copy);
    // Lets go without stopping anything: the account that made the share is going.
    ~PresenceListHold() override;
    PresenceListHold(const PresenceListHold&) = delete;
    PresenceListHold& operator=(const PresenceListHold&) = delete;

    IPresenceListSubscription& Subscription() const;
    // Whether the subscription is the one the account's lists share, which is never filtered.
    bool IsShared() const;
    // Sets the search filter of the subscription, made this hold's alone first: a shared one
    // that other holds read is left for a new one whose first SUBSCRIBE carries the search (true),
    // a shared one that none reads is no longer shared.
    bool Filter(const std::wstring& query, bool highlight);

    void Stop() override;
    void ForceStop() override;
    Connection ConnectOnStopped(std::function<void()> slot) override;

private:
    // True when this was the last hold on its copy.
    bool Leave();

    std::shared_ptr<PresenceListShare> share_;
    std::shared_ptr<PresenceListShare::Copy> copy_;
    bool left_ = false;
    boost::signals2::signal<void()> stopped_;
    boost::signals2::scoped_connection usageStopped_;
};

}  // namespace mdl
