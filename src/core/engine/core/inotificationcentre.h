#pragma once

#include <functional>
#include <memory>

#include <boost/signals2/connection.hpp>

namespace mdl {

class NotificationBase;

// The process-wide hub through which components broadcast named notifications to every
// component that listens, without either side knowing the other. Connect, disconnect and Post
// may be called from any thread; Post delivers synchronously on the poster's thread, so a poster
// that wants delivery on the GUI thread moves its Post call there itself.
class INotificationCentre {
public:
    using Listener = std::function<void(std::shared_ptr<NotificationBase>)>;

    virtual ~INotificationCentre() = default;
    INotificationCentre(const INotificationCentre&) = delete;
    INotificationCentre& operator=(const INotificationCentre&) = delete;

    // Appends the listener after every one already connected. The listener keeps the connection
    // (a scoped_connection member) and disconnects before it goes away.
    virtual boost::signals2::connection Connect(Listener listener) = 0;

    // Calls every connected listener with `notification`, in connection order, before
    // returning. A listener connected during a post is first called by the next post. An
    // exception from a listener ends the delivery and reaches the caller. Throws
    // std::invalid_argument for an empty pointer.
    virtual void Post(std::shared_ptr<NotificationBase> notification) = 0;

protected:
    INotificationCentre() = default;
};

}  // namespace mdl
