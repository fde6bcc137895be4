#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/core/isettingsmanager.h"

namespace testsupport {

// The user settings store in memory, for tests of code that reads and writes settings through
// mdl::ISettingsManager. It keeps the interface's promises (keys with or without a leading "/",
// SettingNotFound, the device activation record and the server keys it stands in for, listeners
// on key prefixes called once per batch that changed something) and nothing more: secret keys
// read back as stored, as they do through the real store. Lives on the test's thread.
class MemorySettingsManager final : public mdl::ISettingsManager {
public:
    std::wstring GetString(const std::wstring& key) const override;
    std::wstring GetString(const std::wstring& key,
                           const std::wstring& defaultValue) const override;
    int GetInt(const std::wstring& key) const override;
    int GetInt(const std::wstring& key, int defaultValue) const override;
    bool GetBool(const std::wstring& key) const override;
    bool GetBool(const std::wstring& key, bool defaultValue) const override;
    void ApplyChangeSet(const mdl::SettingsChangeSet& changes) override;
    bool HasDeviceActivationTicket() const override;
    std::wstring GetDeviceActivationInfo() const override;
    Connection ConnectSettingChanged(const std::wstring& key, std::function<void()> slot) override;
    std::wstring GetApplicationVersion() const override { return applicationVersion_; }

    // Test side: puts a value in place as a stored file would hold it; nobody is told.
    void Seed(const std::wstring& key, const std::wstring& value);
    // Test side: whether the key holds a value at all.
    bool Has(const std::wstring& key) const;
    // Test side: how many non-empty batches were applied.
    int AppliedBatches() const { return appliedBatches_; }

private:
    const std::wstring* Find(const std::wstring& key) const;
    // What the key reads as, none when absent: a default is given without an exception.
    std::optional<std::wstring> FindString(const std::wstring& key) const;
    // Stores the value; true when it differs from what was stored.
    bool Store(const std::wstring& key, const std::wstring& value);

    std::map<std::wstring, std::wstring> values_;  // by key with its leading "/"
    std::map<std::wstring, std::shared_ptr<boost::signals2::signal<void()>>> listeners_;
    int appliedBatches_ = 0;
    std::wstring applicationVersion_ = L"1.2.3.4";
};

}  // namespace testsupport
