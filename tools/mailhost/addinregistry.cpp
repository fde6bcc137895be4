#include "addinregistry.h"

namespace mailhost {

namespace {

const std::string kAddins = "HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\Outlook\\Addins";

std::string StringValue(const com::RegistryStore& registry, const std::string& key,
                        const std::string& name) {
    const auto value = registry.GetValue(key, name);
    const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
    return text ? *text : std::string();
}

}  // namespace

std::vector<std::string> StartupAddinLibraries(const com::RegistryStore& registry) {
    std::vector<std::string> libraries;
    for (const std::string& progId : registry.SubKeys(kAddins)) {
        const auto behaviour = registry.GetValue(kAddins + "\\" + progId, "LoadBehavior");
        if (!behaviour || *behaviour != com::RegistryStore::Value(std::uint32_t{3})) continue;
        if (progId.find('\\') != std::string::npos) continue;
        const std::string clsid =
            StringValue(registry, "HKEY_CLASSES_ROOT\\" + progId + "\\CLSID", "");
        if (clsid.empty() || clsid.find('\\') != std::string::npos) continue;
        const std::string library =
            StringValue(registry, "HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "\\InprocServer32", "");
        if (!library.empty()) libraries.push_back(library);
    }
    return libraries;
}

}  // namespace mailhost
