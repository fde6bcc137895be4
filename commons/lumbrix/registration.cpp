#include "lumbrix/registration.h"

#include <stdexcept>
#include <vector>

#include "lumbrix/classids.h"

namespace lumbrix {

namespace {

using Value = com::RegistryStore::Value;

struct ScriptKey {
    std::string path;
    std::vector<std::pair<std::string, Value>> values;
    bool forceRemove = false;
};
using Script = std::vector<ScriptKey>;

constexpr char kLibId[] = "{0855988E-4175-4BC6-B609-7290127264DB}";
const std::string kOffice = "HKEY_CURRENT_USER\\Software\\Microsoft\\Office";
const std::string kClasses = "HKEY_CLASSES_ROOT";
// Keys that other software shares: never removed, also when they end up empty.
const std::string kSharedKeys[] = {"HKEY_CLASSES_ROOT\\CLSID"};

struct ModuleClass {
    const char* clsid;
    const char* progId;
    const char* description;
};

// The object map's order.
constexpr ModuleClass kModuleClasses[] = {
    {kActionClsid, "Lumbrix.Action.1", "Dialcraft+ Action Class"},
    {kConnectClsid, "Lumbrix.Connect.1", "Dialcraft+ Connect Class"},
    {kRecognizerClsid, "Lumbrix.Recognizer.1", "Dialcraft+ Recognizer Class"},
};

Script OfficeScript() {
    const std::string addinName = "Dialcraft Outlook Addin";
    return {
        {kOffice + "\\Common\\Smart Tag\\Recognizers\\" + kRecognizerClsid, {}},
        {kOffice + "\\Common\\Smart Tag\\Actions\\" + kActionClsid, {}},
        {kOffice + "\\Outlook\\Addins\\Lumbrix.Connect.1",
         {{"FriendlyName", addinName},
          {"Description", addinName},
          {"LoadBehavior", std::uint32_t{3}},
          {"CommandLineSafe", std::uint32_t{0}}}},
    };
}

Script ClassScript(const ModuleClass& moduleClass, const std::string& modulePath) {
    const std::string progId = kClasses + "\\" + moduleClass.progId;
    const std::string classKey = kClasses + "\\CLSID\\" + moduleClass.clsid;
    return {
        {progId, {{"", std::string(moduleClass.description)}}},
        {progId + "\\CLSID", {{"", std::string(moduleClass.clsid)}}},
        {classKey, {{"", std::string(moduleClass.description)}}, true},
        {classKey + "\\ProgID", {{"", std::string(moduleClass.progId)}}},
        {classKey + "\\InprocServer32",
         {{"", modulePath}, {"ThreadingModel", std::string("Apartment")}}},
        {classKey + "\\TypeLib", {{"", std::string(kLibId)}}},
    };
}

void Apply(com::RegistryStore& registry, const Script& script) {
    for (const ScriptKey& key : script)
        if (key.forceRemove) registry.DeleteKey(key.path);
    for (const ScriptKey& key : script) {
        registry.CreateKey(key.path);
        for (const auto& [name, value] : key.values) registry.SetValue(key.path, name, value);
    }
}

bool Shared(const std::string& path) {
    for (const std::string& shared : kSharedKeys)
        if (path == shared) return true;
    return path.find('\\') == std::string::npos;  // a root
}

// Deepest keys first, so a key's own sub-keys are gone before it is looked at.
void Remove(com::RegistryStore& registry, const Script& script) {
    for (auto key = script.rbegin(); key != script.rend(); ++key) {
        if (key->forceRemove || registry.SubKeys(key->path).empty()) registry.DeleteKey(key->path);
        for (std::string parent = key->path.substr(0, key->path.rfind('\\'));
             !Shared(parent) && registry.KeyExists(parent) && registry.SubKeys(parent).empty();
             parent = parent.substr(0, parent.rfind('\\')))
            registry.DeleteKey(parent);
    }
}

template <typename Step>
com::HRESULT Guarded(Step&& step) {
    try {
        step();
        return com::S_OK;
    } catch (const std::exception&) {
        return com::E_FAIL;
    }
}

}  // namespace

com::HRESULT RegisterModule(com::RegistryStore& registry, const std::string& modulePath) {
    return Guarded([&] {
        Apply(registry, OfficeScript());
        for (const ModuleClass& moduleClass : kModuleClasses)
            Apply(registry, ClassScript(moduleClass, modulePath));
    });
}

com::HRESULT UnregisterModule(com::RegistryStore& registry) {
    return Guarded([&] {
        for (const ModuleClass& moduleClass : kModuleClasses)
            Remove(registry, ClassScript(moduleClass, std::string()));
        Remove(registry, OfficeScript());
    });
}

}  // namespace lumbrix
