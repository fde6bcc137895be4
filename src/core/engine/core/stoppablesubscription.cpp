#include "engine/core/stoppablesubscription.h"

#include <boost/signals2/connection.hpp>

#include "sip_manager/ua/istoppableusage.h"

namespace mdl {

StoppableSubscription::StoppableSubscription(std::shared_ptr<IStoppableUsage> usage)
    : usage_(std::move(usage)) {}

void StoppableSubscription::Stop() { usage_->Stop(); }

void StoppableSubscription::ForceStop() { usage_->ForceStop(); }

IStoppable::Connection StoppableSubscription::ConnectOnStopped(std::function<void()> slot) {
    return std::make_shared<boost::signals2::scoped_connection>(
        usage_->ConnectOnStopped([slot = std::move(slot)](IStoppableUsage&) { slot(); }));
}

}  // namespace mdl
