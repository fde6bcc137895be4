#pragma once

#include <string>
#include <tuple>

namespace sip {

// Names a dialog set: the Call-ID and this agent's tag (the From tag of requests it sends, the
// To tag it gives its answers). All dialogs of one request's forks share it. A value type.
class DialogSetId {
public:
    DialogSetId() = default;
    DialogSetId(std::string callId, std::string localTag)
        : mCallId(std::move(callId)), mLocalTag(std::move(localTag)) {}

    const std::string& getCallId() const { return mCallId; }
    const std::string& getLocalTag() const { return mLocalTag; }
    std::string toString() const { return mCallId + "-" + mLocalTag; }

    bool operator==(const DialogSetId& other) const {
        return mCallId == other.mCallId && mLocalTag == other.mLocalTag;
    }
    bool operator!=(const DialogSetId& other) const { return !(*this == other); }
    bool operator<(const DialogSetId& other) const {
        return std::tie(mCallId, mLocalTag) < std::tie(other.mCallId, other.mLocalTag);
    }

private:
    std::string mCallId;
    std::string mLocalTag;
};

}  // namespace sip
