#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/history/commhistoryaddress.h"
#include "engine/remotesettings/remotesettings.h"
#include "engine/rest/apirequestqueue.h"
#include "support/labhttps.h"
#include "support/scriptedticketmanager.h"

namespace testsupport {

// The lab's communication history of alice, reached through a real API request queue with a
// communication-log ticket the lab has granted. Virtual time runs only when a test waits.
struct HistoryLab : LabHttps {
    static constexpr int kCommunicationLog = 2;

    ScriptedTicketManager tickets;
    std::shared_ptr<mdl::qmxapi::IApiRequestQueue> queue =
        mdl::qmxapi::MakeApiRequestQueue(http, &tickets);
    mdl::CommHistoryAddress address{Url("/api/commlog/" + lab.Domain() + "/alice")};

    HistoryLab() {
        tickets.server = lab.BaseUrlW();
        lab.Admin("POST", "/_admin/tickets", R"({"token": "HIST", "apis": ["COMMUNICATION_LOG"]})");
        tickets.tickets[kCommunicationLog] = L"HIST";
    }

    // Waits for `done` in real time, moving virtual time on by `step` whenever nothing arrives,
    // so that short timers and the API layer's retries run.
    bool Await(const std::function<bool()>& done,
               std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (std::chrono::steady_clock::now() < deadline) {
            if (loop.RunUntil(done, std::chrono::milliseconds(150))) return true;
            loop.AdvanceBy(step);
        }
        return done();
    }
    // Lets anything under way arrive and its follow-ups start.
    void Settle() {
        for (int round = 0; round < 3; ++round) {
            loop.RunUntil([] { return false; }, std::chrono::milliseconds(300));
            loop.AdvanceBy(std::chrono::milliseconds(20));
        }
    }
    // alice's configuration as the lab provisions her history: her id, domain and log address.
    std::shared_ptr<mdl::RemoteSettings> AliceSettings() const {
        return std::make_shared<mdl::RemoteSettings>(
            "<user-info><user-settings><user-id>alice</user-id></user-settings>"
            "<sip-server-settings><domain>" +
            lab.Domain() + "</domain></sip-server-settings><configuration-settings><comm-log-url>" +
            lab.BaseUrl() + "/api/commlog</comm-log-url></configuration-settings></user-info>");
    }
    std::string AdminHistory(const std::string& command) const {
        return lab.Admin("POST", "/_admin/history/alice/" + command);
    }
};

}  // namespace testsupport
