#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>
#include <string>
#include <utility>

#include "engine/core/iremotesettingsmanager.h"

namespace testsupport {

// A remote settings manager that holds whatever configuration a test gives it and downloads
// nothing: requests are only counted. For tests of services that read the current
// configuration. Lives on the test's thread.
class FixedRemoteSettingsManager final : public mdl::IRemoteSettingsManager {
public:
    void SetRemoteSettings(std::shared_ptr<mdl::IRemoteSettings> settings) {
        settings_ = std::move(settings);
    }
    // Replaces the configuration as a completed download would, telling the observers.
    void Update(std::shared_ptr<mdl::IRemoteSettings> settings) {
        const auto old = std::exchange(settings_, std::move(settings));
        updated_(*settings_, *old, nullptr);
    }
    int Requests() const { return requests_; }

    void Stop() override { started_ = false; }
    void ForceStop() override { started_ = false; }
    Connection ConnectOnStopped(std::function<void()> slot) override {
        return std::make_shared<boost::signals2::scoped_connection>(
            stopped_.connect(std::move(slot)));
    }
    void Start() override { started_ = true; }
    bool IsStarted() const override { return started_; }
    void RequestConfiguration(const std::wstring&, const std::wstring&,
                              const std::wstring&) override {
        ++requests_;
    }
    std::shared_ptr<mdl::IRemoteSettings> GetRemoteSettings() const override { return settings_; }
    void GetConfigurationText(std::string& text) const override { text.clear(); }
    bool HasFailure() const override { return false; }
    const mdl::RemoteSettingsFailure* GetFailure() const override { return nullptr; }
    Connection ConnectUpdated(UpdatedSlot slot) override {
        return std::make_shared<boost::signals2::scoped_connection>(
            updated_.connect(std::move(slot)));
    }

private:
    std::shared_ptr<mdl::IRemoteSettings> settings_;
    bool started_ = false;
    int requests_ = 0;
    boost::signals2::signal<void()> stopped_;
    boost::signals2::signal<void(const mdl::IRemoteSettings&, const mdl::IRemoteSettings&,
                                 mdl::RemoteSettingsAction*)>
        updated_;
};

}  // namespace testsupport
