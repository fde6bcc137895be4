#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/remotesettings/remotesettings.h"
#include "support/fakeuseraccount.h"
#include "support/labhttps.h"
#include "support/memorysettingsmanager.h"
#include "support/scriptedticketmanager.h"

namespace testsupport {

// alice signed in to the lab as far as the presence services need: her settings, her
// provisioned configuration and a ticket the lab granted for `area`. Virtual time runs only
// when a test waits.
struct PresenceLab : LabHttps {
    MemorySettingsManager settings;
    FakeUserAccount account{http, settings};
    ScriptedTicketManager tickets;

    PresenceLab(int area, const std::string& api, const std::string& ticket) {
        settings.Seed(L"/server/address", lab.BaseUrlW());
        settings.Seed(L"/server/user-pwd", L"alice-secret");
        tickets.server = lab.BaseUrlW();
        lab.Admin("POST", "/_admin/tickets",
                  R"({"token": ")" + ticket + R"(", "apis": [")" + api + R"("]})");
        tickets.tickets[area] = orlisk::ToWideString(ticket);
    }
    // alice's configuration with `configuration` among its configuration settings.
    void Provision(const std::string& configuration) {
        account.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
            "<user-info><user-settings><user-id>alice</user-id></user-settings>"
            "<sip-server-settings><domain>" +
            lab.Domain() + "</domain></sip-server-settings><configuration-settings>" +
            configuration + "</configuration-settings></user-info>"));
    }
    // Waits in real time for `done`, moving virtual time on whenever nothing arrives, so that
    // the HTTP layer's timers run.
    bool Await(const std::function<bool()>& done) {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + 40s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (loop.RunUntil(done, 150ms)) return true;
            loop.AdvanceBy(50ms);
        }
        return done();
    }
};

}  // namespace testsupport
