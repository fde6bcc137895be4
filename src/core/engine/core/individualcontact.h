#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <boost/signals2/connection.hpp>

#include "engine/core/contact.h"
#include "sipstack/message/nameaddr.h"

namespace mdl {

// The contact of a call known by its address only (not one of the user's contacts): the target
// of an outgoing call, the caller of an incoming one. GUI thread only.
class IndividualContact final : public Contact {
public:
    IndividualContact(const sip::NameAddr& target, const RemoteId& remoteId);
    ~IndividualContact() override;
    IndividualContact(const IndividualContact&) = delete;
    IndividualContact& operator=(const IndividualContact&) = delete;

    // No record: nothing is known of the party beyond its address.
    ContactInfo* GetContactInfo(ContactInfoLevel level) override;

    const sip::NameAddr& GetTarget() const { return target_; }
    // The party that referred the call to this one (RFC 3892); announced to the observers.
    void SetReferredBy(const RemoteId& referrer);
    const std::optional<RemoteId>& GetReferredBy() const { return referredBy_; }
    boost::signals2::connection ConnectChanged(std::function<void()> slot);

private:
    struct Signals;

    sip::NameAddr target_;
    std::optional<RemoteId> referredBy_;
    std::unique_ptr<Signals> signals_;
};

}  // namespace mdl
