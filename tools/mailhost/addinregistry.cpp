#include "addinregistry.h"

namespace mailhost {

namespace {

const std::string kOffice = "HKEY_CURRENT_USER\\Software\\Microsoft\\Office";
const std::string kAddins = kOffice + "\\Outlook\\Addins";

std::string StringValue(const com::RegistryStore& registry, const std::string& key,
                        const std::string& name) {
    const auto value = registry.GetValue(key, name);
    const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
    return text ? *text : std::string();
}

}  // namespace

std::vector<StartupAddin> StartupAddins(const com::RegistryStore& registry) {
    std::vector<StartupAddin> addins;
    for (const std::string& progId : registry.SubKeys(kAddins)) {
        const auto behaviour = registry.GetValue(kAddins + "\\" + progId, "LoadBehavior");
        if (!behaviour || *behaviour != com::RegistryStore::Value(std::uint32_t{3})) continue;
        if (progId.find('\\') != std::string::npos) continue;
        const std::string clsid =
            StringValue(registry, "HKEY_CLASSES_ROOT\\" + progId + "\\CLSID", "");
        if (clsid.empty() || clsid.find('\\') != std::string::npos) continue;
        const std::string library = InprocServerOf(registry, clsid);
        if (!library.empty()) addins.push_back({library, clsid});
    }
    return addins;
}

std::vector<std::string> SmartTagClasses(const com::RegistryStore& registry,
                                         const std::string& kind) {
    std::vector<std::string> classes;
    for (const std::string& clsid : registry.SubKeys(kOffice + "\\Common\\Smart Tag\\" + kind))
        if (clsid.find('\\') == std::string::npos) classes.push_back(clsid);
    return classes;
}

std::string InprocServerOf(const com::RegistryStore& registry, const std::string& clsid) {
    if (clsid.empty() || clsid.find('\\') != std::string::npos) return {};
    return StringValue(registry, "HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "\\InprocServer32", "");
}

}  // namespace mailhost
