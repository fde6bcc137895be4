#pragma once

#include <map>
#include <set>
#include <vector>

#include "sipstack/dum/userprofile.h"
#include "sipstack/message/methodtypes.h"
#include "sipstack/message/mime.h"
#include "sipstack/message/token.h"

namespace sip {

// The usage manager's own profile: what this user agent supports (methods for Allow, option
// tags for Supported, body types accepted per method) and how requests are checked on arrival.
// It is also the user profile of dialog sets that choose no other. Owned (shared) by the
// application and the usage manager; used on the thread that processes the usage manager.
class MasterProfile : public UserProfile {
public:
    // Starts with Allow "INVITE, ACK, CANCEL, BYE, OPTIONS" and application/sdp accepted for
    // INVITE, as a user agent that does only calls would need.
    MasterProfile();

    void addAllowedMethod(MethodTypes method) { mAllowed.insert(method); }
    void clearAllowedMethods() { mAllowed.clear(); }
    bool isMethodSupported(MethodTypes method) const { return mAllowed.count(method) != 0; }
    // For the Allow header, in method order.
    std::vector<Token> getAllowedMethods() const;

    void addSupportedOptionTag(const Token& tag);
    // A tag understood in a Require of a request that arrives, but left out of the Supported
    // header of every message: only the requests that use the extension declare it themselves
    // (a SUBSCRIBE with "eventlist" is taken for a list subscription, RFC 4662 4.1).
    void addUndeclaredOptionTag(const Token& tag);
    void clearSupportedOptionTags();
    // What the Supported header of this agent's messages lists.
    const std::vector<Token>& getSupportedOptionTags() const { return mOptionTags; }
    // Declared or not.
    bool isOptionTagSupported(const std::string& tag) const;

    // Event packages this agent takes subscriptions or notifications for (Allow-Events, RFC 6665
    // 8.2.2), in the order added; a package added twice is kept once.
    void addAllowedEvent(const Token& event);
    const std::vector<Token>& getAllowedEvents() const { return mEvents; }

    // Body types accepted in requests of `method` (415 otherwise, RFC 3261 8.2.3).
    void addSupportedMimeType(MethodTypes method, const Mime& mime);
    void clearSupportedMimeTypes(MethodTypes method) { mMimeTypes.erase(method); }
    bool isMimeTypeSupported(MethodTypes method, const Mime& mime) const;
    std::vector<Mime> getSupportedMimeTypes(MethodTypes method) const;

    // Whether merged-request detection (RFC 3261 8.2.2.2) also compares the Request-URI, so that
    // a request forked back to this agent under another contact is not taken for a loop.
    void setCheckReqUriInMergeDetectionEnabled(bool enabled) { mCheckReqUri = enabled; }
    bool checkReqUriInMergeDetectionEnabled() const { return mCheckReqUri; }

private:
    std::set<MethodTypes> mAllowed;
    std::vector<Token> mOptionTags;
    std::vector<Token> mUndeclaredOptionTags;
    std::vector<Token> mEvents;
    std::map<MethodTypes, std::vector<Mime>> mMimeTypes;
    bool mCheckReqUri = false;
};

}  // namespace sip
