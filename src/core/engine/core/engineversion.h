#pragma once

#include "engine/core/iversion.h"

namespace mdl {

// The engine's version: the build's version number and the revision it was configured from.
// A value without state; any thread.
class EngineVersion final : public IVersion {
public:
    std::wstring GetVersionString() const override;
    std::wstring GetVersionNumber() const override;
    std::wstring GetRevision() const override;
    std::wstring GetMajorVersion() const override;
    std::wstring GetMinorVersion() const override;
    std::wstring GetPatchVersion() const override;
    std::map<std::wstring, std::wstring> GetComponentVersions() const override;
};

}  // namespace mdl
