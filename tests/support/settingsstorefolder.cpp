#include "settingsstorefolder.h"

#include "platform/keyfilesecurity.h"

namespace testsupport {

mdl::SettingsManager::Options SettingsStoreOptions(const std::filesystem::path& folder) {
    mdl::SettingsManager::Options options;
    options.roamingFolder = folder / "config";
    options.localFolder = folder / "data";
    options.security = mdl::CreateKeyFileSecurity(folder / "key");
    return options;
}

std::unique_ptr<mdl::SettingsManager> OpenSettingsStore(const std::filesystem::path& folder) {
    auto store = std::make_unique<mdl::SettingsManager>(SettingsStoreOptions(folder));
    store->Load();
    return store;
}

}  // namespace testsupport
