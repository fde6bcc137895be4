#pragma once

#include <map>
#include <string>

namespace mdl {

// A version of the program as it reports it (to local RPC clients, in diagnostics).
class IVersion {
public:
    virtual ~IVersion() = default;

    // The version as shown to users and clients.
    virtual std::wstring GetVersionString() const = 0;
    virtual std::wstring GetVersionNumber() const = 0;
    // The source revision the build was made from; empty when unknown.
    virtual std::wstring GetRevision() const = 0;
    virtual std::wstring GetMajorVersion() const = 0;
    virtual std::wstring GetMinorVersion() const = 0;
    virtual std::wstring GetPatchVersion() const = 0;
    // Versions of parts built separately, by name; none so far.
    virtual std::map<std::wstring, std::wstring> GetComponentVersions() const = 0;
};

}  // namespace mdl
