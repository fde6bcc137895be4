#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/core/iuaservices.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"

namespace testsupport {

// The user agent as far as a test needs it: the usage manager and its profile, and every other
// service refused with a logic error naming what the double stands for. A test derives and
// overrides what it serves, so a use it did not plan for fails loudly.
class PartialUaServices : public mdl::IUAServices {
public:
    PartialUaServices(sip::DialogUsageManager& dum, std::string standsFor)
        : dum_(dum), standsFor_(std::move(standsFor)) {}

    std::shared_ptr<sip::MasterProfile> GetMasterProfile() override {
        return dum_.getMasterProfile();
    }
    sip::DialogUsageManager& GetDialogUsageManager() override { return dum_; }
    mdl::RegistrationHandler& GetRegistrationHandler() override { throw Unused(); }
    mdl::ISessionFactory& GetSessionFactory() override { throw Unused(); }
    mdl::IPresenceUac& GetPresenceUac() override { throw Unused(); }
    mdl::IPresenceListUac& GetPresenceListUac() override { throw Unused(); }
    mdl::IDialogUac& GetDialogUac() override { throw Unused(); }
    mdl::IDialogListUac& GetDialogListUac() override { throw Unused(); }
    mdl::IMwiUac& GetMwiUac() override { throw Unused(); }
    mdl::IQueueUac& GetQueueUac() override { throw Unused(); }
    mdl::IAdHocConferenceUac& GetAdHocConferenceUac() override { throw Unused(); }
    mdl::MessageUa& GetMessageUa() override { throw Unused(); }
    mdl::IPublishUac& GetPublishUac() override { throw Unused(); }
    mdl::IKeepAliveManager& GetKeepAliveManager() override { throw Unused(); }
    void CloseConnections() override { throw Unused(); }
    void InitDnsResolver() override { throw Unused(); }
    void RefreshSubscriptions(int) override { throw Unused(); }
    void TerminateFlow(sip::FlowKey) override { throw Unused(); }
    void Shutdown() override { throw Unused(); }
    bool IsShutDown() const override { return false; }

protected:
    sip::DialogUsageManager& dum_;

private:
    std::logic_error Unused() const { return std::logic_error("not " + standsFor_); }

    std::string standsFor_;
};

}  // namespace testsupport
