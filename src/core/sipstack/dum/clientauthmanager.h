#pragma once

#include <map>
#include <string>
#include <vector>

#include "sipstack/dum/dialogsetid.h"
#include "sipstack/dum/digestcalculator.h"
#include "sipstack/message/auth.h"
#include "sipstack/transport/flowkey.h"

namespace sip {

class SipMessage;
class UserProfile;

// Answers digest challenges (RFC 3261 22, RFC 2617, RFC 7616) for the requests of each dialog
// set, and keeps the challenges it answered so that later requests of the dialog set carry
// credentials at once, with the nonce count advanced. A challenge is answered once: a second
// challenge for the same realm right after an answer means the credential is wrong, unless the
// server marks the nonce stale. Owned by the usage manager (the application may give its own
// subclass); used on the thread that processes the usage manager.
class ClientAuthManager {
public:
    ClientAuthManager() = default;
    ClientAuthManager(const ClientAuthManager&) = delete;
    ClientAuthManager& operator=(const ClientAuthManager&) = delete;
    virtual ~ClientAuthManager() = default;

    // Called with every response to a request of a dialog set, and the connection it arrived on
    // (0 for a response the stack made itself), so that a subclass can keep a challenged request
    // on that connection. For a 401 or 407 it adds credentials for each challenged realm it can
    // answer to `origRequest`, leaving out realms it has no credential for, and answers true: the
    // caller sends it again (new CSeq and branch). False means the response is final for the
    // request: no realm it can answer, a wrong credential, or not a challenge at all.
    virtual bool handle(UserProfile& profile, SipMessage& origRequest, const SipMessage& response,
                        FlowKey receivedOn);

    // Adds credentials from the challenges already answered in the request's dialog set, each
    // freshly computed, in place of the request's earlier answer for the same realm.
    virtual void addAuthentication(SipMessage& request);

    // Forgets the dialog set's challenges (the dialog set has ended).
    virtual void clearAuthenticationState(const DialogSetId& id);

private:
    struct RealmState {
        Auth challenge;
        bool proxy = false;
        DigestCalculator::Algorithm algorithm = DigestCalculator::Algorithm::Md5;
        DigestCredential credential;
        unsigned nonceCount = 0;
        // Challenges received since the last response that was not one.
        unsigned challenges = 0;
    };
    // By whether a proxy challenged, and the realm.
    using RealmMap = std::map<std::string, RealmState>;

    bool handleChallenges(UserProfile& profile, RealmMap& realms, const SipMessage& response);
    bool acceptChallenge(UserProfile& profile, RealmMap& realms, const Auth& challenge, bool proxy);
    // The next nonce count and a fresh cnonce for one answer.
    static DigestCalculator::Input makeInput(const SipMessage& request, RealmState& state);
    static void addCredentials(SipMessage& request, RealmState& state);

    std::map<DialogSetId, RealmMap> mStates;
};

}  // namespace sip
