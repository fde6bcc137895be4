#pragma once

#include <memory>
#include <string>

#include "sip_manager/ua/subscriptionusagebase.h"

namespace mdl {

// A usage that keeps the latest NOTIFY body of one type (Body) and tells its owner when a new
// one arrived; its owner reads it from the updated signal's handler, where a malformed body's
// first look-up throws and so answers the NOTIFY. A body of another type, or none, is refused
// with 415 and leaves the latest one in place. The latest body outlives termination and restart.
template <class I, class Body>
class LatestBodySubscription : public SubscriptionUsageBase<I> {
public:
    LatestBodySubscription(std::shared_ptr<ISubscription> subscription, std::wstring wrongBodyText)
        : SubscriptionUsageBase<I>(std::move(subscription)),
          wrongBodyText_(std::move(wrongBodyText)) {}

protected:
    void OnUpdated(sip::Contents* body) override {
        const auto* typed = dynamic_cast<const Body*>(body);
        if (!typed) {
            ORLISK_LOG(this->Channel(), orlisk::sev::warning) << wrongBodyText_;
            throw ISubscription::UnknownMediaTypeException();
        }
        latest_ = std::make_unique<Body>(*typed);
        this->Accepted();
    }

    // Null before the first accepted body.
    Body* Latest() const { return latest_.get(); }

private:
    const std::wstring wrongBodyText_;
    std::unique_ptr<Body> latest_;
};

}  // namespace mdl
