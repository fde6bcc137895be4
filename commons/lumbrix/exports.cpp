// The functions the mail client finds in the add-in's shared library by name.
#include <dlfcn.h>

#include <exception>
#include <string>

#include "lumbrix/lumbrixmodule.h"
#include "lumbrix/registration.h"
#include "platform/com/registrystore.h"

namespace {

std::string ModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

template <typename Change>
com::HRESULT ChangeRegistry(Change&& change) {
    try {
        com::RegistryStore registry(com::RegistryStore::DefaultPath());
        const com::HRESULT hr = change(registry);
        if (com::Succeeded(hr)) registry.Save();
        return hr;
    } catch (const std::exception&) {
        return com::E_FAIL;
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) com::HRESULT DllCanUnloadNow() {
    return lumbrix::LumbrixModule::Instance().GetLockCount() == 0 ? com::S_OK : com::S_FALSE;
}

// The object map holds no class, so every class identifier is unknown here.
__attribute__((visibility("default"))) com::HRESULT DllGetClassObject(const com::GUID* clsid,
                                                                      const com::GUID* iid,
                                                                      void** object) {
    if (!clsid || !iid || !object) return com::E_POINTER;
    *object = nullptr;
    return com::CLASS_E_CLASSNOTAVAILABLE;
}

__attribute__((visibility("default"))) com::HRESULT DllRegisterServer() {
    const std::string path = ModulePath();
    if (path.empty()) return com::E_FAIL;
    return ChangeRegistry(
        [&](com::RegistryStore& registry) { return lumbrix::RegisterModule(registry, path); });
}

__attribute__((visibility("default"))) com::HRESULT DllUnregisterServer() {
    return ChangeRegistry(
        [](com::RegistryStore& registry) { return lumbrix::UnregisterModule(registry); });
}

__attribute__((visibility("default"))) void LumbrixAttach() {
    lumbrix::LumbrixModule::Instance().Attach();
}

__attribute__((visibility("default"))) void LumbrixDetach() {
    lumbrix::LumbrixModule::Instance().Detach();
}

}  // extern "C"
