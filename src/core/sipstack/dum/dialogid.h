#pragma once

#include <string>
#include <tuple>

#include "sipstack/dum/dialogsetid.h"

namespace sip {

// Names a dialog (RFC 3261 12): its dialog set's id and the remote tag. A value type.
class DialogId {
public:
    DialogId() = default;
    DialogId(DialogSetId dialogSetId, std::string remoteTag)
        : mDialogSetId(std::move(dialogSetId)), mRemoteTag(std::move(remoteTag)) {}

    const DialogSetId& getDialogSetId() const { return mDialogSetId; }
    const std::string& getCallId() const { return mDialogSetId.getCallId(); }
    const std::string& getLocalTag() const { return mDialogSetId.getLocalTag(); }
    const std::string& getRemoteTag() const { return mRemoteTag; }

    bool operator==(const DialogId& other) const {
        return mDialogSetId == other.mDialogSetId && mRemoteTag == other.mRemoteTag;
    }
    bool operator<(const DialogId& other) const {
        return std::tie(mDialogSetId, mRemoteTag) < std::tie(other.mDialogSetId, other.mRemoteTag);
    }

private:
    DialogSetId mDialogSetId;
    std::string mRemoteTag;
};

}  // namespace sip
