#include <any>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <boost/signals2/signal.hpp>

#include "engine/http/certstore.h"
#include "engine/http/httpmanager.h"
#include "engine/http/ihttprequest.h"
#include "engine/rest/apirequestqueue.h"
#include "engine/rest/iapirequest.h"
#include "engine/rest/iuserticketmanager.h"
#include "orliskutils/textconversion.h"
#include "support/labhttps.h"
#include "support/scriptedticketmanager.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"

using namespace std::chrono_literals;

namespace {

using mdl::qmxapi::IApiRequest;

constexpr int kContact = 3;
constexpr int kCalls = 1;

using ScriptedTickets = testsupport::ScriptedTicketManager;

struct Completion {
    IApiRequest* request;
    long status;
    long transferCode;
    std::string body;
};

// REST requests through a queue with (scripted) tickets, against the lab on a virtual-time loop.
struct ApiRequestTest : ::testing::Test, testsupport::LabHttps {
    ScriptedTickets tickets;
    std::shared_ptr<mdl::qmxapi::IApiRequestQueue> queue =
        mdl::qmxapi::MakeApiRequestQueue(http, &tickets);
    std::vector<Completion> completions;

    ApiRequestTest() { tickets.server = lab.BaseUrlW(); }

    std::shared_ptr<IApiRequest> Make(const std::string& path, int area = 0,
                                      mdl::qmxapi::IApiRequestQueue* on = nullptr) {
        auto& q = on ? *on : *queue;
        auto request = area ? q.CreateRequest(Url(path), area) : q.CreateRequest(Url(path));
        request->ConnectOnCompleted([this](std::shared_ptr<IApiRequest>& r, long status, long code,
                                           std::shared_ptr<mdl::IHttpRequest> http) {
            completions.push_back({r.get(), status, code, http ? http->GetResponseBody() : ""});
        });
        return request;
    }

    bool RunUntilCompleted(std::size_t count) {
        return loop.RunUntil([&] { return completions.size() >= count; }, 30s);
    }
    // Lets transfers under way arrive and report, without moving virtual time.
    void Settle() {
        loop.RunUntil([] { return false; }, 700ms);
    }
};

TEST_F(ApiRequestTest, RequestsAreSentOneAtATimeInTheOrderStarted) {
    auto slow = Make("/test/delay/400");
    auto echo = Make("/test/echo");
    auto failing = Make("/test/status/500");
    slow->Get();
    echo->Post();
    failing->Delete();
    ASSERT_TRUE(RunUntilCompleted(3));
    ASSERT_EQ(completions.size(), 3u);
    EXPECT_EQ(completions[0].request, slow.get());
    EXPECT_EQ(completions[1].request, echo.get());
    EXPECT_EQ(completions[2].request, failing.get());
    EXPECT_EQ(completions[2].status, 500);
    EXPECT_EQ(completions[2].transferCode, 0);
    const auto journal = lab.JournalEntries();
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].path, "/test/delay/400") << "the slow request was not overtaken";
    EXPECT_EQ(journal[1].method, "POST");
    EXPECT_EQ(journal[2].method, "DELETE");
}

TEST_F(ApiRequestTest, BodyHeadersAndMethodReachTheServer) {
    auto request = Make("/test/echo");
    request->AddHeader(L"X-First", L"1");
    request->SetBody(L"application/json", std::wstring(L"{\"name\":\"J\u00fcrgen \U0001F600\"}"));
    request->SetUserData(std::string("mine"));
    request->Put();
    ASSERT_TRUE(RunUntilCompleted(1));
    const auto entry = lab.JournalEntries().at(0);
    EXPECT_EQ(entry.method, "PUT");
    EXPECT_EQ(entry.body, "{\"name\":\"J\xc3\xbcrgen \xf0\x9f\x98\x80\"}");
    EXPECT_EQ(entry.headers.at("content-type"), "application/json");
    EXPECT_EQ(entry.headers.at("x-first"), "1");
    EXPECT_EQ(std::any_cast<std::string>(request->GetUserData()), "mine");
}

TEST_F(ApiRequestTest, StartingAgainWhileQueuedChangesNothingButAfterCompletionSendsAgain) {
    auto first = Make("/test/delay/300");
    auto second = Make("/test/echo");
    first->Get();
    second->Get();
    first->Get();
    second->Get();
    ASSERT_TRUE(RunUntilCompleted(2));
    Settle();
    EXPECT_EQ(lab.JournalEntries().size(), 2u);
    EXPECT_EQ(completions.size(), 2u);
    second->Get();
    ASSERT_TRUE(RunUntilCompleted(3));
    EXPECT_EQ(completions[2].request, second.get());
    EXPECT_EQ(lab.JournalEntries().size(), 3u);
}

TEST_F(ApiRequestTest, DroppedRequestsLeaveTheQueueAndReportNothing) {
    auto running = Make("/test/delay/300");
    auto pending = Make("/test/status/201");
    auto last = Make("/test/status/202");
    running->Get();
    pending->Get();
    last->Get();
    pending.reset();  // dropped from the list
    running.reset();  // lets the next one start
    ASSERT_TRUE(RunUntilCompleted(1));
    Settle();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].status, 202);
    for (const auto& entry : lab.JournalEntries()) EXPECT_NE(entry.path, "/test/status/201");
}

TEST_F(ApiRequestTest, ClearLetsTheNextRequestGoAtOnce) {
    auto slow = Make("/test/delay/1500");
    slow->Get();
    queue->Clear();
    auto quick = Make("/test/status/200");
    quick->Get();
    ASSERT_TRUE(RunUntilCompleted(2));
    EXPECT_EQ(completions[0].request, quick.get());
    EXPECT_EQ(completions[1].request, slow.get()) << "a running transfer still reports";
}

TEST_F(ApiRequestTest, RemovedRequestStillReportsButNoLongerHoldsTheQueue) {
    auto slow = Make("/test/delay/1500");
    auto quick = Make("/test/status/200");
    slow->Get();
    quick->Get();
    slow->RemoveFromQueue();
    ASSERT_TRUE(RunUntilCompleted(2));
    EXPECT_EQ(completions[0].request, quick.get());
    EXPECT_EQ(completions[1].request, slow.get());
}

TEST_F(ApiRequestTest, TheAreaTicketIsAddedUnlessTheUrlHasOne) {
    tickets.tickets = {{kContact, L"C+1/="}, {kCalls, L"CALLS-1"}};
    struct Case {
        std::string path;
        int area;
        std::string query;
    };
    const Case cases[] = {
        {"/test/echo", kContact, "t=C%2B1%2F%3D"},
        {"/test/echo?x=1", kCalls, "x=1&t=CALLS-1"},
        {"/test/echo?x=1&t=own", kContact, "x=1&t=own"},
        {"/test/echo?t=own", kContact, "t=own"},
        {"/test/echo", 7, "t="},       // no ticket known: still the parameter
        {"/test/echo?x=1", 0, "x=1"},  // no area: no ticket handling
    };
    for (const auto& c : cases) {
        lab.ClearJournal();
        auto request = Make(c.path, c.area);
        request->Get();
        ASSERT_TRUE(RunUntilCompleted(completions.size() + 1)) << c.path;
        EXPECT_EQ(lab.JournalEntries().at(0).query, c.query) << c.path << " area " << c.area;
    }
}

TEST_F(ApiRequestTest, TicketsGoOnlyToTheServersOrigin) {
    tickets.tickets = {{kContact, L"SECRET"}};
    tickets.server = L"https://elsewhere.invalid";
    auto request = Make("/test/echo?x=1", kContact);
    request->Get();
    ASSERT_TRUE(RunUntilCompleted(1));
    EXPECT_EQ(lab.JournalEntries().at(0).query, "x=1");
}

TEST_F(ApiRequestTest, ForbiddenIsRetriedOnceAfterTenSecondsThenTicketsAreFetchedOnce) {
    lab.Admin("POST", "/_admin/tickets", R"({"token": "OLD", "apis": ["CONTACT"]})");
    lab.Admin("POST", "/_admin/tickets/revoke");
    tickets.tickets = {{kContact, L"OLD"}};
    tickets.onFetch = [&] {
        lab.Admin("POST", "/_admin/tickets", R"({"token": "NEW", "apis": ["CONTACT"]})");
        tickets.tickets[kContact] = L"NEW";
        loop.Post([&] { tickets.Finish(200, 0); });
    };
    auto request = Make("/test/area/CONTACT/items", kContact);
    request->Get();
    ASSERT_TRUE(loop.RunUntil([&] { return loop.ActiveTimers() == 1; }, 30s))
        << "first 403: a retry is due";
    loop.AdvanceBy(9999ms);
    Settle();
    EXPECT_EQ(lab.JournalEntriesUnder("/test/area/").size(), 1u) << "nothing before 10 s";
    loop.AdvanceBy(1ms);
    ASSERT_TRUE(loop.RunUntil([&] { return tickets.fetches == 1; }, 30s))
        << "second 403: tickets are fetched";
    ASSERT_TRUE(RunUntilCompleted(1));
    Settle();
    ASSERT_EQ(completions.size(), 1u) << "reported once";
    EXPECT_EQ(completions[0].status, 200);
    EXPECT_NE(completions[0].body.find("\"area\":\"CONTACT\""), std::string::npos)
        << completions[0].body;
    const auto sent = lab.JournalEntriesUnder("/test/area/");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].query, "t=OLD");
    EXPECT_EQ(sent[1].query, "t=OLD");
    EXPECT_EQ(sent[2].query, "t=NEW");
    EXPECT_EQ(tickets.fetches, 1);
}

TEST_F(ApiRequestTest, AfterAFetchTwoMoreForbiddenGiveOneMoreRetryAndNoSecondFetch) {
    tickets.onFetch = [&] { loop.Post([&] { tickets.Finish(200, 0); }); };
    auto request = Make("/test/status/403", kContact);
    request->Get();
    ASSERT_TRUE(loop.AdvanceUntil(
        [&] {
            loop.RunUntil([&] { return !completions.empty() || loop.ActiveTimers() > 0; }, 10s);
            return !completions.empty();
        },
        60s));
    EXPECT_EQ(completions[0].status, 403);
    EXPECT_EQ(tickets.fetches, 1);
    EXPECT_EQ(lab.JournalEntriesUnder("/test/status/403").size(), 4u)
        << "403, retry, after the fetch 403, retry";
    EXPECT_EQ(loop.Now(), 20000ms) << "two delayed retries of 10 s each";
}

TEST_F(ApiRequestTest, WithoutATicketManagerForbiddenIsRetriedOnceAndReported) {
    auto plain = mdl::qmxapi::MakeApiRequestQueue(http);
    auto request = Make("/test/status/403", kContact, plain.get());
    request->Get();
    ASSERT_TRUE(loop.RunUntil([&] { return loop.ActiveTimers() == 1; }, 30s));
    loop.AdvanceBy(10000ms);
    ASSERT_TRUE(RunUntilCompleted(1));
    EXPECT_EQ(completions[0].status, 403);
    EXPECT_EQ(lab.JournalEntriesUnder("/test/status/403").size(), 2u);
    EXPECT_EQ(tickets.fetches, 0);
}

TEST_F(ApiRequestTest, AFailedFetchIsReportedToTheWaitingRequest) {
    tickets.onFetch = [&] { loop.Post([&] { tickets.Finish(401, 0); }); };
    auto request = Make("/test/status/403", kContact);
    auto behind = Make("/test/status/200");
    request->Get();
    behind->Get();
    ASSERT_TRUE(loop.RunUntil([&] { return loop.ActiveTimers() == 1; }, 30s));
    loop.AdvanceBy(10000ms);
    ASSERT_TRUE(RunUntilCompleted(2));
    EXPECT_EQ(completions[0].request, request.get());
    EXPECT_EQ(completions[0].status, 401) << "the fetch's status in place of its own";
    EXPECT_EQ(completions[1].request, behind.get());
}

TEST_F(ApiRequestTest, WhenNoFetchStartsTheForbiddenIsReportedAtOnce) {
    // As with a device activation ticket: the ticket manager fetches nothing.
    auto request = Make("/test/status/403", kContact);
    auto behind = Make("/test/status/200");
    request->Get();
    behind->Get();
    ASSERT_TRUE(loop.RunUntil([&] { return loop.ActiveTimers() == 1; }, 30s));
    loop.AdvanceBy(10000ms);
    ASSERT_TRUE(RunUntilCompleted(2)) << "the queue behind it does not wait";
    EXPECT_EQ(completions[0].status, 403);
    EXPECT_EQ(completions[0].transferCode, 0);
    EXPECT_EQ(tickets.fetches, 1);
}

TEST_F(ApiRequestTest, ASuccessfulFetchRerunsOnlyTheRequestsWaitingForIt) {
    auto posted = Make("/test/echo", kContact);
    posted->Post();
    ASSERT_TRUE(RunUntilCompleted(1));
    tickets.onFetch = [&] { loop.Post([&] { tickets.Finish(200, 0); }); };
    auto refused = Make("/test/status/403", kContact);
    refused->Get();
    ASSERT_TRUE(loop.RunUntil([&] { return loop.ActiveTimers() == 1; }, 30s));
    loop.AdvanceBy(10000ms);
    ASSERT_TRUE(loop.RunUntil([&] { return tickets.fetches == 1 && !tickets.fetching; }, 30s));
    Settle();
    EXPECT_EQ(lab.JournalEntriesUnder("/test/echo").size(), 1u)
        << "the completed POST is not sent again";
    EXPECT_EQ(lab.JournalEntriesUnder("/test/status/403").size(), 3u)
        << "the waiting request ran again";
    EXPECT_EQ(completions.size(), 1u);
}

TEST_F(ApiRequestTest, AThrowingListenerNeitherEscapesNorStopsTheQueue) {
    auto first = Make("/test/status/200");
    first->ConnectOnCompleted(
        [](std::shared_ptr<IApiRequest>&, long, long, std::shared_ptr<mdl::IHttpRequest>) {
            throw std::runtime_error("listener failed");
        });
    auto second = Make("/test/status/204");
    first->Get();
    second->Get();
    ASSERT_TRUE(RunUntilCompleted(2));
    EXPECT_EQ(completions[1].status, 204);
}

TEST_F(ApiRequestTest, AListenerMayReleaseItsRequest) {
    std::shared_ptr<IApiRequest> request = Make("/test/status/200");
    bool ran = false;
    request->ConnectOnCompleted(
        [&](std::shared_ptr<IApiRequest>&, long, long, std::shared_ptr<mdl::IHttpRequest>) {
            request.reset();
            ran = true;
        });
    auto next = Make("/test/status/204");
    request->Get();
    next->Get();
    ASSERT_TRUE(RunUntilCompleted(2));
    EXPECT_TRUE(ran);
    EXPECT_EQ(completions[1].status, 204);
}

TEST_F(ApiRequestTest, WithoutItsQueueARequestSendsNothing) {
    auto request = Make("/test/status/200");
    queue.reset();
    request->Get();
    Settle();
    EXPECT_TRUE(lab.JournalEntries().empty());
    EXPECT_TRUE(completions.empty());
}

}  // namespace
