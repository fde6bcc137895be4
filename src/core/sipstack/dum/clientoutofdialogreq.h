#pragma once

#include <memory>

#include "sipstack/dum/baseusage.h"

namespace sip {

class OutOfDialogHandler;
class SipMessage;

// One request this agent sent outside any dialog (makeOutOfDialogRequest), until its final
// response, which goes to the OutOfDialogHandler of its method. Owned by its dialog set; used on
// the usage manager's thread.
class ClientOutOfDialogReq : public BaseUsage {
public:
    ClientOutOfDialogReq(DialogUsageManager& dum, DialogSet& dialogSet,
                         std::shared_ptr<SipMessage> request, OutOfDialogHandler* handler);
    ~ClientOutOfDialogReq() override;

    ClientOutOfDialogReqHandle getHandle();
    // The request as last sent (with credentials and the CSeq of the latest attempt).
    SipMessage& getRequest() { return *mRequest; }

    // A response to the latest attempt, after the dialog set answered challenges.
    void dispatch(const SipMessage& response);
    // Stops waiting; a later answer is ignored.
    void end() override;

private:
    std::shared_ptr<SipMessage> mRequest;
    OutOfDialogHandler* mHandler;
    bool mEnded = false;
};

}  // namespace sip
