#include "engine/settings/settingsmanager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cwchar>
#include <set>
#include <system_error>

#include <wx/fileconf.h>

#include <boost/signals2/signal.hpp>

#include "dialcraftversion.h"
#include "engine/core/deviceactivationrecord.h"
#include "engine/core/settingnotfound.h"
#include "engine/core/settingschangeset.h"
#include "engine/core/settingtext.h"
#include "engine/settings/securekeys.h"
#include "engine/settings/settingswriteerror.h"
#include "engine/settings/xdgfolders.h"
#include "orliskutils/base64.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/isecurity.h"

namespace mdl {

namespace {
orlisk::LogChannel g_settingsManagerChannel(L"general");

const std::wstring kActivationKey = L"/server/device-activation-info";
const std::wstring kConfigVersionKey = L"/general/config-version";
const std::wstring kDebugLogsKey = L"/diagnostics/enable-debug-logs";

std::wstring Normalised(const std::wstring& key) {
    return key.starts_with(L"/") ? key : L"/" + key;
}

// Where a key's value is kept: secure keys under a name of their own, so that a value stored
// in the clear is never taken for a protected one.
std::wstring StoredEntry(const std::wstring& key) {
    const std::wstring normalised = Normalised(key);
    return IsSecureKey(normalised) ? normalised + L"_2" : normalised;
}

std::wstring ViewKey(const std::wstring& viewName, const wchar_t* member) {
    return L"/view/" + viewName + member;
}

std::wstring OctalMode(mode_t mode) {
    wchar_t text[8];
    std::swprintf(text, 8, L"%04o", static_cast<unsigned>(mode));
    return text;
}

// Sets the permission bits of `path` to `mode` when they differ; a note for the log of what was
// changed, empty when nothing was (or the path does not exist yet).
std::wstring Restrict(const std::filesystem::path& path, mode_t mode) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    const mode_t had = info.st_mode & 07777;
    if (had == mode) return {};
    if (::chmod(path.c_str(), mode) != 0) {
        return L" " + path.wstring() + L" stays " + OctalMode(had) + L" (" +
               orlisk::Utf8ToWideString(std::generic_category().message(errno)) + L")";
    }
    return L" " + path.wstring() + L" " + OctalMode(had) + L" -> " + OctalMode(mode);
}
}  // namespace

struct SettingsManager::Listeners {
    std::map<std::wstring, std::shared_ptr<boost::signals2::signal<void()>>> byKey;
};

SettingsManager::Options SettingsManager::DefaultOptions(const std::wstring& folderName) {
    Options options;
    options.roamingFolder = XdgConfigHome() / folderName;
    options.localFolder = XdgDataHome() / folderName;
    options.security = ISecurity::Instance();
    return options;
}

SettingsManager::SettingsManager(Options options)
    : options_(std::move(options)), listeners_(std::make_unique<Listeners>()) {
    if (!options_.security) throw std::invalid_argument("SettingsManager: no data protection");
}

SettingsManager::~SettingsManager() {
    if (file_) Flush();
}

std::filesystem::path SettingsManager::GetSettingsFolder(bool roaming) const {
    return roaming ? options_.roamingFolder : options_.localFolder;
}

std::filesystem::path SettingsManager::GetSettingsFile() const {
    return options_.roamingFolder / "config.dat";
}

void SettingsManager::Load() {
    const auto file = GetSettingsFile();
    std::error_code error;
    if (!std::filesystem::exists(options_.roamingFolder, error)) {
        // Only the user may look into the folder of the user's credentials.
        if (std::filesystem::create_directories(options_.roamingFolder, error)) {
            std::filesystem::permissions(options_.roamingFolder, std::filesystem::perms::owner_all,
                                         error);
        } else if (error) {
            ORLISK_LOG(g_settingsManagerChannel, orlisk::sev::error)
                << "SettingsManager::Load: cannot create " << options_.roamingFolder.wstring()
                << ": " << error.message();
        }
    }
    if (!std::filesystem::exists(file, error)) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
        } else {
            ORLISK_LOG(g_settingsManagerChannel, orlisk::sev::error)
                << "SettingsManager::Load: cannot create " << file.wstring() << ": "
                << std::generic_category().message(errno);
        }
    }
    KeepPrivate();
    // "Relative" keeps wx from making the absolute path absolute against its standard folders,
    // which it can only ask for with a wx application.
    file_ = std::make_unique<wxFileConfig>(
        wxEmptyString, wxEmptyString, wxString(file.wstring()), wxEmptyString,
        wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH, wxConvUTF8);
    // The file holds protected secrets and the user's data: readable by the user only.
    file_->SetUmask(0077);
    MigrateSettings();
    try {
        GetString(L"/server/exchange/enabled");
    } catch (const std::exception&) {
        SetValue(L"/server/exchange/user-name", L"");
        SetValue(L"/server/exchange/user-pwd", L"");
        SetValue(L"/server/exchange/enabled", L"0");
        SetValue(L"/server/exchange/windows-login", L"1");
    }
    Flush();
}

// Files older than the current version are brought to it in one step. Secrets found under their
// plain names (kept in the clear) are protected, the protected copy written before the plain
// entry is removed.
void SettingsManager::MigrateSettings() {
    wxString version;
    loadedConfigVersion_ = file_->Read(wxString(kConfigVersionKey), &version)
                               ? ParseSettingInt(version.ToStdWstring()).value_or(0)
                               : 0;
    if (loadedConfigVersion_ >= kCurrentConfigVersion) return;
    wxString plain;
    for (const auto& key : SecureKeys()) {
        const wxString entry(key);
        if (!file_->Read(entry, &plain)) continue;
        if (SetString(key, plain.ToStdWstring(), true)) {
            file_->DeleteEntry(entry, true);
        } else {
            ORLISK_LOG(g_settingsManagerChannel, orlisk::sev::error)
                << "SettingsManager::MigrateSettings: " << key
                << " stays as it was: it could not be protected";
        }
    }
    SettingsChangeSet changes(*this, 1);
    changes.SetInt(kConfigVersionKey, kCurrentConfigVersion);
}

std::optional<std::wstring> SettingsManager::GetValue(const std::wstring& key) const {
    const std::wstring entry = StoredEntry(key);
    if (auto it = transient_.find(entry); it != transient_.end()) return Decode(key, it->second);
    wxString stored;
    if (!file_ || !file_->Read(wxString(entry), &stored)) return std::nullopt;
    std::wstring value = Decode(key, stored.ToStdWstring());
    if (!IsSecureKey(Normalised(key))) {
        ORLISK_LOG(g_settingsManagerChannel, orlisk::sev::trace)
            << "SettingsManager::GetValue: " << entry << "=" << value;
    }
    return value;
}

std::optional<std::wstring> SettingsManager::Encode(const std::wstring& key,
                                                    const std::wstring& value) const {
    if (!IsSecureKey(Normalised(key))) return value;
    std::string blob;
    if (options_.security->Protect(value, blob) != 0) return std::nullopt;
    return orlisk::Utf8ToWideString(orlisk::Base64Encode(blob));
}

std::wstring SettingsManager::Decode(const std::wstring& key, const std::wstring& stored) const {
    if (!IsSecureKey(Normalised(key))) return stored;
    std::string plain;
    if (options_.security->Unprotect(orlisk::Base64Decode(orlisk::ToNarrowString(stored)), plain) !=
        0) {
        ORLISK_LOG(g_settingsManagerChannel, orlisk::sev::warning)
            << "SettingsManager: the value of " << Normalised(key)
            << " cannot be unprotected; it reads as empty";
        return {};
    }
    return orlisk::Utf8ToWideString(plain);
}

std::optional<std::wstring> SettingsManager::FindString(const std::wstring& key) const {
    const std::wstring normalised = Normalised(key);
    if ((normalised == L"/server/address" || normalised == L"/server/user-pwd" ||
         normalised == L"/server/user-name") &&
        HasDeviceActivationTicket()) {
        // With a device activation, its record stands for the server and the user.
        const DeviceActivationInfo info =
            ParseActivationResponse(orlisk::ToNarrowString(*GetValue(kActivationKey)));
        if (normalised == L"/server/address") return info.baseUrl;
        return normalised == L"/server/user-name" ? info.userId : std::wstring();
    }
    return GetValue(key);
}

std::wstring SettingsManager::GetString(const std::wstring& key) const {
    if (auto value = FindString(key)) return *std::move(value);
    throw SettingNotFound(key);
}

std::wstring SettingsManager::GetString(const std::wstring& key,
                                        const std::wstring& defaultValue) const {
    // Only a malformed activation record throws here.
    try {
        return FindString(key).value_or(defaultValue);
    } catch (const std::exception&) {
        return defaultValue;
    }
}

int SettingsManager::GetInt(const std::wstring& key) const {
    const auto text = GetValue(key);
    const auto value = text ? ParseSettingInt(*text) : std::nullopt;
    if (!value) throw SettingNotFound(key);
    return *value;
}

int SettingsManager::GetInt(const std::wstring& key, int defaultValue) const {
    const auto text = GetValue(key);
    return text ? ParseSettingInt(*text).value_or(defaultValue) : defaultValue;
}

bool SettingsManager::GetBool(const std::wstring& key) const {
    const auto text = GetValue(key);
    const auto value = text ? ParseSettingBool(*text) : std::nullopt;
    if (!value) throw SettingNotFound(key);
    return *value;
}

bool SettingsManager::GetBool(const std::wstring& key, bool defaultValue) const {
    const auto text = GetValue(key);
    return text ? ParseSettingBool(*text).value_or(defaultValue) : defaultValue;
}

bool SettingsManager::SetString(const std::wstring& key, const std::wstring& value, bool persist) {
    const auto stored = Encode(key, value);
    if (!stored) {
        ORLISK_LOG(g_settingsManagerChannel, orlisk::sev::error)
            << "SettingsManager::SetString: " << Normalised(key)
            << " could not be protected; the stored value stays as it was";
        return false;
    }
    WriteStored(StoredEntry(key), *stored, persist);
    return true;
}

bool SettingsManager::SetValue(const std::wstring& key, const std::wstring& value) {
    return SetString(key, value, true);
}

void SettingsManager::WriteStored(const std::wstring& entry, const std::wstring& stored,
                                  bool persist) {
    if (!persist) {
        transient_[entry] = stored;
        return;
    }
    if (!file_) throw std::logic_error("SettingsManager: used before Load");
    file_->Write(wxString(entry), wxString(stored));
}

// The file holds protected secrets and the user's data, whose protection must not be the only
// barrier: a folder or file that another program or an older copy left open to other users is
// closed again before anything is written. wx gives the temporary file of a save the mode of
// the file it replaces, so that is private too.
void SettingsManager::KeepPrivate() const {
    const std::wstring changed =
        Restrict(options_.roamingFolder, 0700) + Restrict(GetSettingsFile(), 0600);
    if (changed.empty()) return;
    ORLISK_LOG(g_settingsManagerChannel, orlisk::sev::warning)
        << "SettingsManager::KeepPrivate: others could use the settings; restricted:" << changed;
}

bool SettingsManager::Flush() {
    KeepPrivate();
    if (file_->Flush()) return true;
    ORLISK_LOG(g_settingsManagerChannel, orlisk::sev::error)
        << "SettingsManager: cannot write " << GetSettingsFile().wstring()
        << "; the changes last for this run only";
    return false;
}

void SettingsManager::ApplyChangeSet(const SettingsChangeSet& changes) {
    if (changes.Empty()) return;
    std::set<std::shared_ptr<boost::signals2::signal<void()>>> toCall;
    std::wstring failedKeys;
    auto apply = [&](const std::wstring& key, const std::optional<std::wstring>& current,
                     const std::wstring& text) {
        const bool changed = !current || *current != text;
        if (!SetString(key, text, changes.Persist())) {
            failedKeys += L" " + Normalised(key);
            return;
        }
        if (!changed) return;
        for (const auto& [listenerKey, signal] : listeners_->byKey) {
            if (Normalised(key).starts_with(listenerKey)) toCall.insert(signal);
        }
    };
    for (const auto& [key, value] : changes.Strings()) apply(key, GetValue(key), value);
    for (const auto& [key, value] : changes.Ints()) {
        const auto text = GetValue(key);
        const auto current = text ? ParseSettingInt(*text) : std::nullopt;
        apply(key, current ? std::optional(FormatSettingInt(*current)) : std::nullopt,
              FormatSettingInt(value));
    }
    for (const auto& [key, value] : changes.Bools()) {
        const auto text = GetValue(key);
        const auto current = text ? ParseSettingBool(*text) : std::nullopt;
        apply(key, current ? std::optional(FormatSettingBool(*current)) : std::nullopt,
              FormatSettingBool(value));
    }
    const bool written = Flush();
    for (const auto& signal : toCall) (*signal)();
    if (!written) {
        throw SettingsWriteError("settings file not written: " + GetSettingsFile().string());
    }
    if (!failedKeys.empty()) {
        throw SettingsWriteError("settings not protected, kept as they were:" +
                                 orlisk::ToNarrowString(failedKeys));
    }
}

bool SettingsManager::HasDeviceActivationTicket() const {
    const auto record = GetValue(kActivationKey);
    if (!record) return false;
    try {
        return !ParseActivationResponse(orlisk::ToNarrowString(*record)).ticket.empty();
    } catch (const std::exception&) {
        return false;
    }
}

std::wstring SettingsManager::GetDeviceActivationInfo() const {
    return HasDeviceActivationTicket() ? *GetValue(kActivationKey) : std::wstring();
}

ISettingsManager::Connection SettingsManager::ConnectSettingChanged(const std::wstring& key,
                                                                    std::function<void()> slot) {
    auto& signal = listeners_->byKey[Normalised(key)];
    if (!signal) signal = std::make_shared<boost::signals2::signal<void()>>();
    return std::make_shared<boost::signals2::scoped_connection>(signal->connect(std::move(slot)));
}

std::wstring SettingsManager::GetApplicationVersion() const { return DIALCRAFT_VERSION_TEXT; }

void SettingsManager::SetSashPosition(const std::wstring& viewName, int position) {
    SettingsChangeSet changes(*this, 1);
    changes.SetInt(ViewKey(viewName, L"/sash"), position);
}

int SettingsManager::GetSashPosition(const std::wstring& viewName, int defaultValue) const {
    return GetInt(ViewKey(viewName, L"/sash"), defaultValue);
}

void SettingsManager::SetAnswerPlaceType(const std::wstring& type) {
    SettingsChangeSet changes(*this, 1);
    changes.SetString(L"/advanced-call-options/answer-place-type", type);
}

std::wstring SettingsManager::GetAnswerPlaceType() const {
    return GetString(L"/advanced-call-options/answer-place-type", L"");
}

void SettingsManager::SetBoolThroughChangeSet(const std::wstring& key, bool on) {
    SettingsChangeSet changes(*this, 1);
    changes.SetBool(key, on);
}

bool SettingsManager::GetLogApi2(bool defaultValue) const {
    return GetBool(L"/configuration/logapi2", defaultValue);
}
void SettingsManager::SetLogApi2(bool on) {
    SetBoolThroughChangeSet(L"/configuration/logapi2", on);
}

bool SettingsManager::GetPersonalContactApi(bool defaultValue) const {
    return GetBool(L"/configuration/personalcontactapi", defaultValue);
}
void SettingsManager::SetPersonalContactApi(bool on) {
    SetBoolThroughChangeSet(L"/configuration/personalcontactapi", on);
}

bool SettingsManager::GetBuddyListApi(bool defaultValue) const {
    return GetBool(L"/configuration/buddylistapi", defaultValue);
}
void SettingsManager::SetBuddyListApi(bool on) {
    SetBoolThroughChangeSet(L"/configuration/buddylistapi", on);
}

bool SettingsManager::GetPresenceApi(bool defaultValue) const {
    return GetBool(L"/configuration/presenceapi", defaultValue);
}
void SettingsManager::SetPresenceApi(bool on) {
    SetBoolThroughChangeSet(L"/configuration/presenceapi", on);
}

bool SettingsManager::GetAvailabilityOverride(bool defaultValue) const {
    return GetBool(L"/configuration/availabilityOverride", defaultValue);
}
void SettingsManager::SetAvailabilityOverride(bool on) {
    SetBoolThroughChangeSet(L"/configuration/availabilityOverride", on);
}

bool SettingsManager::IsCallControlEnabled() const {
    return GetInt(L"/general/enable-call-control", 0) == 1;
}

bool SettingsManager::IsKolvexPreviewEnabled() const {
    return GetInt(L"/general/enable-kolvex-preview", 0) == 1;
}

bool SettingsManager::GetAnswerWithEnter() const {
    return GetBool(L"/general/answer-with-enter", options_.defaultAnswerWithEnter);
}

bool SettingsManager::GetDebugLogsEnabled() const { return GetBool(kDebugLogsKey, false); }

void SettingsManager::SetDebugLogsEnabled(bool on) { SetBoolThroughChangeSet(kDebugLogsKey, on); }

bool SettingsManager::HasDebugLogsSetting() const { return GetValue(kDebugLogsKey).has_value(); }

}  // namespace mdl
