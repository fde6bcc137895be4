#include "engine/http/httpmanager.h"

#include <algorithm>
#include <any>
#include <map>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <boost/signals2/connection.hpp>

#include "engine/core/notificationbase.h"
#include "engine/core/notificationcentre.h"
#include "engine/http/certstore.h"
#include "engine/http/curllibrary.h"
#include "engine/http/httprequest.h"
#include "orliskutils/textconversion.h"
#include "support/cafolder.h"
#include "support/freeport.h"
#include "support/labhttps.h"
#include "support/labserverprocess.h"
#include "support/runcommand.h"
#include "support/scopedenv.h"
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

    // The lab's URL for `path` with its scheme spelt as `scheme`.
    std::wstring WithScheme(const std::wstring& scheme, const std::wstring& path) const {
        const std::wstring base = lab.BaseUrlW();
        return scheme + base.substr(base.find(L"://")) + path;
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

    // Schemes compare case-insensitively (RFC 3986 section 3.1): every spelling of https stays
    // on TLS.
    const auto port = testsupport::FreeLoopbackPort();
    for (const std::wstring scheme : {L"https", L"HTTPS", L"Https"}) {
        auto downgraded = http->CreateRequest(WithScheme(
            scheme, L"/test/redirect?to=http://127.0.0.1:" + std::to_wstring(port) + L"/"));
        Outcome refused;
        Watch(*downgraded, refused);
        downgraded->Get();
        ASSERT_TRUE(RunUntilDone(refused)) << scheme;
        ASSERT_TRUE(refused.failure) << scheme;
        EXPECT_EQ(refused.failure->first, CURLE_UNSUPPORTED_PROTOCOL) << scheme;
        EXPECT_EQ(refused.failure->second, 0) << scheme;
    }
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

// Requests one after another share one connection. A new connection, after the server closed
// the first or after a reset, resumes the TLS session instead of a full handshake (RFC 8446 2.2).
TEST_F(HttpManagerTest, ConnectionsAndTlsSessionsAreReused) {
    const auto get = [this](const std::string& path) {
        auto request = Request(path);
        Outcome outcome;
        Watch(*request, outcome);
        request->Get();
        ASSERT_TRUE(RunUntilDone(outcome)) << path;
        EXPECT_EQ(outcome.success, 200) << path;
    };
    get("/test/echo?n=1");
    get("/test/echo?n=2");
    get("/test/close");
    get("/test/echo?n=3");
    http->Reset();
    get("/test/echo?n=4");

    const auto entries = lab.JournalEntries();
    ASSERT_EQ(entries.size(), 5u) << lab.Journal();
    EXPECT_EQ(entries[1].connection, entries[0].connection);
    EXPECT_EQ(entries[2].connection, entries[0].connection);
    EXPECT_NE(entries[3].connection, entries[2].connection) << "the lab closed the first";
    EXPECT_NE(entries[4].connection, entries[3].connection) << "a reset drops connections";
    EXPECT_FALSE(entries[0].tlsResumed);
    EXPECT_TRUE(entries[3].tlsResumed);
    EXPECT_TRUE(entries[4].tlsResumed);
}

TEST_F(HttpManagerTest, WebServiceFlagIsClearedByItsUserAndSetByReset) {
    EXPECT_TRUE(http->IsWebServiceEnabled());
    http->DisableWebService();
    EXPECT_FALSE(http->IsWebServiceEnabled());
    http->Reset();
    EXPECT_TRUE(http->IsWebServiceEnabled());
}

struct HttpManagerTlsTest : HttpManagerTest {
    // A GET of the lab's /test/status/200 through a manager of its own on `store`: its outcome
    // once done, or after RunUntilDone gave up.
    Outcome GetThrough(mdl::CertStore& store) {
        auto manager = std::make_shared<HttpManager>(&store, "t");
        auto request = manager->CreateRequest(lab.BaseUrlW() + L"/test/status/200");
        Outcome outcome;
        Watch(*request, outcome);
        request->Get();
        RunUntilDone(outcome);
        return outcome;
    }
};

TEST_F(HttpManagerTlsTest, ValidationRejectsAnUntrustedServerUnlessSwitchedOff) {
    // The system's anchors alone do not know the lab's CA.
    mdl::CertStore systemOnly((certDir.Path() / "system").wstring(), true);
    const Outcome outcome = GetThrough(systemOnly);
    ASSERT_TRUE(outcome.Done());
    EXPECT_EQ(outcome.failure, (std::pair{static_cast<int>(CURLE_PEER_FAILED_VERIFICATION), 0L}));

    mdl::CertStore off((certDir.Path() / "off").wstring(), false);
    const Outcome laxOutcome = GetThrough(off);
    ASSERT_TRUE(laxOutcome.Done());
    EXPECT_EQ(laxOutcome.success, 200);
}

// The system's anchors are read where they are: a CA that only a system folder holds is
// trusted, though the store's own folder never receives a copy of it.
TEST_F(HttpManagerTlsTest, AnchorsOfTheSystemFoldersAreTrustedInPlace) {
    struct Case {
        bool labCaInSystemFolder;
        std::optional<long> success;
    };
    for (const Case& c : {Case{true, 200L}, Case{false, std::nullopt}}) {
        testsupport::TempDir system;
        if (c.labCaInSystemFolder) testsupport::WriteHashedCaFolder(lab.CaFile(), system.Path());
        testsupport::ScopedEnv env;
        env.Set("SSL_CERT_DIR",
                (certDir.Path() / "missing").string() + ":" + system.Path().string());
        mdl::CertStore store((certDir.Path() / "inplace").wstring(), true);
        const Outcome outcome = GetThrough(store);
        ASSERT_TRUE(outcome.Done());
        EXPECT_EQ(outcome.success, c.success) << c.labCaInSystemFolder;
        std::size_t copied = 0;
        for (const auto& entry : std::filesystem::directory_iterator(certDir.Path() / "inplace")) {
            copied += entry.path().filename().string()[0] != '.';
        }
        EXPECT_EQ(copied, 0u) << "nothing of the system's is copied";
    }
}

TEST_F(HttpManagerTest, CredentialsAreOfferedOverTls) {
    // The ticket API wants Basic authentication as userId@domain.
    class TicketProbe : public mdl::HttpRequest<mdl::StoreMemPolicy> {
    public:
        using HttpRequest::HttpRequest;
    };
    for (const std::wstring scheme : {L"https", L"HTTPS", L"Https"}) {
        lab.ClearJournal();
        Outcome outcome;
        auto request = std::make_shared<TicketProbe>(
            http, orlisk::Utf8ToWideString("alice@" + lab.Domain()), L"wrong-password",
            WithScheme(scheme, L"/tickets/" + orlisk::Utf8ToWideString(lab.Domain()) +
                                   L"/alice?t=x&api=CONTACT"),
            [&](long status) { outcome.success = status; },
            [&](int code, long status) {
                outcome.failure = {code, status};
            });
        request->Post(L"application/xml");
        ASSERT_TRUE(RunUntilDone(outcome)) << scheme;
        EXPECT_EQ(outcome.failure, (std::pair{0, 401L})) << scheme;
        EXPECT_NE(lab.Journal().find("\"authorization\":\"Basic "), std::string::npos) << scheme;
    }
}

// A request with credentials to the lab's `base` + `path`, where an armed fault answers 401 with
// `challenge` as its WWW-Authenticate; the outcome once it has ended.
struct ChallengedRequest {
    Outcome outcome;
    std::shared_ptr<mdl::HttpRequest<mdl::StoreMemPolicy>> request;
};

class ChallengeTest : public HttpManagerTest {
protected:
    void ArmChallenge(const std::string& path, const std::string& challenge) const {
        lab.ArmFault(R"({"path": ")" + path +
                     R"(", "status": 401, "times": -1, "headers": {"WWW-Authenticate": ")" +
                     challenge + R"(", "Warning": "399 lab \"still refused\""}})");
    }
    ChallengedRequest Send(const std::string& base, const std::string& path) {
        ChallengedRequest sent;
        sent.request = std::make_shared<mdl::HttpRequest<mdl::StoreMemPolicy>>(
            http, L"alice", L"alice-secret", orlisk::Utf8ToWideString(base + path),
            [&outcome = sent.outcome](long status) { outcome.success = status; },
            [&outcome = sent.outcome](int code, long status) {
                outcome.failure = {code, status};
            });
        sent.request->Get();
        return sent;
    }
    // The Authorization headers the lab received on `path`, in order ("" for none).
    std::vector<std::string> AuthorizationsOn(const std::string& path) const {
        std::vector<std::string> seen;
        for (const auto& entry : lab.JournalEntriesUnder(path)) {
            const auto found = entry.headers.find("authorization");
            seen.push_back(found == entry.headers.end() ? "" : found->second);
        }
        return seen;
    }
};

const std::string kDigestChallenge = R"(Digest realm=\"lab\", nonce=\"n1\", qop=\"auth\")";

TEST_F(ChallengeTest, NoSchemeSendsCredentialsOverCleartext) {
    struct Case {
        std::string name, challenge;
    };
    const Case cases[] = {
        {"basic", R"(Basic realm=\"lab\")"},
        {"digest", kDigestChallenge},
        {"ntlm", "NTLM"},
    };
    for (const auto& c : cases) {
        const std::string path = "/test/cleartext/" + c.name;
        ArmChallenge(path, c.challenge);
        auto sent = Send(lab.PlainBaseUrl(), path);
        ASSERT_TRUE(RunUntilDone(sent.outcome)) << c.name;
        EXPECT_EQ(sent.outcome.failure, (std::pair{0, 401L})) << c.name;
        EXPECT_EQ(AuthorizationsOn(path), std::vector<std::string>{""}) << c.name;
    }
}

TEST_F(ChallengeTest, OverTlsBasicAndDigestAreAnsweredButNtlmIsNot) {
    struct Case {
        std::string name, challenge, scheme;  // scheme: what the second request carries
    };
    const Case cases[] = {
        {"basic", R"(Basic realm=\"lab\")", "Basic "},
        {"digest", kDigestChallenge, "Digest "},
        {"ntlm", "NTLM", ""},
    };
    for (const auto& c : cases) {
        const std::string path = "/test/tls/" + c.name;
        ArmChallenge(path, c.challenge);
        auto sent = Send(lab.BaseUrl(), path);
        ASSERT_TRUE(RunUntilDone(sent.outcome)) << c.name;
        EXPECT_EQ(sent.outcome.failure, (std::pair{0, 401L})) << c.name;
        const auto seen = AuthorizationsOn(path);
        ASSERT_FALSE(seen.empty()) << c.name;
        EXPECT_EQ(seen.back().substr(0, c.scheme.size()), c.scheme) << c.name;
        if (c.scheme.empty()) {
            EXPECT_EQ(seen, std::vector<std::string>{""}) << "nothing answers NTLM";
        }
    }
}

TEST_F(ChallengeTest, AServerThatKeepsChallengingIsGivenUpOnAfterBoundedRounds) {
    // A Digest nonce declared stale every time: each answer invites another try.
    const std::string path = "/test/stale";
    ArmChallenge(path, R"(Digest realm=\"lab\", nonce=\"n1\", qop=\"auth\", stale=true)");
    auto sent = Send(lab.BaseUrl(), path);
    ASSERT_TRUE(RunUntilDone(sent.outcome));
    EXPECT_EQ(sent.outcome.failure, (std::pair{0, 401L}));
    EXPECT_EQ(AuthorizationsOn(path).size(), static_cast<std::size_t>(HttpManager::kMaxAuthRounds));
    const auto headers = sent.request->GetHeaders();
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(headers.front().rfind(L"HTTP/1.1 401", 0), 0u);
    EXPECT_NE(std::find(headers.begin(), headers.end(), L"Warning: 399 lab \"still refused\"\r\n"),
              headers.end())
        << "the last refusal is reported whole";
}

}  // namespace

namespace {

// Runs in a mount namespace of its own (a death-test child), so that nothing else on the machine
// sees the change: there libcurl's built-in CA bundle is replaced by the lab's CA, and the
// system's anchors come from an empty folder. A transfer that still read the bundle would trust
// the lab server; one that trusts only the certificate store refuses it.
void RefuseAServerOnlyLibcurlsBundleKnows() {
    if (unshare(CLONE_NEWNS) != 0) std::exit(2);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) std::exit(3);
    const auto& curl = mdl::CurlLibrary::Get();
    CURL* probe = curl.easy_init();
    char* builtIn = nullptr;
    curl.easy_getinfo(probe, CURLINFO_CAINFO, &builtIn);
    const std::string bundle = builtIn ? builtIn : "";
    curl.easy_cleanup(probe);
    testsupport::LabServerProcess lab;
    if (bundle.empty() ||
        mount(lab.CaFile().c_str(), bundle.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        std::exit(4);
    }
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "system");
    setenv("SSL_CERT_DIR", (dir.Path() / "system").c_str(), 1);
    testsupport::VirtualEventLoop loop;
    mdl::CertStore store((dir.Path() / "certs").wstring(), true);
    auto manager = std::make_shared<HttpManager>(&store, "t");
    auto request = manager->CreateRequest(lab.BaseUrlW() + L"/test/status/200");
    std::optional<int> code;
    request->ConnectOnSuccess([&](long) { code = CURLE_OK; });
    request->ConnectOnFailure([&](int failure, long) { code = failure; });
    request->Get();
    if (!loop.RunUntil([&] { return code.has_value(); }, 30s)) std::exit(5);
    std::exit(*code == CURLE_PEER_FAILED_VERIFICATION ? 0 : 6);
}

TEST(HttpManagerDeathTest, LibcurlsBuiltInCaBundleIsNeverTrusted) {
    if (!testsupport::RunCommand({"unshare", "--mount", "true"}).Succeeded()) {
        GTEST_SKIP() << "no mount namespaces here (they need root or user namespaces)";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RefuseAServerOnlyLibcurlsBundleKnows(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
