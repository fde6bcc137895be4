#pragma once

#include <string>

// The settings of the installation rather than of a user ("appsettings.dat"): names, the default
// configuration server and skin, and a few switches. Keys have no leading "/"
// ("general/applicationname"). Used on the GUI thread only.
class IAppSettings {
public:
    virtual ~IAppSettings() = default;

    virtual std::wstring GetConfigurationAddress() const = 0;
    virtual std::wstring GetDefaultSkin() const = 0;
    // The override for this run when one is set, else "general/applicationname".
    virtual std::wstring GetApplicationName() const = 0;
    virtual std::wstring GetVendorName() const = 0;
    virtual bool GetStrongEncryption() const = 0;
    // Any key, or `defaultValue` when it is absent.
    virtual std::wstring GetValue(const std::wstring& key,
                                  const std::wstring& defaultValue) const = 0;

    // These write the user's override file at once; false (logged) when it could not be written,
    // the new value then lasting for this run only.
    virtual bool SetConfigurationAddress(const std::wstring& address) = 0;
    virtual bool SetDefaultSkin(const std::wstring& skin) = 0;
    virtual bool SetApplicationName(const std::wstring& name) = 0;
    virtual bool SetVendorName(const std::wstring& name) = 0;
    // For this run only.
    virtual void SetApplicationNameOverride(const std::wstring& name) = 0;
};
