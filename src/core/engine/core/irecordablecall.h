#pragma once

#include <memory>

#include "sip_manager/bodies/adhocconfevent.h"

namespace mdl {

class IAlertHandler;
class RemoteId;

// What moving a call into a recorded conference and back needs of its channels beyond
// ILocalCallChannel: the conference state the far end reports, and quiet ends for the legs
// that are left behind. GUI thread only.
class IRecordableCall {
public:
    virtual ~IRecordableCall() = default;

    // A copy of the latest conference-info document the call received; an empty document (no
    // entity, no users) when none came.
    virtual std::unique_ptr<AdHocConfEvent> GetConferenceEvent() const = 0;
    // Blind transfer (REFER) to `target`, first holding the call when `holdFirst`; with
    // `waitForNotify` the call ends only on the transfer's final NOTIFY. An
    // ICallControl::OperationResult.
    virtual int TransferToNameAddrWithOptions(const RemoteId& target, bool holdFirst,
                                              bool waitForNotify) = 0;
    // Replaces the handler of every later sound of the call.
    virtual void SetAlertHandler(std::shared_ptr<IAlertHandler> handler) = 0;
};

}  // namespace mdl
