/*
 * Drives the Moxtra service against a lab server over HTTPS and checks what one fetch requests,
 * keeps and reports. The fixture signs alice in, hands the service a ticket and gathers the
 * results it publishes in a vector. FetchOnce starts a fetch, runs the loop until a new result
 * arrives and passes that result to the test. The tests shape the lab's answers through its admin
 * paths first, then compare the published result with the state the service holds.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/account/accountapiaccess.h"
#include "engine/presence/moxtra.h"
#include "presencelab.h"

namespace {

using mdl::moxtra::IMoxtra;

// Area under which the fixture files the ticket CT; the requests later carry it as t=CT.
constexpr int kCollaborationTicketArea = 3;
constexpr const char* kBase = "/api/collaboration/lab.dialcraft.test/alice";

// alice's collaboration credentials against the lab, with a CONTACT ticket.
struct MoxtraTest : ::testing::Test, testsupport::PresenceLab {
    // The bases are built before the members, so http, account and tickets exist by now. access
    // must stay declared ahead of service, which takes it.
    std::shared_ptr<mdl::AccountApiAccess> access =
        std::make_shared<mdl::AccountApiAccess>(account);
    std::shared_ptr<mdl::moxtra::Moxtra> service =
        mdl::moxtra::CreateMoxtra(http, access, &tickets);
    std::vector<IMoxtra::Result> results;
    // Declared after results, so it is destroyed first and the callback cannot write to a vector
    // that is gone.
    boost::signals2::scoped_connection onResult = service->ConnectResult(
        [this](std::shared_ptr<IMoxtra>, const IMoxtra::Result& r) { results.push_back(r); });

    MoxtraTest() : PresenceLab(kCollaborationTicketArea, "CONTACT", "CT") { Provision(""); }

    // The reference points into results, so a later fetch may invalidate it when the vector grows;
    // copy the result to hold it longer. When no result arrives in time, an empty static one is
    // returned instead of calling back() on what may be an empty vector.
    const IMoxtra::Result& FetchOnce() {
        const std::size_t before = results.size();
        service->Fetch();
        // The answer needs the loop to run, so the service still counts as fetching when Fetch
        // returns.
        EXPECT_TRUE(service->IsFetching());
        EXPECT_TRUE(Await([&] { return results.size() > before; }));
        EXPECT_FALSE(service->IsFetching());
        static const IMoxtra::Result none;
        return results.size() > before ? results.back() : none;
    }
};

TEST_F(MoxtraTest, CredentialsThenATokenAndNoBodyKeptOfEither) {
    const auto& result = FetchOnce();
    EXPECT_EQ(result.responseCode, 200);
    EXPECT_FALSE(result.parseFailed);
    EXPECT_EQ(result.responseBody, "") << "a good answer holds the secrets";
    ASSERT_TRUE(service->HasCredentials());
    const auto credentials = service->GetCredentials();
    EXPECT_EQ(credentials.clientId, L"lab-alice");
    EXPECT_EQ(credentials.clientSecret, L"secret-alice");
    EXPECT_EQ(credentials.orgId, L"lab-org");
    EXPECT_EQ(credentials.jsUrl, lab.BaseUrlW() + L"/collab/sdk.js");
    EXPECT_EQ(credentials.mode, L"sandbox");
    ASSERT_TRUE(service->HasAccessToken());
    EXPECT_EQ(service->GetAccessToken().tokenType, L"bearer");
    EXPECT_EQ(service->GetAccessToken().expiresIn, 3600);

    // Cuts kBase off each path, so the comparison below pins both the order and the number of
    // requests: credentials first, then the token, one of each.
    std::vector<std::string> sent;
    for (const auto& e : lab.JournalEntriesUnder(kBase)) {
        sent.push_back(e.path.substr(std::string(kBase).size()) + "?" + e.query);
        EXPECT_EQ(e.headers.at("accept"), "application/json");
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"/credentials?t=CT", "/accessToken?t=CT"}));
}

// Each fetch renews the token for as long as the service grants it then.
TEST_F(MoxtraTest, EachFetchRenewsTheTokenForTheLifetimeGrantedThen) {
    std::vector<std::wstring> tokens;
    // Zero is among the lifetimes because a token granted for 0 must still be kept and reported.
    for (const int lifetime : {30, 1, 0, 86400}) {
        lab.Admin("PUT", "/_admin/collaboration",
                  R"({"expires_in": )" + std::to_string(lifetime) + "}");
        const auto& result = FetchOnce();
        ASSERT_TRUE(result.accessToken.has_value()) << lifetime;
        EXPECT_EQ(result.accessToken->expiresIn, lifetime);
        EXPECT_EQ(service->GetAccessToken().expiresIn, lifetime);
        tokens.push_back(service->GetAccessToken().accessToken);
    }
    EXPECT_EQ(tokens, (std::vector<std::wstring>{L"token-alice-1", L"token-alice-2",
                                                 L"token-alice-3", L"token-alice-4"}));
    // The lab refuses a lifetime that is no number and Admin throws, so the last accepted value,
    // 86400, still applies to the fetch that follows.
    EXPECT_THROW(lab.Admin("PUT", "/_admin/collaboration", R"({"expires_in": "soon"})"),
                 std::runtime_error);
    EXPECT_EQ(FetchOnce().accessToken->expiresIn, 86400) << "a refused lifetime changes nothing";
}

TEST_F(MoxtraTest, OnlyAReadable2xxAnswerCounts) {
    // A refusal keeps its body, such as "down", while a 2xx answer that does not parse drops it
    // and sets parseFailed. A failed credentials request leaves no token either; a failed token
    // request keeps the credentials.
    struct Case {
        const char* path;
        const char* fault;
        long code;
        bool credentials, token, parseFailed;
        const char* body;  // what the result keeps
    };
    // The quotes are escaped once more because this JSON is placed inside the body string of
    // another JSON text, the fault.
    const std::string token = R"({\"access_token\":\"x\",\"token_type\":\"bearer\",)"
                              R"(\"scope\":\"all\",\"expires_in\":60})";
    const Case cases[] = {
        {"/credentials", R"("status": 500, "body": "down")", 500, false, false, false, "down"},
        {"/credentials", R"("status": 200, "body": "{\"clientId\":\"x\"}")", 200, false, false,
         true, ""},
        {"/accessToken", R"("status": 503, "body": "later")", 503, true, false, false, "later"},
        {"/accessToken", R"("status": 200, "body": "{\"expires_in\":\"soon\"}")", 200, true, false,
         true, ""},
    };
    for (const Case& c : cases) {
        // Starts each case without faults from the one before, since a fault with times 1 stays
        // armed if its request is never made.
        lab.Admin("DELETE", "/_admin/faults");
        lab.ArmFault(R"({"path": ")" + std::string(kBase) + c.path + R"(", "times": 1, )" +
                     c.fault + "}");
        const auto result = FetchOnce();
        EXPECT_EQ(result.responseCode, c.code) << c.fault;
        EXPECT_EQ(result.credentials.has_value(), c.credentials) << c.fault;
        EXPECT_EQ(result.accessToken.has_value(), c.token) << c.fault;
        EXPECT_EQ(result.parseFailed, c.parseFailed) << c.fault;
        EXPECT_EQ(result.responseBody, c.body) << c.fault;
    }
    // A token in a refusal is no token.
    lab.ArmFault(R"({"path": ")" + std::string(kBase) + R"(/accessToken", "times": 1, )" +
                 R"("status": 404, "body": ")" + token + R"("})");
    const auto refused = FetchOnce();
    EXPECT_EQ(refused.responseCode, 404);
    EXPECT_FALSE(refused.accessToken.has_value());
    EXPECT_FALSE(service->HasAccessToken());
}

}  // namespace
