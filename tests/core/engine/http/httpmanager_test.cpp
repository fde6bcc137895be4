#include "engine/http/httpmanager.h"

#include <any>
#include <map>
#include <memory>
#include <optional>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <boost/signals2/connection.hpp>

#include "engine/core/notificationbase.h"
#include "engine/core/notificationcentre.h"
#include "engine/http/certstore.h"
#include "engine/http/httprequest.h"
#include "orliskutils/textconversion.h"
#include "support/freeport.h"
#include "support/labhttps.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"

using namespace std::chrono_literals;
using mdl::HttpManager;
using mdl::IHttpRequest;

namespace {

// What one request reported.
struct Outcome {
    std::optional<long> success;
    std::optional<std::pair<int, long>> failure;
    bool Done() const { return success || failure; }
};

// The HTTP manager against the lab server, on a virtual-time loop that runs what the HTTP
// thread hands back.
struct HttpManagerTest : ::testing::Test, testsupport::LabHttps {
    std::vector<std::map<std::wstring, std::any>> notices;
    boost::signals2::scoped_connection noticeConnection;

    HttpManagerTest() {
        noticeConnection = mdl::NotificationCentre::Instance()->Connect(
            [this](std::shared_ptr<mdl::NotificationBase> n) {
                if (n->GetName() == L"HTTP_REQUEST_COMPLETED_EVENT") {
                    notices.push_back(
                        std::any_cast<std::map<std::wstring, std::any>>(n->GetValue()));
                }
            });
    }

    std::shared_ptr<IHttpRequest> Request(const std::string& path) {
        return http->CreateRequest(Url(path));
    }

    static void Watch(IHttpRequest& request, Outcome& outcome) {
        request.ConnectOnSuccess([&outcome](long status) { outcome.success = status; });
        request.ConnectOnFailure([&outcome](int code, long status) {
            outcome.failure = {code, status};
        });
    }

    bool RunUntilDone(const Outcome& outcome) {
        return loop.RunUntil([&] { return outcome.Done(); }, 30s);
    }
};

TEST_F(HttpManagerTest, StatusDecidesSuccessOrFailure) {
    struct Case {
        std::string path;
        std::optional<long> success;
        std::optional<std::pair<int, long>> failure;
    };
    const Case cases[] = {
        {"/test/status/200", 200, std::nullopt},
        {"/test/status/204", 204, std::nullopt},
        {"/test/status/302", std::nullopt, std::pair{0, 302L}},  // no Location: not followed
        {"/test/status/404", std::nullopt, std::pair{0, 404L}},
        {"/test/status/500", std::nullopt, std::pair{0, 500L}},
    };
    for (const auto& c : cases) {
        auto request = Request(c.path);
        Outcome outcome;
        Watch(*request, outcome);
        request->Get();
        ASSERT_TRUE(RunUntilDone(outcome)) << c.path;
        EXPECT_EQ(outcome.success, c.success) << c.path;
        EXPECT_EQ(outcome.failure, c.failure) << c.path;
    }
}

TEST_F(HttpManagerTest, SuccessCarriesBodyHeadersAndTheCompletionNotice) {
    auto request = Request("/test/echo?t=SECRET-TICKET");
    Outcome outcome;
    Watch(*request, outcome);
    request->AddHeader(L"X-Probe: 1");
    request->Get();
    ASSERT_TRUE(RunUntilDone(outcome));
    EXPECT_EQ(outcome.success, 200);
    const std::string body = request->GetResponseBody();
    EXPECT_NE(body.find("\"x-probe\":\"1\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"user-agent\":\"dialcraft-test/1.0\""), std::string::npos) << body;
    const auto headers = request->GetHeaders();
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(headers.front().rfind(L"HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(headers.back(), L"\r\n");

    ASSERT_EQ(notices.size(), 1u);
    const auto& notice = notices.front();
    EXPECT_EQ(std::any_cast<long>(notice.at(L"responseCode")), 200);
    EXPECT_EQ(std::any_cast<CURLcode>(notice.at(L"curlCode")), CURLE_OK);
    const auto url = std::any_cast<std::string>(notice.at(L"url"));
    EXPECT_EQ(url.find("SECRET-TICKET"), std::string::npos)
        << "tickets never reach notices: " << url;
    EXPECT_EQ(std::any_cast<std::list<std::wstring>>(notice.at(L"headers")), headers);
}

TEST_F(HttpManagerTest, PostSendsTheWholeBodyAndTheContentType) {
    auto request = Request("/test/echo");
    Outcome outcome;
    Watch(*request, outcome);
    request->SetRequestBody(std::string("a\0b", 3));
    request->Post(L"application/xml");
    ASSERT_TRUE(RunUntilDone(outcome));
    const std::string body = request->GetResponseBody();
    EXPECT_NE(body.find("\"method\":\"POST\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"content-type\":\"application/xml\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"body\":\"a\\u0000b\""), std::string::npos) << body;
}

TEST_F(HttpManagerTest, MethodsReachTheServerAsSent) {
    struct Case {
        std::function<void(IHttpRequest&)> start;
        std::string method;
    };
    const Case cases[] = {
        {[](IHttpRequest& r) { r.Get(); }, "GET"},
        {[](IHttpRequest& r) { r.Put(); }, "PUT"},
        {[](IHttpRequest& r) { r.Delete(); }, "DELETE"},
        {[](IHttpRequest& r) { r.Search(L"text/xml"); }, "SEARCH"},
    };
    for (const auto& c : cases) {
        auto request = Request("/test/echo");
        Outcome outcome;
        Watch(*request, outcome);
        request->SetRequestBody("body");
        c.start(*request);
        ASSERT_TRUE(RunUntilDone(outcome)) << c.method;
        EXPECT_NE(request->GetResponseBody().find("\"method\":\"" + c.method + "\""),
                  std::string::npos)
            << request->GetResponseBody();
    }
}

TEST_F(HttpManagerTest, RedirectsAreFollowedOnlyWithinTls) {
    auto followed = Request("/test/redirect?to=/test/status/200");
    Outcome ok;
    Watch(*followed, ok);
    followed->Get();
    ASSERT_TRUE(RunUntilDone(ok));
    EXPECT_EQ(ok.success, 200);
    EXPECT_EQ(followed->GetHeaders().front().rfind(L"HTTP/1.1 200", 0), 0u)
        << "only the last response's lines";

    const auto port = testsupport::FreeLoopbackPort();
    auto downgraded = Request("/test/redirect?to=http://127.0.0.1:" + std::to_string(port) + "/");
    Outcome refused;
    Watch(*downgraded, refused);
    downgraded->Get();
    ASSERT_TRUE(RunUntilDone(refused));
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->first, CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_EQ(refused.failure->second, 0);
}

TEST_F(HttpManagerTest, TransferFailuresReportTheirCodeAndStatusZero) {
    const auto port = testsupport::FreeLoopbackPort();
    auto refused = http->CreateRequest(L"https://127.0.0.1:" + std::to_wstring(port) + L"/");
    Outcome outcome;
    Watch(*refused, outcome);
    refused->Get();
    ASSERT_TRUE(RunUntilDone(outcome));
    EXPECT_EQ(outcome.failure, (std::pair{static_cast<int>(CURLE_COULDNT_CONNECT), 0L}));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(std::any_cast<long>(notices.front().at(L"responseCode")), 0);

    auto slow = Request("/test/delay/3000");
    Outcome timedOut;
    Watch(*slow, timedOut);
    slow->SetTimeout(1);
    slow->Get();
    ASSERT_TRUE(RunUntilDone(timedOut));
    EXPECT_EQ(timedOut.failure, (std::pair{static_cast<int>(CURLE_OPERATION_TIMEDOUT), 0L}));
}

TEST_F(HttpManagerTest, BodiesInMemoryAreBoundedButDataListenersAreNot) {
    const std::string big = "/test/bytes/" + std::to_string(HttpManager::kMaxMemoryBodyBytes + 1);
    auto stored = Request(big);
    Outcome tooLarge;
    Watch(*stored, tooLarge);
    stored->Get();
    ASSERT_TRUE(RunUntilDone(tooLarge));
    EXPECT_EQ(tooLarge.failure, (std::pair{HttpManager::kBodyTooLargeCode, 0L}));

    auto streamed = Request(big);
    Outcome outcome;
    Watch(*streamed, outcome);
    std::size_t received = 0;
    streamed->ConnectOnData([&](const std::vector<char>& chunk) { received += chunk.size(); });
    streamed->Get();
    ASSERT_TRUE(RunUntilDone(outcome));
    EXPECT_EQ(outcome.success, 200);
    EXPECT_EQ(received, HttpManager::kMaxMemoryBodyBytes + 1);
    EXPECT_TRUE(streamed->GetResponseBody().empty());
}

TEST_F(HttpManagerTest, ADestroyedRequestHearsNothingMore) {
    auto request = Request("/test/delay/500");
    Outcome outcome;
    Watch(*request, outcome);
    request->Get();
    request.reset();
    auto later = Request("/test/delay/800");
    Outcome laterOutcome;
    Watch(*later, laterOutcome);
    later->Get();
    ASSERT_TRUE(RunUntilDone(laterOutcome));
    EXPECT_FALSE(outcome.Done());
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(HttpManagerTest, AHandlerMayDestroyItsRequest) {
    auto request = Request("/test/status/200");
    bool ran = false;
    request->ConnectOnSuccess([&](long) {
        request.reset();
        ran = true;
    });
    request->Get();
    ASSERT_TRUE(loop.RunUntil([&] { return ran; }, 30s));
    EXPECT_EQ(notices.size(), 1u) << "the notice is posted after the handlers";
}

TEST_F(HttpManagerTest, ResetFailsAbandonedRequestsAndLaterOnesRun) {
    auto first = Request("/test/delay/2000");
    auto second = Request("/test/delay/2000");
    Outcome a, b;
    Watch(*first, a);
    Watch(*second, b);
    first->Get();
    second->Get();
    http->Reset();
    EXPECT_FALSE(a.Done()) << "reported later, from the loop";
    ASSERT_TRUE(loop.RunUntil([&] { return a.Done() && b.Done(); }, 30s));
    EXPECT_EQ(a.failure, (std::pair{HttpManager::kAbandonedTransferCode, 0L}));
    EXPECT_EQ(b.failure, (std::pair{HttpManager::kAbandonedTransferCode, 0L}));

    auto after = Request("/test/status/200");
    Outcome c;
    Watch(*after, c);
    after->Get();
    ASSERT_TRUE(RunUntilDone(c));
    EXPECT_EQ(c.success, 200);
    loop.RunUntil([] { return false; }, 2500ms);
    EXPECT_EQ(a.failure, (std::pair{HttpManager::kAbandonedTransferCode, 0L})) << "reported once";
}

TEST_F(HttpManagerTest, WebServiceFlagIsClearedByItsUserAndSetByReset) {
    EXPECT_TRUE(http->IsWebServiceEnabled());
    http->DisableWebService();
    EXPECT_FALSE(http->IsWebServiceEnabled());
    http->Reset();
    EXPECT_TRUE(http->IsWebServiceEnabled());
}

struct HttpManagerTlsTest : HttpManagerTest {};

TEST_F(HttpManagerTlsTest, ValidationRejectsAnUntrustedServerUnlessSwitchedOff) {
    // The system's anchors alone do not know the lab's CA.
    mdl::CertStore systemOnly((certDir.Path() / "system").wstring(), true);
    auto strict = std::make_shared<HttpManager>(&systemOnly, "t");
    auto rejected = strict->CreateRequest(lab.BaseUrlW() + L"/test/status/200");
    Outcome outcome;
    Watch(*rejected, outcome);
    rejected->Get();
    ASSERT_TRUE(RunUntilDone(outcome));
    EXPECT_EQ(outcome.failure, (std::pair{static_cast<int>(CURLE_PEER_FAILED_VERIFICATION), 0L}));

    mdl::CertStore off((certDir.Path() / "off").wstring(), false);
    auto lax = std::make_shared<HttpManager>(&off, "t");
    auto accepted = lax->CreateRequest(lab.BaseUrlW() + L"/test/status/200");
    Outcome laxOutcome;
    Watch(*accepted, laxOutcome);
    accepted->Get();
    ASSERT_TRUE(RunUntilDone(laxOutcome));
    EXPECT_EQ(laxOutcome.success, 200);
}

TEST_F(HttpManagerTest, CredentialsAreOfferedOverTls) {
    // The ticket API wants Basic authentication as userId@domain.
    class TicketProbe : public mdl::HttpRequest<mdl::StoreMemPolicy> {
    public:
        using HttpRequest::HttpRequest;
    };
    Outcome outcome;
    auto request = std::make_shared<TicketProbe>(
        http, orlisk::Utf8ToWideString("alice@" + lab.Domain()), L"wrong-password",
        lab.BaseUrlW() + L"/tickets/" + orlisk::Utf8ToWideString(lab.Domain()) +
            L"/alice?t=x&api=CONTACT",
        [&](long status) { outcome.success = status; },
        [&](int code, long status) {
            outcome.failure = {code, status};
        });
    request->Post(L"application/xml");
    ASSERT_TRUE(RunUntilDone(outcome));
    EXPECT_EQ(outcome.failure, (std::pair{0, 401L}));
    EXPECT_NE(lab.Journal().find("\"authorization\":\"Basic "), std::string::npos);
}

}  // namespace
