#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "engine/settings/iappsettings.h"

class wxFileConfig;

// The installation's settings: "appsettings.dat" of the installation (the share folder, or the
// build tree next to the program) read under a file of the same name in the user's settings
// folder, which overrides it and takes every write. A missing file gives the defaults. A few
// values can be overridden for the current run (from the command line). Created first at
// start-up and owned by the application for the process's life; GUI thread only.
class AppSettings final : public IAppSettings {
public:
    struct Colour {
        std::uint8_t red = 0, green = 0, blue = 0;
        bool operator==(const Colour&) const = default;
    };

    struct Options {
        std::filesystem::path installationFile;  // read only
        std::filesystem::path userFile;          // overrides it; takes the writes
    };
    // The installation's file beside the program ("<folder of the program>/appsettings.dat" in
    // the build tree, else "<prefix>/share/dialcraft/appsettings.dat") and the user's in
    // $XDG_CONFIG_HOME/dialcraft.
    static Options DefaultOptions();

    explicit AppSettings(Options options);
    ~AppSettings() override;
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    std::wstring GetConfigurationAddress() const override;
    std::wstring GetDefaultSkin() const override;
    std::wstring GetApplicationName() const override;
    std::wstring GetVendorName() const override;
    // True unless "configuration/strongencryption" is exactly "false".
    bool GetStrongEncryption() const override;
    std::wstring GetValue(const std::wstring& key, const std::wstring& defaultValue) const override;
    bool SetConfigurationAddress(const std::wstring& address) override;
    bool SetDefaultSkin(const std::wstring& skin) override;
    bool SetApplicationName(const std::wstring& name) override;
    bool SetVendorName(const std::wstring& name) override;
    void SetApplicationNameOverride(const std::wstring& name) override;

    std::wstring GetPremiumAttendantUrl() const { return premiumAttendantUrl_; }
    void SetPremiumAttendantUrl(const std::wstring& url) { premiumAttendantUrl_ = url; }

    std::wstring GetAsciiApplicationName() const;
    std::wstring GetHelpUrl() const;
    std::wstring GetHomeUrl() const;
    std::wstring GetUserProfileUrl() const;
    std::wstring GetSupportMailAddress() const;
    // The override for this run when one is set, else "general/activationHost".
    std::wstring GetActivationHost() const;
    // The override "true" or "false" when one is set, else whether "general/useActivation" is
    // exactly "true".
    bool UseActivation() const;
    // True when only the command line names the activation host.
    bool IsActivationHostFromCommandLine() const;
    bool ShowKolvexPreviewToggle() const;
    bool HideCopyrightInAboutBox() const;
    // True when "general/enable-call-control" is absent or exactly "true".
    bool GetDefaultEnableCallControl() const;
    bool GetDefaultAnswerWithEnter() const;
    // "general/logfolderLinux", else $XDG_STATE_HOME/dialcraft/logs.
    std::filesystem::path GetLogFolder() const;
    // "colours/<key>" as "red,green,blue" (fields split as a CSV line: "," separates, '"'
    // quotes, "\" escapes); numbers outside 0..255 are dropped. Any other text, or a number of
    // fields other than three, gives `fallback`.
    Colour GetColour(const std::wstring& key, Colour fallback) const;

    // For this run only; each tells the change listeners with its key.
    void SetActivationHost(const std::wstring& host);
    void SetUseActivation(const std::wstring& use);
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;
    Connection ConnectChanged(std::function<void(const std::wstring& key)> slot);

private:
    struct Signal;

    bool IsTrue(const wchar_t* key) const;
    bool Read(const std::wstring& key, std::wstring& value) const;
    bool Write(const wchar_t* key, const std::wstring& value);

    Options options_;
    std::wstring applicationNameOverride_;
    std::wstring activationHostOverride_;
    std::wstring useActivationOverride_;
    std::unique_ptr<wxFileConfig> installation_;  // read only
    std::unique_ptr<wxFileConfig> user_;
    std::wstring premiumAttendantUrl_;
    std::shared_ptr<Signal> changed_;
};
