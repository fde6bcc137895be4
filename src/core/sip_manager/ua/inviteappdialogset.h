#pragma once

#include <memory>

#include "sipstack/dum/appdialogset.h"

namespace mdl {

class ISipEngine;
class Session;

// The dialog set of one call: the link from the stack's INVITE dialogs to the call's session,
// held weakly so the dialog set never keeps a call alive. Made by the session factory for an
// outgoing call and by the dialog-set factory for an incoming INVITE (whose session the
// invite-session handler sets once it made it). Owned by the dialog usage manager; used on the
// GUI thread.
class InviteAppDialogSet : public sip::AppDialogSet {
public:
    InviteAppDialogSet(ISipEngine& engine, sip::DialogUsageManager& dum);
    InviteAppDialogSet(ISipEngine& engine, sip::DialogUsageManager& dum,
                       std::weak_ptr<Session> session);
    ~InviteAppDialogSet() override;

    // The call's session; null when there is none or it is gone.
    Session* GetSession() const;
    // The session of the call whose dialog set `dialogSet` is; null when the set is gone, is
    // not a call's, or its session is gone.
    static Session* SessionOf(sip::AppDialogSetHandle dialogSet);
    void SetSession(std::weak_ptr<Session> session);
    ISipEngine& GetEngine() const { return engine_; }

    std::unique_ptr<sip::AppDialog> createAppDialog(const sip::SipMessage& message) override;
    // The profile of the account named by the request URI's "tinstance"; the master profile
    // when none is.
    std::shared_ptr<sip::UserProfile> selectUASUserProfile(const sip::SipMessage& request) override;

private:
    ISipEngine& engine_;
    std::weak_ptr<Session> session_;
};

}  // namespace mdl
