#pragma once

#include <functional>
#include <memory>

#include <boost/signals2/connection.hpp>

#include "engine/account/signoutcondition.h"

namespace mdl {

class INotificationCentre;
class NotificationBase;

// Listens to every notification of the process and picks out those that mean the user may no
// longer be signed in: any HTTP reply 403 whose first Warning 701 or 702 says the user was
// disabled or the password expired, and the presence service refusing a disabled user. Each
// such condition is handed to the sink (the account, which signs out); service-node restarts
// are only logged. Owned by the user account for its whole life; the sink is called
// synchronously on the thread that posted the notification (the GUI thread).
class AccountNotificationHandler {
public:
    using Sink = std::function<void(const SignOutCondition&)>;

    AccountNotificationHandler(INotificationCentre& centre, Sink sink);
    AccountNotificationHandler(const AccountNotificationHandler&) = delete;
    AccountNotificationHandler& operator=(const AccountNotificationHandler&) = delete;

    // Values of the wrong type or missing entries end the handling of that notification
    // quietly: nothing reaches the sink.
    void OnNotificationCentreEvent(const std::shared_ptr<NotificationBase>& notification);

private:
    void OnHttpRequestCompleted(const NotificationBase& notification);
    void OnServiceNodeRestart(const NotificationBase& notification);
    void Report(const SignOutCondition& condition);

    Sink sink_;
    boost::signals2::scoped_connection connection_;
};

}  // namespace mdl
