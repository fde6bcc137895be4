#pragma once

#include <filesystem>
#include <string>

#include "engine/core/isettingsmanager.h"

namespace mdl {

// The user settings store as the application shell sees it: the engine's interface plus the
// shell's own typed keys. Window geometry is kept under "/view/<view>/x|y|w|h|sash" and applied
// to windows by the user interface. Used on the GUI thread only.
class IAppSettingsManager : public ISettingsManager {
public:
    // Writes one text, to the file (`persist`) or for the current run only; notifies nobody.
    // A secure key's value is protected first: when that fails, the stored value stays as it
    // was and the answer is false.
    virtual bool SetString(const std::wstring& key, const std::wstring& value, bool persist) = 0;
    // SetString to the file.
    virtual bool SetValue(const std::wstring& key, const std::wstring& value) = 0;
    // The settings folder: the roaming one holds "config.dat"; the local one logs and caches.
    virtual std::filesystem::path GetSettingsFolder(bool roaming) const = 0;

    // "/general/config-version" as the file had it when loaded (0 for none).
    virtual int GetLoadedConfigVersion() const = 0;
    virtual int GetCurrentConfigVersion() const = 0;

    virtual void SetSashPosition(const std::wstring& viewName, int position) = 0;
    virtual int GetSashPosition(const std::wstring& viewName, int defaultValue) const = 0;
    virtual void SetAnswerPlaceType(const std::wstring& type) = 0;
    virtual std::wstring GetAnswerPlaceType() const = 0;
    virtual bool GetLogApi2(bool defaultValue) const = 0;
    virtual void SetLogApi2(bool on) = 0;
    virtual bool GetPersonalContactApi(bool defaultValue) const = 0;
    virtual void SetPersonalContactApi(bool on) = 0;
    virtual bool GetBuddyListApi(bool defaultValue) const = 0;
    virtual void SetBuddyListApi(bool on) = 0;
    virtual bool GetPresenceApi(bool defaultValue) const = 0;
    virtual void SetPresenceApi(bool on) = 0;
    virtual bool GetAvailabilityOverride(bool defaultValue) const = 0;
    virtual void SetAvailabilityOverride(bool on) = 0;
    virtual bool IsCallControlEnabled() const = 0;
    virtual bool IsKolvexPreviewEnabled() const = 0;
    virtual bool GetAnswerWithEnter() const = 0;
    virtual bool GetDebugLogsEnabled() const = 0;
    virtual void SetDebugLogsEnabled(bool on) = 0;
    virtual bool HasDebugLogsSetting() const = 0;
};

}  // namespace mdl
