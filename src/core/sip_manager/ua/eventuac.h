#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sip_manager/ua/isubscriptionusageset.h"
#include "sip_manager/ua/subscriptionuac.h"
#include "sipstack/message/mime.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {

// The SUBSCRIBE client of an event package whose usages are Usage, handed out as IUsage through
// the entry point IUac: every initial SUBSCRIBE accepts the usage's body types and, for an event
// list (RFC 4662), says it supports "eventlist". Refreshes are the stack's and go undecorated.
template <class IUac, class IUsage, class Usage>
class EventUac : public SubscriptionUac, public IUac {
public:
    EventUac(const std::wstring& eventPackage, std::vector<sip::Mime> accepted, bool eventList,
             sip::DialogUsageManager& dum)
        : SubscriptionUac(eventPackage, dum),
          accepted_(std::move(accepted)),
          eventList_(eventList) {}

    // Sends the first SUBSCRIBE for `resource` and returns its usage, which the caller owns; the
    // usage set, when there is one, hears of it.
    std::shared_ptr<IUsage> Subscribe(const sip::Uri& resource,
                                      std::shared_ptr<sip::UserProfile> profile) override {
        return Adopt(
            std::make_shared<Usage>(CreateSubscription(resource, std::move(profile), nullptr)));
    }

    // `set` must outlive this client; null for none.
    void SetUsageSet(ISubscriptionUsageSet* set) { usageSet_ = set; }

protected:
    // Lets the usage set, when there is one, hear of a new usage.
    std::shared_ptr<Usage> Adopt(std::shared_ptr<Usage> usage) {
        if (usageSet_) usageSet_->Add(usage);
        return usage;
    }

    void DecorateSubscribe(sip::SipMessage& subscribe) override {
        if (eventList_) {
            subscribe.header(sip::h_Supporteds).push_back(sip::Token("eventlist"));
        }
        for (const sip::Mime& type : accepted_) {
            subscribe.header(sip::h_Accepts).push_back(type);
        }
    }

private:
    const std::vector<sip::Mime> accepted_;
    const bool eventList_;
    ISubscriptionUsageSet* usageSet_ = nullptr;
};

}  // namespace mdl
