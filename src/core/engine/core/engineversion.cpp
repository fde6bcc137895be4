#include "engine/core/engineversion.h"

#include "dialcraftversion.h"

namespace mdl {

// The build's version is four numbers, never a snapshot name, so it stands alone.
std::wstring EngineVersion::GetVersionString() const { return GetVersionNumber(); }

std::wstring EngineVersion::GetVersionNumber() const { return DIALCRAFT_VERSION_TEXT; }

std::wstring EngineVersion::GetRevision() const { return DIALCRAFT_REVISION_TEXT; }

std::wstring EngineVersion::GetMajorVersion() const { return DIALCRAFT_VERSION_MAJOR_TEXT; }

std::wstring EngineVersion::GetMinorVersion() const { return DIALCRAFT_VERSION_MINOR_TEXT; }

std::wstring EngineVersion::GetPatchVersion() const { return DIALCRAFT_VERSION_PATCH_TEXT; }

std::map<std::wstring, std::wstring> EngineVersion::GetComponentVersions() const { return {}; }

}  // namespace mdl
