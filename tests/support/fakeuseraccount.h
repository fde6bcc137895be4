#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/account/securitymanager.h"
#include "engine/core/iengine.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/http/ihttpaccount.h"
#include "engine/http/serverorigins.h"
#include "support/fixedremotesettingsmanager.h"

namespace testsupport {

// A user account for tests of the engine's services: it is its own engine, and hands out the
// HTTP manager, settings store and remote settings manager the test gives it (by default one
// that serves a fixed configuration) and the account's real security manager. Sign-outs are
// recorded. The settings store must outlive it. Lives on the test's thread.
class FakeUserAccount final : public mdl::IUserAccount,
                              public mdl::IHttpAccount,
                              public mdl::IEngine {
public:
    FakeUserAccount(std::shared_ptr<mdl::HttpManager> httpManager, mdl::ISettingsManager& settings)
        : httpManager_(std::move(httpManager)), settings_(settings), origins_(settings) {}

    mdl::IEngine* GetEngine() override { return this; }
    mdl::ISettingsManager* GetSettingsManager() override { return &settings_; }
    mdl::IRemoteSettingsManager* GetRemoteSettingsManager() override {
        return remoteManager_ ? remoteManager_ : &fixedManager_;
    }
    void SignOut(const mdl::SignOutReason& reason) override { signOuts_.push_back(reason); }
    std::wstring GetInstanceId() const override { return instanceId_; }
    std::shared_ptr<sip::UserProfile> GetUserProfile() override { return profile_; }
    std::shared_ptr<mdl::ISipImManager> GetImManager() override { return imManager_; }
    std::shared_ptr<mdl::RingingGate> GetRingingGate() override { return ringingGate_; }
    // None unless the test gives them.
    mdl::IContactServices* GetContactServices() override { return contactServices_; }
    mdl::ILocalCallManager* GetLocalCallManager() const override { return localCalls_; }
    // The account's own, reading the configuration this account hands out.
    mdl::ISecurityManager& GetSecurityManager() override { return securityManager_; }
    std::shared_ptr<mdl::HttpManager> GetHttpManager() override { return httpManager_; }
    // None unless the test gives one: this engine runs no SIP of its own.
    mdl::IUAServices* GetUserAgent() override { return userAgent_; }
    const std::string& GetUserAgentString() const override { return userAgentString_; }
    void RecheckNetwork(const std::wstring&) override {}
    void RefreshTrust() override {}
    // Empty while the remote settings manager holds no configuration.
    std::wstring GetProvisionedUserAddress() override {
        const auto remote = GetRemoteSettingsManager()->GetRemoteSettings();
        return remote ? remote->GetUserAddress() : std::wstring();
    }
    mdl::ServerOrigins& GetServerOrigins() override { return origins_; }
    // This account is not signed in to SIP: no request belongs to it.
    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage&) override {
        return nullptr;
    }

    // The configuration the default remote settings manager holds current; null for none.
    void SetRemoteSettings(std::shared_ptr<mdl::IRemoteSettings> settings) {
        fixedManager_.SetRemoteSettings(std::move(settings));
    }
    // A remote settings manager in place of the default one; not owned.
    void SetRemoteSettingsManager(mdl::IRemoteSettingsManager* manager) {
        remoteManager_ = manager;
    }
    // The instant-message service the account reports; none by default.
    void SetImManager(std::shared_ptr<mdl::ISipImManager> manager) {
        imManager_ = std::move(manager);
    }
    const std::vector<mdl::SignOutReason>& SignOuts() const { return signOuts_; }
    // The SIP user agent the engine reports; not owned.
    void SetUserAgent(mdl::IUAServices* agent) { userAgent_ = agent; }
    // The SIP identity the account reports; none by default.
    void SetIdentity(std::wstring instanceId, std::shared_ptr<sip::UserProfile> profile) {
        instanceId_ = std::move(instanceId);
        profile_ = std::move(profile);
    }
    // The ringing gate the account reports (new INVITEs may ring on the SIP stack thread); none
    // by default.
    void SetRingingGate(std::shared_ptr<mdl::RingingGate> gate) { ringingGate_ = std::move(gate); }
    // The contact services the account's contacts learn their cards through; not owned.
    void SetContactServices(mdl::IContactServices* services) { contactServices_ = services; }
    // The local calls the account reports; none by default. Not owned.
    void SetLocalCallManager(mdl::ILocalCallManager* calls) { localCalls_ = calls; }

private:
    std::shared_ptr<mdl::HttpManager> httpManager_;
    mdl::ISettingsManager& settings_;
    mdl::ServerOrigins origins_;
    FixedRemoteSettingsManager fixedManager_;
    mdl::IRemoteSettingsManager* remoteManager_ = nullptr;
    std::vector<mdl::SignOutReason> signOuts_;
    std::string userAgentString_ = "dialcraft-test/1.0";
    std::wstring instanceId_;
    std::shared_ptr<sip::UserProfile> profile_;
    std::shared_ptr<mdl::ISipImManager> imManager_;
    std::shared_ptr<mdl::RingingGate> ringingGate_;
    mdl::IUAServices* userAgent_ = nullptr;
    mdl::IContactServices* contactServices_ = nullptr;
    mdl::ILocalCallManager* localCalls_ = nullptr;
    mdl::SecurityManager securityManager_{*this, 0};
};

}  // namespace testsupport
