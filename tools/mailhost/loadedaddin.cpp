#include "loadedaddin.h"

#include <dlfcn.h>

#include <stdexcept>

#include "platform/com/hresult.h"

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

int CallRegistrationEntry(const std::string& library, const char* entry) {
    void* handle = Open(library);
    const com::HRESULT hr = Entry<com::HRESULT()>(handle, library, entry)();
    dlclose(handle);
    return hr;
}

}  // namespace mailhost
