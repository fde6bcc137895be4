#include "engine/core/notificationcentre.h"

#include <stdexcept>
#include <utility>

#include <boost/signals2/signal.hpp>

#include "engine/core/notificationbase.h"

namespace mdl {

struct NotificationCentre::Signal {
    boost::signals2::signal<void(std::shared_ptr<NotificationBase>)> signal;
};

std::shared_ptr<INotificationCentre> NotificationCentre::Instance() {
    // A function-local static, so concurrent first calls cannot create two centres.
    static const std::shared_ptr<NotificationCentre> instance =
        std::make_shared<NotificationCentre>();
    return instance;
}

NotificationCentre::NotificationCentre() : signal_(std::make_unique<Signal>()) {}

NotificationCentre::~NotificationCentre() = default;

boost::signals2::connection NotificationCentre::Connect(Listener listener) {
    return signal_->signal.connect(std::move(listener));
}

void NotificationCentre::Post(std::shared_ptr<NotificationBase> notification) {
    // Listeners read every notification they get; an empty one would crash the first of them.
    if (!notification) throw std::invalid_argument("NotificationCentre::Post: no notification");
    signal_->signal(std::move(notification));
}

}  // namespace mdl
