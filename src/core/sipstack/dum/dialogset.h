#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sipstack/dum/dialogsetid.h"
#include "sipstack/transport/flowkey.h"

namespace sip {

class AppDialogSet;
class BaseUsage;
class ClientOutOfDialogReq;
class ClientRegistration;
class ClientRegistrationHandler;
class Dialog;
class DialogUsageManager;
class OutOfDialogHandler;
class ServerOutOfDialogReq;
class SipMessage;
class UserProfile;

// Everything that one request started: the dialogs of its forks, the usages outside a dialog,
// the application's AppDialogSet and the profile it acts with. Answers digest challenges for
// its requests through the usage manager's ClientAuthManager. Owned by the usage manager, which
// deletes it once its last usage has ended; used on the usage manager's thread.
class DialogSet {
public:
    DialogSet(DialogUsageManager& dum, DialogSetId id, std::unique_ptr<AppDialogSet> appDialogSet,
              std::shared_ptr<UserProfile> profile);
    DialogSet(const DialogSet&) = delete;
    DialogSet& operator=(const DialogSet&) = delete;
    ~DialogSet();

    const DialogSetId& getId() const { return mId; }
    AppDialogSet& getAppDialogSet() { return *mAppDialogSet; }
    std::shared_ptr<UserProfile> getUserProfile() const { return mUserProfile; }
    // True once nothing is under way any more (no usage, no dialog).
    bool isEmpty() const;

    // Ends every usage; the set then goes.
    void end();

    // The request made for this set is sent (makeOutOfDialogRequest, then send).
    void sendOutOfDialogRequest(std::shared_ptr<SipMessage> request, OutOfDialogHandler* handler);
    // The REGISTER made for this set is sent (makeRegistration, then send).
    void sendRegistration(std::shared_ptr<SipMessage> request, ClientRegistrationHandler* handler);
    void dispatchResponse(const SipMessage& response, FlowKey receivedOn);
    // A connection closed; the registration over it is told.
    void flowTerminated(FlowKey flow);
    // A request outside any dialog that starts this set.
    void dispatchOutOfDialogRequest(const SipMessage& request, OutOfDialogHandler& handler);
    // Sends a response to a request of this set, with the set's tag as To tag.
    void sendResponse(SipMessage& response);

    Dialog* findDialog(const std::string& remoteTag);
    Dialog& addDialog(std::unique_ptr<Dialog> dialog);

    // A usage reports that it has ended; it is deleted after the current callback.
    void usageEnded(BaseUsage& usage);

private:
    bool answerChallenge(SipMessage& request, const SipMessage& response, FlowKey receivedOn);

    DialogUsageManager& mDum;
    DialogSetId mId;
    std::unique_ptr<AppDialogSet> mAppDialogSet;
    std::shared_ptr<UserProfile> mUserProfile;
    std::unique_ptr<ClientOutOfDialogReq> mClientOutOfDialogReq;
    std::unique_ptr<ClientRegistration> mClientRegistration;
    std::unique_ptr<ServerOutOfDialogReq> mServerOutOfDialogReq;
    std::map<std::string, std::unique_ptr<Dialog>> mDialogs;
    bool mEnding = false;
};

}  // namespace sip
