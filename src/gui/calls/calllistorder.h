#pragma once

#include <map>
#include <string>

namespace gui {

// What the call list's ordering reads of one row: its kind (0 "Local meet" heading .. 7 remote
// call row) and, for remote call rows, the media service and queued timestamp of its call, read
// fresh at each comparison.
struct CallRowOrderKey {
    int kind = 0;
    std::wstring mediaService;
    std::wstring queuedTimestamp;
};

// The kind of a remote call row, the only kind ordered by more than its kind.
constexpr int kRemoteCallRowKind = 7;

// The call list's ordering function: true when `a` goes before `b`. Rows go by kind; remote call
// rows with the media service "queued" go first among themselves, and within the queued rows and
// within the rest the oldest numeric queued timestamp first, then those whose timestamp is not a
// number (equivalent to each other). A strict weak ordering, as the list's sort and merge need.
bool CompareRows(const CallRowOrderKey& a, const CallRowOrderKey& b);

using TargetParams = std::map<std::wstring, std::wstring>;

// Whether a call the server reports through dialog information may get a row: voicemail and
// recording legs and the parked legs of the user's own meet stay hidden.
bool ShouldDisplayRemoteCall(TargetParams local, TargetParams remote);

}  // namespace gui
