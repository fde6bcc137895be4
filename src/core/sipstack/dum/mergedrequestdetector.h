#pragma once

#include <map>
#include <string>

#include "platform/ieventloop.h"

namespace sip {

class SipMessage;

// Merged-request detection (RFC 3261 8.2.2.2): a request without To tag whose From tag, Call-ID
// and CSeq equal those of a request that reached this agent within the last 64*T1 came by
// another path (a forking proxy) and is answered 482. Optionally the Request-URI takes part, so
// that copies sent to several of this agent's contacts are each accepted. Owned by the usage
// manager; its expiry timers run on the loop current at construction (the usage manager's).
class MergedRequestDetector {
public:
    MergedRequestDetector();
    MergedRequestDetector(const MergedRequestDetector&) = delete;
    MergedRequestDetector& operator=(const MergedRequestDetector&) = delete;
    ~MergedRequestDetector();

    // Records `request`; true when an earlier one with the same key is still remembered.
    bool isMerged(const SipMessage& request, bool checkRequestUri);

private:
    orlisk::IEventLoop& mLoop;
    std::map<std::string, orlisk::IEventLoop::TimerId> mKeys;
};

}  // namespace sip
