#pragma once

#include <filesystem>
#include <memory>

#include "engine/settings/settingsmanager.h"

namespace testsupport {

// The user settings store's options for a test's own folder: config.dat under "config", the
// caches under "data", and secure values protected by a key file beside them (never the
// desktop keyring, which a test session may not have).
mdl::SettingsManager::Options SettingsStoreOptions(const std::filesystem::path& folder);

// A store over those options, loaded.
std::unique_ptr<mdl::SettingsManager> OpenSettingsStore(const std::filesystem::path& folder);

}  // namespace testsupport
