#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/settings/iappsettingsmanager.h"

class wxFileConfig;

namespace mdl {

class ISecurity;

// The per-user settings store: one text file, "config.dat" in the roaming settings folder
// ($XDG_CONFIG_HOME/dialcraft), held in memory and written whole (to a temporary file that is
// then renamed) once per applied batch and at destruction. Values of secure keys are protected
// through the data-protection layer and kept under the key's name followed by "_2"; they never
// reach the file or the log in the clear. Values set for the current run only take precedence
// over the file. Created and loaded once by the application, owned by it for the process's life;
// GUI thread only.
class SettingsManager final : public IAppSettingsManager {
public:
    static constexpr int kCurrentConfigVersion = 36;

    struct Options {
        std::filesystem::path roamingFolder;  // holds config.dat
        std::filesystem::path localFolder;    // logs, caches
        std::shared_ptr<ISecurity> security;  // protects the secure keys' values
        bool defaultAnswerWithEnter = false;  // the installation's default
    };
    // The folders below $XDG_CONFIG_HOME and $XDG_DATA_HOME named `folderName`, and the user's
    // data protection.
    static Options DefaultOptions(const std::wstring& folderName = L"dialcraft");

    explicit SettingsManager(Options options);
    // Writes pending changes.
    ~SettingsManager() override;
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    // Creates the folder (0700) and an empty file (0600) when missing, or narrows them to these
    // modes (as every write does), reads the file, brings it to the current configuration version
    // and writes the Exchange defaults when absent. An unreadable file is logged and the store
    // starts empty in memory (the file is kept until the next write). Called once, before any
    // other use.
    void Load();

    std::wstring GetString(const std::wstring& key) const override;
    std::wstring GetString(const std::wstring& key,
                           const std::wstring& defaultValue) const override;
    int GetInt(const std::wstring& key) const override;
    int GetInt(const std::wstring& key, int defaultValue) const override;
    bool GetBool(const std::wstring& key) const override;
    bool GetBool(const std::wstring& key, bool defaultValue) const override;
    // Writes every value, flushes the file once, then calls each listener whose key is a prefix
    // of a changed key, once. Throws SettingsWriteError, after the listeners ran, when the file
    // could not be written or a secret could not be protected (that key keeps its old value).
    void ApplyChangeSet(const SettingsChangeSet& changes) override;
    bool HasDeviceActivationTicket() const override;
    std::wstring GetDeviceActivationInfo() const override;
    Connection ConnectSettingChanged(const std::wstring& key, std::function<void()> slot) override;
    std::wstring GetApplicationVersion() const override;

    bool SetString(const std::wstring& key, const std::wstring& value, bool persist) override;
    bool SetValue(const std::wstring& key, const std::wstring& value) override;
    std::filesystem::path GetSettingsFolder(bool roaming) const override;
    int GetLoadedConfigVersion() const override { return loadedConfigVersion_; }
    int GetCurrentConfigVersion() const override { return kCurrentConfigVersion; }

    void SetSashPosition(const std::wstring& viewName, int position) override;
    int GetSashPosition(const std::wstring& viewName, int defaultValue) const override;
    void SetAnswerPlaceType(const std::wstring& type) override;
    std::wstring GetAnswerPlaceType() const override;
    bool GetLogApi2(bool defaultValue) const override;
    void SetLogApi2(bool on) override;
    bool GetPersonalContactApi(bool defaultValue) const override;
    void SetPersonalContactApi(bool on) override;
    bool GetBuddyListApi(bool defaultValue) const override;
    void SetBuddyListApi(bool on) override;
    bool GetPresenceApi(bool defaultValue) const override;
    void SetPresenceApi(bool on) override;
    bool GetAvailabilityOverride(bool defaultValue) const override;
    void SetAvailabilityOverride(bool on) override;
    bool IsCallControlEnabled() const override;
    bool IsKolvexPreviewEnabled() const override;
    bool GetAnswerWithEnter() const override;
    bool GetDebugLogsEnabled() const override;
    void SetDebugLogsEnabled(bool on) override;
    bool HasDebugLogsSetting() const override;

    // The settings file.
    std::filesystem::path GetSettingsFile() const;

private:
    struct Listeners;

    // The stored text under the key, decoded; none when absent.
    std::optional<std::wstring> GetValue(const std::wstring& key) const;
    // The string a key reads as (the device activation record answers for the server and user);
    // none when absent, so that asking with a default throws nothing for a missing key.
    std::optional<std::wstring> FindString(const std::wstring& key) const;
    // The stored form of a value: protected and base64 for a secure key; none when protection
    // failed.
    std::optional<std::wstring> Encode(const std::wstring& key, const std::wstring& value) const;
    std::wstring Decode(const std::wstring& key, const std::wstring& stored) const;
    void WriteStored(const std::wstring& entry, const std::wstring& stored, bool persist);
    // Sets the folder to 0700 and the file to 0600, logging once when either was wider.
    void KeepPrivate() const;
    // Writes the file, private; false (logged) when it could not.
    bool Flush();
    void MigrateSettings();
    void SetBoolThroughChangeSet(const std::wstring& key, bool on);

    Options options_;
    int loadedConfigVersion_ = 0;
    std::unique_ptr<wxFileConfig> file_;
    std::map<std::wstring, std::wstring> transient_;  // by stored entry name
    std::unique_ptr<Listeners> listeners_;
};

}  // namespace mdl
