#include "engine/core/individualcontact.h"

#include <utility>

#include <boost/signals2/signal.hpp>

namespace mdl {

struct IndividualContact::Signals {
    boost::signals2::signal<void()> changed;
};

IndividualContact::IndividualContact(const sip::NameAddr& target, const RemoteId& remoteId)
    : Contact(remoteId), target_(target), signals_(std::make_unique<Signals>()) {}

IndividualContact::~IndividualContact() = default;

ContactInfo* IndividualContact::GetContactInfo(ContactInfoLevel) { return nullptr; }

void IndividualContact::SetReferredBy(const RemoteId& referrer) {
    referredBy_ = referrer;
    signals_->changed();
}

boost::signals2::connection IndividualContact::ConnectChanged(std::function<void()> slot) {
    return signals_->changed.connect(std::move(slot));
}

}  // namespace mdl
