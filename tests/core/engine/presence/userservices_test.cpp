#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/presence/callroutingmanager.h"
#include "engine/presence/diversionmanager.h"
#include "engine/presence/diversionmappingmanager.h"
#include "engine/presence/outboundcallroutingentry.h"
#include "presencelab.h"

namespace {

using mdl::callrouting::CallRoutingManager;
using mdl::diversion::DiversionManager;
using mdl::diversion::DiversionMapping;
using mdl::diversion::DiversionMappingManager;

constexpr int kServicesTicketArea = 3;
constexpr const char* kDomain = "lab.dialcraft.test";

// What a status signal reported, as "status/transfer/http" lines.
struct StatusLog {
    std::vector<std::string> lines;

    void Add(int status, long transfer, long http) {
        lines.push_back(std::to_string(status) + "/" + std::to_string(transfer) + "/" +
                        std::to_string(http));
    }
    std::function<void(mdl::diversion::RequestStatus, const mdl::diversion::OperationResult&)>
    Diversion() {
        return [this](auto status, const auto& r) { Add(status, r.transferResult, r.httpStatus); };
    }
    std::function<void(mdl::callrouting::RequestStatus, const mdl::callrouting::OperationResult&)>
    Routing() {
        return [this](auto status, const auto& r) { Add(status, r.curlCode, r.responseCode); };
    }
    bool Answered(std::size_t count) const {
        std::size_t answered = 0;
        for (const auto& line : lines) answered += line.rfind("2/", 0) == 0;
        return answered >= count;
    }
};

// alice's diversion and routing services against the lab, with a CONTACT ticket "CT" and a
// CALLS ticket "CL"; the callers pass the ticket as the user interface does.
struct UserServicesTest : ::testing::Test, testsupport::PresenceLab {
    UserServicesTest() : PresenceLab(kServicesTicketArea, "CONTACT", "CT") {
        lab.Admin("POST", "/_admin/tickets", R"({"token": "CL", "apis": ["CALLS"]})");
        Provision("");
    }
    std::wstring Server() const { return lab.BaseUrlW(); }
    std::vector<std::string> Requests(const std::string& under) const {
        std::vector<std::string> requests;
        for (const auto& e : lab.JournalEntriesUnder(under))
            requests.push_back(e.method + " " + e.path + "?" + e.query);
        return requests;
    }
    // Armed for every request to `path` until the next one: the request layer sends a request
    // refused 403 again before it reports.
    void Fault(const std::string& path, const std::string& json) {
        lab.Admin("DELETE", "/_admin/faults");
        lab.ArmFault(R"({"path": ")" + path + R"(", )" + json + "}");
    }
};

TEST_F(UserServicesTest, TheDiversionNumberIsSetReadAndClearedWithItsRequests) {
    DiversionManager manager(http, tickets);
    StatusLog fetch, set;
    std::vector<std::wstring> changes;
    auto c1 = manager.ConnectFetchStatus(fetch.Diversion());
    auto c2 = manager.ConnectSetStatus(set.Diversion());
    auto c3 = manager.ConnectDiversionNumberChanged(
        [&changes](std::wstring number) { changes.push_back(number); });

    manager.SetDiversionNumber(Server(), L"lab.dialcraft.test", L"alice", L"CL", L"+46 70&1",
                               false);
    EXPECT_EQ(manager.GetSetStatus(), mdl::diversion::SENT);
    ASSERT_TRUE(Await([&] { return set.Answered(1); }));
    EXPECT_EQ(manager.GetDiversionNumber(), L"+46 70&1");
    manager.FetchDiversionNumber(Server(), L"lab.dialcraft.test", L"alice", L"CT");
    ASSERT_TRUE(Await([&] { return fetch.Answered(1); }));
    manager.SetDiversionNumber(Server(), L"lab.dialcraft.test", L"alice", L"CL", L"", true);
    ASSERT_TRUE(Await([&] { return set.Answered(2); }));

    EXPECT_EQ(changes, (std::vector<std::wstring>{L"+46 70&1", L""}))
        << "the fetch of the same number changed nothing";
    EXPECT_EQ(set.lines, (std::vector<std::string>{"1/0/0", "2/0/200", "1/0/0", "2/0/200"}));
    EXPECT_EQ(fetch.lines, (std::vector<std::string>{"1/0/0", "2/0/200"}));
    const std::string path = std::string("/api/diversion/") + kDomain + "/alice";
    EXPECT_EQ(Requests("/api/diversion/"),
              (std::vector<std::string>{
                  "POST " + path + "?phoneNumber=%2B46%2070%261&t=CL&activityScoped=false",
                  "GET " + path + "?t=CT", "DELETE " + path + "?t=CL"}));
    const auto entries = lab.JournalEntriesUnder("/api/diversion/");
    EXPECT_EQ(entries[0].headers.at("accept"), "application/xml; charset=utf-8");
    EXPECT_EQ(entries[0].headers.at("content-type"), "application/xml; charset=utf-8");
    EXPECT_EQ(entries[0].body, "");
}

TEST_F(UserServicesTest, OnlyAReadable200ChangesTheHeldNumber) {
    struct Case {
        const char* fault;
        std::string reported;
        std::wstring held;
    };
    const Case cases[] = {
        {R"("status": 204)", "2/0/204", L"+4611"},
        {R"("status": 500)", "2/0/500", L"+4611"},
        {R"("status": 200, "body": "<diversion-number>+49")", "2/0/500", L"+4611"},
        {R"("status": 200, "body": "")", "2/0/500", L"+4611"},
        {R"("drop": true)", "2/", L"+4611"},
        {R"("status": 200, "body": "<diversion-number> +4922 </diversion-number>")", "2/0/200",
         L"+4922"},
        {R"("status": 200, "body": "<diversion-number/>")", "2/0/200", L""},
    };
    const std::string path = std::string("/api/diversion/") + kDomain + "/alice";
    for (const Case& c : cases) {
        DiversionManager manager(http, tickets);
        manager.SetDiversionNumber(Server(), L"lab.dialcraft.test", L"alice", L"CT", L"+4611",
                                   false);
        ASSERT_TRUE(Await([&] { return manager.GetDiversionNumber() == L"+4611"; }));
        Fault(path, c.fault);
        StatusLog fetch;
        auto connection = manager.ConnectFetchStatus(fetch.Diversion());
        manager.FetchDiversionNumber(Server(), L"lab.dialcraft.test", L"alice", L"CT");
        ASSERT_TRUE(Await([&] { return fetch.Answered(1); })) << c.fault;
        EXPECT_EQ(fetch.lines.back().rfind(c.reported, 0), 0u) << c.fault << fetch.lines.back();
        EXPECT_EQ(manager.GetDiversionNumber(), c.held) << c.fault;
        lab.Admin("DELETE", "/_admin/faults");
    }
}

TEST_F(UserServicesTest, MappingsAreReplacedWithWhatTheServerEchoes) {
    DiversionMappingManager manager(http, tickets);
    StatusLog fetch, set;
    int changes = 0;
    auto c1 = manager.ConnectFetchStatus(fetch.Diversion());
    auto c2 = manager.ConnectSetStatus(set.Diversion());
    auto c3 = manager.ConnectMappingsChanged([&changes](const auto&) { ++changes; });
    const std::vector<DiversionMapping> mappings = {{L"lunch", L"+4611001"},
                                                    {L"a\"b&<c>", L"+46 70"}};
    manager.SetMappings(Server(), L"lab.dialcraft.test", L"alice", L"CT", mappings);
    ASSERT_TRUE(Await([&] { return set.Answered(1); }));
    EXPECT_EQ(manager.GetMappings(), mappings);
    manager.FetchMappings(Server(), L"lab.dialcraft.test", L"alice", L"CT");
    manager.FetchMappings(Server(), L"lab.dialcraft.test", L"alice", L"CT");
    ASSERT_TRUE(Await([&] { return fetch.Answered(2); }));
    EXPECT_EQ(fetch.lines, (std::vector<std::string>{"1/0/0", "1/0/0", "2/0/200", "2/0/200"}));
    EXPECT_EQ(changes, 1) << "the fetches brought the same list";

    const std::string path = std::string("/api/activitydiversionmapping/") + kDomain + "/alice";
    Fault(path, R"("status": 200, "body": "<diversion-mappings><diversion-mapping")");
    manager.FetchMappings(Server(), L"lab.dialcraft.test", L"alice", L"CT");
    ASSERT_TRUE(Await([&] { return fetch.Answered(3); }));
    EXPECT_EQ(fetch.lines.back(), "2/0/500");
    EXPECT_EQ(manager.GetMappings(), mappings) << "an unreadable answer keeps the list";
    lab.Admin("DELETE", "/_admin/faults");

    manager.SetMappings(Server(), L"lab.dialcraft.test", L"alice", L"CT", {});
    ASSERT_TRUE(Await([&] { return set.Answered(2); }));
    EXPECT_TRUE(manager.GetMappings().empty());
    const auto entries = lab.JournalEntriesUnder(path);
    EXPECT_EQ(entries.front().method + " " + entries.front().query, "POST t=CT");
    EXPECT_EQ(entries.front().body,
              DiversionMappingManager::WriteDiversionMappingsDocument(mappings));
    EXPECT_EQ(entries.back().body, DiversionMappingManager::WriteDiversionMappingsDocument({}));
}

TEST_F(UserServicesTest, PathValuesAreEscapedAndTicketsStayWithTheServer) {
    lab.Admin("POST", "/_admin/tickets", R"({"token": "C&T=1", "apis": ["CONTACT"]})");
    DiversionManager manager(http, tickets);
    StatusLog fetch;
    auto c = manager.ConnectFetchStatus(fetch.Diversion());
    manager.FetchDiversionNumber(Server(), L"lab.dialcraft.test", L"../x?t=a b", L"C&T=1");
    ASSERT_TRUE(Await([&] { return fetch.Answered(1); }));
    EXPECT_EQ(Requests("/api/diversion/"),
              std::vector<std::string>{std::string("GET /api/diversion/") + kDomain +
                                       "/..%2Fx%3Ft%3Da%20b?t=C%26T%3D1"});

    // Another host never gets the ticket.
    lab.ClearJournal();
    tickets.server = L"https://elsewhere.invalid";
    manager.FetchDiversionNumber(Server(), L"lab.dialcraft.test", L"alice", L"CT");
    ASSERT_TRUE(Await([&] { return fetch.Answered(2); }));
    EXPECT_EQ(fetch.lines.back(), "2/0/403");
    const auto sent = Requests("/api/diversion/");
    ASSERT_FALSE(sent.empty());
    for (const auto& request : sent)
        EXPECT_EQ(request, std::string("GET /api/diversion/") + kDomain + "/alice?");
}

TEST_F(UserServicesTest, TheLinesTargetsAndCurrentOneAreReadAndChosen) {
    CallRoutingManager manager(http, tickets);
    StatusLog targets, current, set;
    int targetChanges = 0, currentChanges = 0;
    auto c1 = manager.ConnectCallRoutingTargetsStatus(targets.Routing());
    auto c2 = manager.ConnectCurrentCallRoutingStatus(current.Routing());
    auto c3 = manager.ConnectSetCurrentCallRoutingStatus(set.Routing());
    auto c4 = manager.ConnectCallRoutingTargetsChanged([&](const auto&) { ++targetChanges; });
    auto c5 = manager.ConnectCurrentCallRoutingChanged([&](const auto&) { ++currentChanges; });
    const std::wstring domain = L"lab.dialcraft.test";

    manager.FetchCallRoutingTargets(Server(), domain, L"alice", L"CL");
    manager.FetchCurrentCallRouting(Server(), domain, L"alice", L"CL");
    ASSERT_TRUE(Await([&] { return targets.Answered(1) && current.Answered(1); }));
    const auto& list = manager.GetCallRoutingTargets();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_TRUE(list[0]->IsAnonymous());
    EXPECT_EQ(list[1]->GetType(), mdl::callrouting::OFFICE_FIXED);
    EXPECT_EQ(list[1]->GetNumber(), L"+4611001");
    EXPECT_TRUE(list[1]->IsActive());
    EXPECT_EQ(list[2]->GetType(), mdl::callrouting::OFFICE_MOBILE);
    EXPECT_EQ(list[3]->GetName(), L"Switchboard");
    ASSERT_TRUE(manager.GetCurrentCallRouting());
    EXPECT_EQ(manager.GetCurrentCallRouting()->GetGroupId(), L"10");

    manager.SetCurrentCallRouting(Server(), domain, L"alice", L"CL", list[2]);
    ASSERT_TRUE(Await([&] { return set.Answered(1); }));
    EXPECT_EQ(manager.GetCurrentCallRouting()->GetGroupId(), L"10") << "held until fetched";
    manager.FetchCurrentCallRouting(Server(), domain, L"alice", L"CL");
    manager.FetchCurrentCallRouting(Server(), domain, L"alice", L"CL");
    manager.FetchCallRoutingTargets(Server(), domain, L"alice", L"CL");
    ASSERT_TRUE(Await([&] { return current.Answered(3) && targets.Answered(2); }));
    EXPECT_EQ(manager.GetCurrentCallRouting()->GetGroupId(), L"11");
    EXPECT_EQ(currentChanges, 2) << "the same target read twice is one change";
    EXPECT_EQ(targetChanges, 2) << "a list read again is new";
    EXPECT_EQ(set.lines, (std::vector<std::string>{"1/0/0", "2/0/200"}));

    const std::string line = std::string("/api/user/line/") + kDomain + "/alice";
    EXPECT_EQ(
        Requests("/api/user/line/"),
        (std::vector<std::string>{"GET " + line + "?t=CL", "GET " + line + "/status?t=CL",
                                  "PUT " + line + "/status?t=CL", "GET " + line + "/status?t=CL",
                                  "GET " + line + "/status?t=CL", "GET " + line + "?t=CL"}));
    const auto entries = lab.JournalEntriesUnder(line + "/status");
    EXPECT_EQ(entries[1].headers.at("accept"), "application/json; charset=utf-8");
    EXPECT_EQ(entries[1].headers.at("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(entries[1].body, "{\n    \"groupId\": \"11\",\n    \"type\": \"OFFICE_MOBILE\"\n}\n");
}

TEST_F(UserServicesTest, OnlyAReadable200ChangesTheHeldTargets) {
    struct Case {
        const char* fault;
        std::string reported;
    };
    const Case cases[] = {
        {R"("status": 204)", "2/0/204"},
        {R"("status": 200, "body": "{\"line\":[{\"groupId\":\"1\"}]}")", "2/0/500"},
        {R"("status": 200, "body": "{\"name\":\"x\"}")", "2/0/500"},
        {R"("status": 200, "body": "")", "2/0/500"},
    };
    const std::wstring domain = L"lab.dialcraft.test";
    CallRoutingManager manager(http, tickets);
    StatusLog targets, current;
    auto c1 = manager.ConnectCallRoutingTargetsStatus(targets.Routing());
    auto c2 = manager.ConnectCurrentCallRoutingStatus(current.Routing());
    manager.FetchCallRoutingTargets(Server(), domain, L"alice", L"CL");
    manager.FetchCurrentCallRouting(Server(), domain, L"alice", L"CL");
    ASSERT_TRUE(Await([&] { return targets.Answered(1) && current.Answered(1); }));
    const auto heldList = manager.GetCallRoutingTargets();
    const auto heldCurrent = manager.GetCurrentCallRouting();
    std::size_t answered = 1;
    for (const Case& c : cases) {
        ++answered;
        Fault("/api/user/line/", c.fault);
        manager.FetchCallRoutingTargets(Server(), domain, L"alice", L"CL");
        ASSERT_TRUE(Await([&] { return targets.Answered(answered); }));
        Fault("/api/user/line/", c.fault);
        manager.FetchCurrentCallRouting(Server(), domain, L"alice", L"CL");
        ASSERT_TRUE(Await([&] { return current.Answered(answered); }));
        EXPECT_EQ(targets.lines.back(), c.reported) << c.fault;
        EXPECT_EQ(current.lines.back(), c.reported) << c.fault;
        EXPECT_EQ(manager.GetCallRoutingTargets(), heldList) << c.fault;
        EXPECT_EQ(manager.GetCurrentCallRouting(), heldCurrent) << c.fault;
    }
}

}  // namespace
