#pragma once

#include <string>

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

private:
    std::string library_;
    void* handle_;
};

// Calls the library's registration entry (`DllRegisterServer` or `DllUnregisterServer`) and
// returns its result; throws std::runtime_error when the library or the entry is missing.
int CallRegistrationEntry(const std::string& library, const char* entry);

}  // namespace mailhost
