#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/ieventloop.h"

namespace sip {

class SipMessage;

// Merged-request detection (RFC 3261 8.2.2.2): a request without To tag whose From tag, Call-ID
// and CSeq equal those of a request that reached this agent within the last 64*T1 came by
// another path (a forking proxy) and is answered 482. Optionally the Request-URI takes part, so
// that copies sent to several of this agent's contacts are each accepted. Owned by the usage
// manager; its timer runs on the loop current at construction (the usage manager's).
//
// Keys are kept 64*T1 at least and one sweep period at most beyond: a single sweeping timer,
// running only while keys are kept, lets them go, so that calls coming in one after another
// do not each wake the loop once more when their key is due.
class MergedRequestDetector {
public:
    MergedRequestDetector();
    MergedRequestDetector(const MergedRequestDetector&) = delete;
    MergedRequestDetector& operator=(const MergedRequestDetector&) = delete;
    ~MergedRequestDetector();

    // Records `request`; true when an earlier one with the same key is still remembered.
    bool isMerged(const SipMessage& request, bool checkRequestUri);

private:
    void sweep();

    orlisk::IEventLoop& mLoop;
    // Each key with the number of sweeps done when it was recorded.
    std::map<std::string, std::uint64_t> mKeys;
    std::uint64_t mSweeps = 0;
    std::optional<orlisk::IEventLoop::TimerId> mSweeper;
};

}  // namespace sip
