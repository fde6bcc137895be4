#pragma once

#include <string>

namespace mdl {

// What the TLS clients (HTTP, SIP) read of the engine's certificate store: whether servers are
// validated, and the hashed CA folder they are validated against.
class ICertStore {
public:
    virtual ~ICertStore() = default;
    virtual bool IsValidationEnabled() const = 0;
    virtual std::wstring GetPath() const = 0;
};

}  // namespace mdl
