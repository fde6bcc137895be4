#pragma once

#include <memory>

#include "sip_manager/ua/isipengine.h"
#include "sipstack/dum/userprofile.h"

namespace callstest {

// Every request belongs to the one test account.
class OneAccountEngine final : public mdl::ISipEngine {
public:
    explicit OneAccountEngine(std::shared_ptr<sip::UserProfile> profile)
        : profile_(std::move(profile)) {}
    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage&) override {
        return profile_;
    }

private:
    std::shared_ptr<sip::UserProfile> profile_;
};

}  // namespace callstest
