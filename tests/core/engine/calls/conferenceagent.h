#pragma once

#include "sip_manager/ua/adhocconferenceuac.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "support/partialuaservices.h"

namespace callstest {

// The user agent as a call sees it: it follows conferences and nothing else.
class ConferenceAgent final : public testsupport::PartialUaServices {
public:
    explicit ConferenceAgent(sip::DialogUsageManager& dum)
        : PartialUaServices(dum, "a call's service"), conference_(dum) {
        dum.addClientSubscriptionHandler("conference", &conference_);
    }

    mdl::IAdHocConferenceUac& GetAdHocConferenceUac() override { return conference_; }

private:
    mdl::AdHocConferenceUac conference_;
};

}  // namespace callstest
