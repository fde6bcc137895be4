#pragma once

#include <string>

#include "platform/com/comptr.h"
#include "platform/com/guid.h"

namespace mailhost {

// One add-in library loaded into the mail client: opened and attached on construction,
// detached and closed on destruction. Lives on the host's loop thread.
class LoadedAddin {
public:
    // Throws std::runtime_error naming the library when it cannot be loaded or lacks an entry.
    explicit LoadedAddin(const std::string& library);
    ~LoadedAddin();
    LoadedAddin(const LoadedAddin&) = delete;
    LoadedAddin& operator=(const LoadedAddin&) = delete;

    const std::string& Library() const { return library_; }

    // A new object of one of the library's classes, asked for `Interface` through the class's
    // factory. Throws com::_com_error with the failing call's result. The object must be
    // released before the library.
    template <typename Interface>
    com::ComPtr<Interface> CreateObject(const com::GUID& clsid) {
        return com::ComPtr<Interface>::Attach(
            static_cast<Interface*>(CreateObject(clsid, com::IidOf<Interface>())));
    }

private:
    void* CreateObject(const com::GUID& clsid, const com::GUID& iid);

    std::string library_;
    void* handle_;
};

// Calls the library's registration entry (`DllRegisterServer` or `DllUnregisterServer`) and
// returns its result; throws std::runtime_error when the library or the entry is missing.
int CallRegistrationEntry(const std::string& library, const char* entry);

}  // namespace mailhost
