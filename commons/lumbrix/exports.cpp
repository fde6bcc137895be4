// The functions the mail client finds in the add-in's shared library by name.
#include <dlfcn.h>

#include <exception>
#include <string>

#include "lumbrix/action.h"
#include "lumbrix/classfactory.h"
#include "lumbrix/classids.h"
#include "lumbrix/connect.h"
#include "lumbrix/lumbrixmodule.h"
#include "lumbrix/recognizer.h"
#include "lumbrix/registration.h"
#include "platform/com/comerror.h"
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

// The application client the module made at attach; without one no object can answer.
lumbrix::App& ModuleApp() {
    lumbrix::App* app = lumbrix::LumbrixModule::Instance().GetApp();
    if (!app) throw com::_com_error(com::E_UNEXPECTED);
    return *app;
}

lumbrix::ClassFactory::Maker MakerOf(const com::GUID& clsid) {
    if (clsid == com::GuidFromString(lumbrix::kRecognizerClsid))
        return [] { return com::ComPtr<com::IUnknown>(new lumbrix::Recognizer); };
    if (clsid == com::GuidFromString(lumbrix::kConnectClsid))
        return [] {
            return com::ComPtr<com::IUnknown>(
                static_cast<com::IDTExtensibility2*>(new lumbrix::Connect(ModuleApp())));
        };
    if (clsid == com::GuidFromString(lumbrix::kActionClsid))
        return [] { return com::ComPtr<com::IUnknown>(new lumbrix::Action(ModuleApp())); };
    return {};
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) com::HRESULT DllCanUnloadNow() {
    return lumbrix::LumbrixModule::Instance().GetLockCount() == 0 ? com::S_OK : com::S_FALSE;
}

__attribute__((visibility("default"))) com::HRESULT DllGetClassObject(const com::GUID* clsid,
                                                                      const com::GUID* iid,
                                                                      void** object) {
    if (!clsid || !iid || !object) return com::E_POINTER;
    *object = nullptr;
    auto maker = MakerOf(*clsid);
    if (!maker) return com::CLASS_E_CLASSNOTAVAILABLE;
    try {
        const com::ComPtr<com::IUnknown> factory(new lumbrix::ClassFactory(std::move(maker)));
        return factory->QueryInterface(*iid, object);
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    }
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
