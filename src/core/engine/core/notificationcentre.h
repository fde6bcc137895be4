#pragma once

#include <memory>

#include "engine/core/inotificationcentre.h"

namespace mdl {

// The notification centre. The process has one, reached through Instance; it lives until process
// exit, or longer while someone holds a copy. Thread-safe: the signal's own mutex guards the
// listener list.
class NotificationCentre final : public INotificationCentre,
                                 public std::enable_shared_from_this<NotificationCentre> {
public:
    // The process-wide centre, created on the first call (from any thread).
    static std::shared_ptr<INotificationCentre> Instance();

    NotificationCentre();
    ~NotificationCentre() override;

    boost::signals2::connection Connect(Listener listener) override;
    void Post(std::shared_ptr<NotificationBase> notification) override;

private:
    // Holds the boost.signals2 signal, kept out of this widely included header.
    struct Signal;
    std::unique_ptr<Signal> signal_;
};

}  // namespace mdl
