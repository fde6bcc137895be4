#pragma once

#include <memory>
#include <string>

#include "engine/core/signoutreason.h"

namespace sip {
class UserProfile;
}

namespace mdl {

class IContactServices;
class IEngine;
class ILocalCallManager;
class ISecurityManager;
class ISipImManager;
class IRemoteSettingsManager;
class ISettingsManager;
class RingingGate;

// A signed-in (or signing-in) user account as the engine's services see it. Created and used on
// the GUI thread; the pointers it hands out stay valid for the account's whole life.
class IUserAccount {
public:
    virtual ~IUserAccount() = default;

    // The engine the account belongs to; never null.
    virtual IEngine* GetEngine() = 0;
    // The user settings store the account was given; never null.
    virtual ISettingsManager* GetSettingsManager() = 0;
    // The account's remote settings manager, which the account owns; never null.
    virtual IRemoteSettingsManager* GetRemoteSettingsManager() = 0;
    // Signs the account out for `reason` before returning. Never called from inside the signals
    // of the account's own services.
    virtual void SignOut(const SignOutReason& reason) = 0;
    // The id this account's registrations carry as the Contact parameter "tinstance", new in
    // every run; the engine files the account under it.
    virtual std::wstring GetInstanceId() const = 0;
    // The account's SIP identity; null for an account without SIP.
    virtual std::shared_ptr<sip::UserProfile> GetUserProfile() = 0;
    // The instant-message service that takes the account's pages; null while none is attached.
    virtual std::shared_ptr<ISipImManager> GetImManager() = 0;
    // Which media encryption the account's new calls ask for; owned by the account.
    virtual ISecurityManager& GetSecurityManager() = 0;
    // What lets the account's new INVITEs ring on the SIP stack thread; null: none ring there.
    virtual std::shared_ptr<RingingGate> GetRingingGate() { return nullptr; }
    // What the account's contacts learn their cards and pictures through; null: they learn
    // nothing beyond their identity.
    virtual IContactServices* GetContactServices() { return nullptr; }
    // The calls whose media runs on this computer; null while none is attached.
    virtual ILocalCallManager* GetLocalCallManager() const { return nullptr; }
};

}  // namespace mdl
