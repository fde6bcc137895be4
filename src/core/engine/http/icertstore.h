#pragma once

#include <string>
#include <vector>

namespace mdl {

// What the TLS clients (HTTP, SIP) read of the engine's certificate store: whether servers are
// validated, and the hashed CA folders (c_rehash layout) they are validated against.
class ICertStore {
public:
    virtual ~ICertStore() = default;
    virtual bool IsValidationEnabled() const = 0;
    // The store's own folder, holding the anchors the system does not know.
    virtual std::wstring GetPath() const = 0;
    // Every folder a chain may lead to: the system's, then the store's own.
    virtual std::vector<std::wstring> GetCaFolders() const = 0;
    // Builds the store's own folder anew from the extra CA file when that has changed, for
    // connections made from now on: a server that comes back with a new authority (a lab remade
    // at its start) is trusted without a restart.
    virtual void Refresh() = 0;
};

}  // namespace mdl
