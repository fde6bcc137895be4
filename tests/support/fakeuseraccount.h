#pragma once

#include <memory>

#include "engine/iengine.h"
#include "engine/iremotesettingsmanager.h"
#include "engine/iuseraccount.h"

namespace testsupport {

// A user account for tests of the engine's services: it is its own engine and remote settings
// manager, and hands out the HTTP manager, settings store and current configuration the test
// gives it. The settings store must outlive it. Lives on the test's thread.
class FakeUserAccount final : public mdl::IUserAccount, public mdl::IEngine, public mdl::IRemoteSettingsManager {
public:
    FakeUserAccount(std::shared_ptr<mdl::HttpManager> httpManager, mdl::ISettingsManager& settings)
        : httpManager_(std::move(httpManager)), settings_(settings) {}

    mdl::IEngine* GetEngine() override { return this; }
    mdl::ISettingsManager* GetSettingsManager() override { return &settings_; }
    mdl::IRemoteSettingsManager* GetRemoteSettingsManager() override { return this; }
    std::shared_ptr<mdl::HttpManager> GetHttpManager() override { return httpManager_; }
    std::shared_ptr<mdl::IRemoteSettings> GetRemoteSettings() const override { return remoteSettings_; }

    // The configuration the account's remote settings manager holds current; null for none.
    void SetRemoteSettings(std::shared_ptr<mdl::IRemoteSettings> settings) { remoteSettings_ = std::move(settings); }

private:
    std::shared_ptr<mdl::HttpManager> httpManager_;
    mdl::ISettingsManager& settings_;
    std::shared_ptr<mdl::IRemoteSettings> remoteSettings_;
};

}  // namespace testsupport
