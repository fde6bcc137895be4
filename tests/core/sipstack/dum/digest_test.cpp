#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sipstack/dum/clientauthmanager.h"
#include "sipstack/dum/digestcalculator.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

using Algorithm = DigestCalculator::Algorithm;

// RFC 2617 3.5 and RFC 7616 3.9.1 (method GET, uri /dir/index.html, qop auth, nc 1).
struct VectorCase {
    const char* name;
    Algorithm algorithm;
    const char* realm;
    const char* password;
    const char* nonce;
    const char* cnonce;
    const char* expected;
};

class DigestVectorTest : public ::testing::TestWithParam<VectorCase> {};

TEST_P(DigestVectorTest, ComputesTheRfcResponse) {
    const VectorCase& c = GetParam();
    DigestCalculator::Input input{c.algorithm, c.realm,    c.nonce,  "GET", "/dir/index.html",
                                  "auth",      "00000001", c.cnonce, ""};
    EXPECT_EQ(
        DigestCalculator::response(input, DigestCredential(c.realm, "Mufasa", c.password, false)),
        c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rfc, DigestVectorTest,
    ::testing::Values(VectorCase{"rfc2617_md5", Algorithm::Md5, "testrealm@host.com",
                                 "Circle Of Life", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "0a4f113b",
                                 "6629fae49393a05397450978507c4ef1"},
                      VectorCase{"rfc7616_md5", Algorithm::Md5, "http-auth@example.org",
                                 "Circle of Life", "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v",
                                 "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
                                 "8ca523f5e9506fed4657c9700eebdbec"},
                      VectorCase{
                          "rfc7616_sha256", Algorithm::Sha256, "http-auth@example.org",
                          "Circle of Life", "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v",
                          "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
                          "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DigestCalculatorTest, AnHa1CredentialGivesThePasswordsResponse) {
    DigestCalculator::Input input{
        Algorithm::Md5, "testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093",
        "GET",          "/dir/index.html",    "auth",
        "00000001",     "0a4f113b",           ""};
    const DigestCredential ha1("testrealm@host.com", "Mufasa", "939e7578ed9e3c518a452acee763bce9",
                               true);
    EXPECT_EQ(DigestCalculator::response(input, ha1), "6629fae49393a05397450978507c4ef1");
    input.algorithm = Algorithm::Sha256;
    EXPECT_THROW(DigestCalculator::response(input, ha1), std::invalid_argument);
}

TEST(DigestCalculatorTest, KnowsOnlyTheAlgorithmsItAnswers) {
    EXPECT_EQ(DigestCalculator::parseAlgorithm(""), Algorithm::Md5);
    EXPECT_EQ(DigestCalculator::parseAlgorithm("md5"), Algorithm::Md5);
    EXPECT_EQ(DigestCalculator::parseAlgorithm("SHA-256"), Algorithm::Sha256);
    EXPECT_FALSE(DigestCalculator::parseAlgorithm("MD5-sess"));
    EXPECT_FALSE(DigestCalculator::parseAlgorithm("SHA-512-256"));
}

const char kRegister[] =
    "REGISTER sip:example.com SIP/2.0\r\n"
    "Via: SIP/2.0/TCP client.example.com;branch=z9hG4bK1\r\n"
    "Max-Forwards: 70\r\n"
    "From: <sip:alice@example.com>;tag=ft1\r\n"
    "To: <sip:alice@example.com>\r\n"
    "Call-ID: reg-1\r\n"
    "CSeq: 1 REGISTER\r\n"
    "Content-Length: 0\r\n\r\n";

std::unique_ptr<SipMessage> Challenge(int code, const std::string& challenges) {
    std::string text = "SIP/2.0 " + std::to_string(code) +
                       " Challenge\r\n"
                       "Via: SIP/2.0/TCP client.example.com;branch=z9hG4bK1\r\n"
                       "From: <sip:alice@example.com>;tag=ft1\r\n"
                       "To: <sip:alice@example.com>;tag=srv\r\n"
                       "Call-ID: reg-1\r\n"
                       "CSeq: 1 REGISTER\r\n" +
                       challenges + "Content-Length: 0\r\n\r\n";
    return SipMessage::make(text);
}

std::string WwwChallenge(const std::string& params) {
    return "WWW-Authenticate: Digest " + params + "\r\n";
}

std::unique_ptr<SipMessage> Ok() {
    auto ok = Challenge(200, "");
    ok->header(h_StatusLine).statusCode() = 200;
    return ok;
}

bool Handle(ClientAuthManager& manager, UserProfile& profile, SipMessage& request,
            const SipMessage& response) {
    return manager.handle(profile, request, response, 0);
}

class ClientAuthManagerTest : public ::testing::Test {
protected:
    ClientAuthManagerTest() : request(SipMessage::make(kRegister)) {
        profile.setDigestCredential("example.com", "alice", "secret");
    }

    // The Authorization the request carries now, checked against a fresh computation.
    const Auth& VerifiedAuthorization(const MultiHeader<Auth>& header = h_Authorizations) {
        const auto& values = request->header(header);
        EXPECT_EQ(values.size(), 1u);
        const Auth& auth = values.front();
        const auto algorithm = DigestCalculator::parseAlgorithm(auth.param(p_algorithm));
        const DigestCredential* credential = profile.getDigestCredential(auth.param(p_realm));
        DigestCalculator::Input input{*algorithm,       auth.param(p_realm),  auth.param(p_nonce),
                                      "REGISTER",       auth.param(p_uri),    auth.param(p_qop),
                                      auth.param(p_nc), auth.param(p_cnonce), ""};
        DigestCredential forRealm(auth.param(p_realm), credential->user(), credential->secret(),
                                  credential->isA1Hash());
        EXPECT_EQ(auth.param(p_response), DigestCalculator::response(input, forRealm));
        EXPECT_EQ(auth.param(p_uri), "sip:example.com");
        EXPECT_EQ(auth.param(p_username), credential->user());
        return auth;
    }

    UserProfile profile;
    ClientAuthManager manager;
    std::unique_ptr<SipMessage> request;
};

struct ChoiceCase {
    const char* name;
    bool ha1;
    const char* challenges;
    const char* chosen;  // empty: no answer
};

class AlgorithmChoiceTest : public ClientAuthManagerTest,
                            public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(AlgorithmChoiceTest, AnswersTheFirstChallengeTheCredentialCanAnswer) {
    const ChoiceCase& c = GetParam();
    if (c.ha1) {
        profile.setDigestCredential(
            "example.com", "alice",
            DigestCalculator::hashHex(Algorithm::Md5, "alice:example.com:secret"), true);
    }
    const bool answered = Handle(manager, profile, *request, *Challenge(401, c.challenges));
    ASSERT_EQ(answered, std::string(c.chosen) != "");
    if (answered) {
        EXPECT_EQ(VerifiedAuthorization().param(p_algorithm), c.chosen);
    } else {
        EXPECT_FALSE(request->exists(h_Authorizations));
    }
}

const std::string kSha =
    WwwChallenge("realm=\"example.com\", nonce=\"n-sha\", algorithm=SHA-256, qop=\"auth\"");
const std::string kMd5 =
    WwwChallenge("realm=\"example.com\", nonce=\"n-md5\", algorithm=MD5, qop=\"auth\"");
const std::string kShaThenMd5 = kSha + kMd5;
const std::string kMd5ThenSha = kMd5 + kSha;
const std::string kSessOnly =
    WwwChallenge("realm=\"example.com\", nonce=\"n\", algorithm=MD5-sess");

INSTANTIATE_TEST_SUITE_P(
    Challenges, AlgorithmChoiceTest,
    ::testing::Values(ChoiceCase{"password_md5", false, kMd5.c_str(), "MD5"},
                      ChoiceCase{"password_sha256", false, kSha.c_str(), "SHA-256"},
                      ChoiceCase{"password_sha256_first", false, kShaThenMd5.c_str(), "SHA-256"},
                      ChoiceCase{"password_md5_first", false, kMd5ThenSha.c_str(), "MD5"},
                      ChoiceCase{"ha1_skips_sha256", true, kShaThenMd5.c_str(), "MD5"},
                      ChoiceCase{"ha1_sha256_only_fails", true, kSha.c_str(), ""},
                      ChoiceCase{"unknown_algorithm_fails", false, kSessOnly.c_str(), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientAuthManagerTest, AnswersWithoutQopInTheRfc2069Form) {
    ASSERT_TRUE(Handle(manager, profile, *request,
                       *Challenge(401, WwwChallenge("realm=\"example.com\", nonce=\"abc\", "
                                                    "opaque=\"op\""))));
    const Auth& auth = VerifiedAuthorization();
    EXPECT_FALSE(auth.exists(p_qop));
    EXPECT_FALSE(auth.exists(p_nc));
    EXPECT_FALSE(auth.exists(p_algorithm));
    EXPECT_EQ(auth.param(p_opaque), "op");
}

TEST_F(ClientAuthManagerTest, AProxyChallengeIsAnsweredInProxyAuthorization) {
    ASSERT_TRUE(Handle(manager, profile, *request,
                       *Challenge(407,
                                  "Proxy-Authenticate: Digest realm=\"example.com\", nonce=\"p1\", "
                                  "qop=\"auth\"\r\n")));
    EXPECT_FALSE(request->exists(h_Authorizations));
    EXPECT_EQ(VerifiedAuthorization(h_ProxyAuthorizations).param(p_nonce), "p1");
}

TEST_F(ClientAuthManagerTest, AnswersEveryChallengedRealm) {
    profile.setDigestCredential("proxy.net", "alice-p", "other");
    ASSERT_TRUE(Handle(
        manager, profile, *request,
        *Challenge(407, kMd5 + "Proxy-Authenticate: Digest realm=\"proxy.net\", nonce=\"p\"\r\n")));
    EXPECT_EQ(request->header(h_Authorizations).size(), 1u);
    EXPECT_EQ(VerifiedAuthorization(h_ProxyAuthorizations).param(p_username), "alice-p");
}

TEST_F(ClientAuthManagerTest, ARealmWithoutCredentialFails) {
    EXPECT_FALSE(Handle(manager, profile, *request,
                        *Challenge(401, WwwChallenge("realm=\"elsewhere\", nonce=\"x\""))));
}

// RFC 3261 22.3: every realm with a credential is answered; one without is left out, in the
// server's or a proxy's challenge, first or last.
TEST_F(ClientAuthManagerTest, ARealmWithoutCredentialIsLeftOutBesideOneWithACredential) {
    const std::string unknownWww = WwwChallenge("realm=\"partner.net\", nonce=\"u\"");
    const std::string unknownProxy =
        "Proxy-Authenticate: Digest realm=\"partner.net\", nonce=\"u\"\r\n";
    const struct {
        const char* name;
        int code;
        std::string challenges;
    } cases[] = {
        {"unknown_first", 401, unknownWww + kMd5},
        {"unknown_last", 401, kMd5 + unknownWww},
        {"unknown_proxy", 407, unknownProxy + kMd5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientAuthManager fresh;
        request = SipMessage::make(kRegister);
        ASSERT_TRUE(Handle(fresh, profile, *request, *Challenge(c.code, c.challenges)));
        EXPECT_EQ(VerifiedAuthorization().param(p_realm), "example.com");
        EXPECT_FALSE(request->exists(h_ProxyAuthorizations));
        // A server that insists on the other realm gets no second answer from the same credential.
        EXPECT_FALSE(Handle(fresh, profile, *request, *Challenge(c.code, c.challenges)));
    }
}

TEST_F(ClientAuthManagerTest, ACredentialAnswersOnlyItsOwnRealm) {
    UserProfile anyRealm;
    anyRealm.setDigestCredential("", "bob", "pw");
    EXPECT_FALSE(Handle(manager, anyRealm, *request,
                        *Challenge(401, WwwChallenge("realm=\"r9\", nonce=\"x\""))));
    EXPECT_FALSE(request->exists(h_Authorizations));
}

TEST_F(ClientAuthManagerTest, ASecondChallengeAfterAnAnswerMeansAWrongCredential) {
    ASSERT_TRUE(Handle(manager, profile, *request, *Challenge(401, kMd5)));
    EXPECT_FALSE(Handle(manager, profile, *request, *Challenge(401, kMd5)));
}

TEST_F(ClientAuthManagerTest, AStaleNonceIsRetriedOnceWithTheNewNonce) {
    ASSERT_TRUE(Handle(manager, profile, *request, *Challenge(401, kMd5)));
    const std::string stale = WwwChallenge(
        "realm=\"example.com\", nonce=\"fresh\", algorithm=MD5, qop=\"auth\", stale=TRUE");
    ASSERT_TRUE(Handle(manager, profile, *request, *Challenge(401, stale)));
    EXPECT_EQ(VerifiedAuthorization().param(p_nonce), "fresh");
    EXPECT_EQ(VerifiedAuthorization().param(p_nc), "00000001");
    EXPECT_FALSE(Handle(manager, profile, *request, *Challenge(401, stale)));
}

TEST_F(ClientAuthManagerTest, LaterRequestsCarryCachedCredentialsWithTheNonceCountAdvanced) {
    ASSERT_TRUE(Handle(manager, profile, *request, *Challenge(401, kMd5)));
    EXPECT_FALSE(Handle(manager, profile, *request, *Ok()));
    request->remove(h_Authorizations);
    manager.addAuthentication(*request);
    const std::string firstCnonce = VerifiedAuthorization().param(p_cnonce);
    EXPECT_EQ(VerifiedAuthorization().param(p_nc), "00000002");
    request->remove(h_Authorizations);
    manager.addAuthentication(*request);
    EXPECT_EQ(VerifiedAuthorization().param(p_nc), "00000003");
    EXPECT_NE(VerifiedAuthorization().param(p_cnonce), firstCnonce);
    // After a success, the server may challenge again (a new nonce) and is answered once more.
    EXPECT_TRUE(Handle(manager, profile, *request, *Challenge(401, kMd5)));
}

TEST_F(ClientAuthManagerTest, AnotherDialogSetStartsWithoutCredentials) {
    ASSERT_TRUE(Handle(manager, profile, *request, *Challenge(401, kMd5)));
    auto other = SipMessage::make(kRegister);
    other->header(h_CallId).value() = "reg-2";
    manager.addAuthentication(*other);
    EXPECT_FALSE(other->exists(h_Authorizations));
    manager.clearAuthenticationState(DialogSetId("reg-1", "ft1"));
    request->remove(h_Authorizations);
    manager.addAuthentication(*request);
    EXPECT_FALSE(request->exists(h_Authorizations));
}

}  // namespace
}  // namespace sip
