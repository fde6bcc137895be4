#include "sipstack/dum/clientauthmanager.h"

#include <cstdio>
#include <optional>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/sipchars.h"
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

orlisk::LogChannel g_clientAuthManagerChannel(L"sipauth");

DialogSetId IdOf(const SipMessage& request) {
    return DialogSetId(request.header(h_CallId).value(), request.header(h_From).param(p_tag));
}

bool IsDigest(const Auth& challenge) { return chars::IEquals(challenge.scheme(), "Digest"); }

// The qop this stack answers with: "auth" when offered, else "auth-int", else none (RFC 2069).
std::string ChooseQop(const Auth& challenge) {
    if (!challenge.exists(p_qop)) {
        return {};
    }
    std::string offered = "," + challenge.param(p_qop) + ",";
    std::erase(offered, ' ');
    if (offered.find(",auth,") != std::string::npos) {
        return "auth";
    }
    return offered.find(",auth-int,") != std::string::npos ? "auth-int" : "unsupported";
}

// Whether `credential` can answer `challenge` (RFC 7616 3.7: the first supported one wins).
std::optional<DigestCalculator::Algorithm> Answerable(const Auth& challenge,
                                                      const DigestCredential& credential) {
    auto algorithm = DigestCalculator::parseAlgorithm(challenge.param(p_algorithm));
    if (!algorithm || ChooseQop(challenge) == "unsupported") {
        return std::nullopt;
    }
    if (credential.isA1Hash() && *algorithm != DigestCalculator::Algorithm::Md5) {
        return std::nullopt;
    }
    return algorithm;
}

// A proxy and the server may share a realm, but each challenges on its own.
std::string StateKey(bool proxy, const std::string& realm) {
    return (proxy ? "proxy|" : "server|") + realm;
}

bool IsStale(const Auth& challenge) { return chars::IEquals(challenge.param(p_stale), "true"); }

struct Choice {
    const Auth* challenge;
    bool proxy;
};
using ChosenChallenges = std::map<std::string, Choice>;

// Adds the first challenge of each realm in `challenges` that `profile` can answer. A realm
// without a credential, or whose challenges all ask for what this agent cannot do, is left out:
// the others are still answered (RFC 3261 22.3), and a server that insists on it says so again.
void ChooseFrom(const UserProfile& profile, const ParserContainer<Auth>& challenges, bool proxy,
                ChosenChallenges& chosen) {
    for (const Auth& challenge : challenges) {
        const std::string& realm = challenge.param(p_realm);
        const std::string key = StateKey(proxy, realm);
        if (!IsDigest(challenge) || chosen.count(key) != 0) {
            continue;
        }
        const DigestCredential* credential = profile.getDigestCredential(realm);
        if (credential == nullptr) {
            ORLISK_LOG(g_clientAuthManagerChannel, orlisk::sev::info)
                << L"no credential for realm " << realm << L": left unanswered";
            continue;
        }
        if (Answerable(challenge, *credential)) {
            chosen.emplace(key, Choice{&challenge, proxy});
        }
    }
}

// One challenge per realm this agent can answer, or nullopt when it can answer none.
std::optional<ChosenChallenges> ChooseChallenges(const UserProfile& profile,
                                                 const SipMessage& response) {
    ChosenChallenges chosen;
    ChooseFrom(profile, response.header(h_WWWAuthenticates), false, chosen);
    ChooseFrom(profile, response.header(h_ProxyAuthenticates), true, chosen);
    if (chosen.empty()) {
        ORLISK_LOG(g_clientAuthManagerChannel, orlisk::sev::warning)
            << L"no challenge this agent can answer (no credential for its realm, or an HA1 "
               L"credential, which answers only MD5)";
        return std::nullopt;
    }
    return chosen;
}

}  // namespace

bool ClientAuthManager::handle(UserProfile& profile, SipMessage& origRequest,
                               const SipMessage& response, FlowKey) {
    const int code = response.header(h_StatusLine).statusCode();
    const DialogSetId id = IdOf(origRequest);
    if (code != 401 && code != 407) {
        auto it = mStates.find(id);
        if (code >= 200 && it != mStates.end()) {
            for (auto& [key, state] : it->second) {
                state.challenges = 0;
            }
        }
        return false;
    }
    if (!handleChallenges(profile, mStates[id], response)) {
        mStates.erase(id);
        return false;
    }
    origRequest.remove(h_Authorizations);
    origRequest.remove(h_ProxyAuthorizations);
    addAuthentication(origRequest);
    return true;
}

bool ClientAuthManager::handleChallenges(UserProfile& profile, RealmMap& realms,
                                         const SipMessage& response) {
    const std::optional<ChosenChallenges> chosen = ChooseChallenges(profile, response);
    if (!chosen) {
        return false;
    }
    for (const auto& [key, choice] : *chosen) {
        if (!acceptChallenge(profile, realms, *choice.challenge, choice.proxy)) {
            return false;
        }
    }
    return true;
}

bool ClientAuthManager::acceptChallenge(UserProfile& profile, RealmMap& realms,
                                        const Auth& challenge, bool proxy) {
    const std::string& realm = challenge.param(p_realm);
    RealmState& state = realms[StateKey(proxy, realm)];
    const bool retryAllowed =
        state.challenges == 0 || (state.challenges == 1 && IsStale(challenge));
    if (!retryAllowed) {
        ORLISK_LOG(g_clientAuthManagerChannel, orlisk::sev::warning)
            << L"challenge for realm " << realm << L" repeated after an answer: wrong credential";
        return false;
    }
    const DigestCredential* credential = profile.getDigestCredential(realm);
    state.challenge = challenge;
    state.proxy = proxy;
    state.algorithm = *Answerable(challenge, *credential);
    state.credential =
        DigestCredential(realm, credential->user(), credential->secret(), credential->isA1Hash());
    state.nonceCount = 0;
    ++state.challenges;
    return true;
}

void ClientAuthManager::addAuthentication(SipMessage& request) {
    auto it = mStates.find(IdOf(request));
    if (it == mStates.end()) {
        return;
    }
    for (auto& [key, state] : it->second) {
        addCredentials(request, state);
    }
}

DigestCalculator::Input ClientAuthManager::makeInput(const SipMessage& request, RealmState& state) {
    const Auth& challenge = state.challenge;
    DigestCalculator::Input input;
    input.algorithm = state.algorithm;
    input.realm = challenge.param(p_realm);
    input.nonce = challenge.param(p_nonce);
    input.method = request.methodStr();
    input.uri = request.header(h_RequestLine).uri().toString();
    input.qop = ChooseQop(challenge);
    if (!input.qop.empty()) {
        char nc[9];
        std::snprintf(nc, sizeof nc, "%08x", ++state.nonceCount);
        input.nonceCount = nc;
        input.cnonce = Helper::randomHex(16);
        input.body = request.getBody();
    }
    return input;
}

void ClientAuthManager::addCredentials(SipMessage& request, RealmState& state) {
    const DigestCalculator::Input input = makeInput(request, state);
    const Auth& challenge = state.challenge;
    Auth auth;
    auth.scheme() = "Digest";
    auth.setQuoted(p_username, state.credential.user());
    auth.setQuoted(p_realm, input.realm);
    auth.setQuoted(p_nonce, input.nonce);
    auth.setQuoted(p_uri, input.uri);
    auth.setQuoted(p_response, DigestCalculator::response(input, state.credential));
    if (challenge.exists(p_algorithm)) {
        auth.param(p_algorithm) = DigestCalculator::algorithmName(state.algorithm);
    }
    if (challenge.exists(p_opaque)) {
        auth.setQuoted(p_opaque, challenge.param(p_opaque));
    }
    if (!input.qop.empty()) {
        auth.param(p_qop) = input.qop;
        auth.param(p_nc) = input.nonceCount;
        auth.setQuoted(p_cnonce, input.cnonce);
    }
    // One answer per realm (RFC 3261 22.3): a resent request's earlier answer is replaced, never
    // replayed beside the new one.
    auto& answers =
        state.proxy ? request.header(h_ProxyAuthorizations) : request.header(h_Authorizations);
    std::erase_if(answers, [&](const Auth& earlier) {
        return IsDigest(earlier) && earlier.param(p_realm) == input.realm;
    });
    answers.push_back(std::move(auth));
}

void ClientAuthManager::clearAuthenticationState(const DialogSetId& id) { mStates.erase(id); }

}  // namespace sip
