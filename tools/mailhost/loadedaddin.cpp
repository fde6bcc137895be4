#include "loadedaddin.h"

#include <dlfcn.h>

#include <stdexcept>

#include "platform/com/comerror.h"
#include "platform/com/hresult.h"
#include "platform/com/iclassfactory.h"

namespace mailhost {

namespace {

void* Open(const std::string& library) {
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(library + ": " + dlerror());
    return handle;
}

template <typename Function>
Function* Entry(void* handle, const std::string& library, const char* name) {
    auto* entry = reinterpret_cast<Function*>(dlsym(handle, name));
    if (!entry) {
        dlclose(handle);
        throw std::runtime_error(library + ": no entry " + name);
    }
    return entry;
}

}  // namespace

LoadedAddin::LoadedAddin(const std::string& library) : library_(library), handle_(Open(library)) {
    Entry<void()>(handle_, library_, "LumbrixAttach")();
}

LoadedAddin::~LoadedAddin() {
    if (auto* detach = reinterpret_cast<void (*)()>(dlsym(handle_, "LumbrixDetach"))) detach();
    dlclose(handle_);
}

void* LoadedAddin::CreateObject(const com::GUID& clsid, const com::GUID& iid) {
    using GetClassObject = com::HRESULT(const com::GUID*, const com::GUID*, void**);
    auto* getClassObject = reinterpret_cast<GetClassObject*>(dlsym(handle_, "DllGetClassObject"));
    if (!getClassObject) throw com::_com_error(com::CLASS_E_CLASSNOTAVAILABLE);
    void* raw = nullptr;
    com::ThrowIfFailed(getClassObject(&clsid, &com::IClassFactory::kIid, &raw));
    const auto factory =
        com::ComPtr<com::IClassFactory>::Attach(static_cast<com::IClassFactory*>(raw));
    void* object = nullptr;
    com::ThrowIfFailed(factory->CreateInstance(nullptr, iid, &object));
    return object;
}

int CallRegistrationEntry(const std::string& library, const char* entry) {
    void* handle = Open(library);
    const com::HRESULT hr = Entry<com::HRESULT()>(handle, library, entry)();
    dlclose(handle);
    return hr;
}

}  // namespace mailhost
