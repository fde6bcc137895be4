#include "engine/settings/appsettings.h"

#include <string>
#include <system_error>
#include <vector>

#include <wx/fileconf.h>

#include <boost/signals2/signal.hpp>
#include <boost/token_functions.hpp>
#include <boost/tokenizer.hpp>

#include "engine/core/settingtext.h"
#include "engine/settings/xdgfolders.h"
#include "orliskutils/logstatement.h"
#include "platform/platformutils.h"

namespace {
orlisk::LogChannel g_appSettingsChannel(L"general");

const wchar_t* const kFileName = L"appsettings.dat";
}  // namespace

struct AppSettings::Signal {
    boost::signals2::signal<void(const std::wstring&)> signal;
};

AppSettings::Options AppSettings::DefaultOptions() {
    Options options;
    std::wstring programFolder;
    if (GetModulePath(programFolder)) {
        const std::filesystem::path beside = std::filesystem::path(programFolder) / kFileName;
        std::error_code error;
        options.installationFile = std::filesystem::exists(beside, error)
                                       ? beside
                                       : std::filesystem::path(programFolder).parent_path() /
                                             "share/dialcraft" / kFileName;
    }
    options.userFile = mdl::XdgConfigHome() / "dialcraft" / kFileName;
    return options;
}

AppSettings::AppSettings(Options options)
    : options_(std::move(options)), changed_(std::make_shared<Signal>()) {
    // Two plain files by absolute path: wx's own global file would look for system folders.
    // "Relative" keeps wx from making the given absolute paths absolute against its standard
    // folders, which it can only ask for with a wx application.
    auto open = [](const std::filesystem::path& path) {
        return std::make_unique<wxFileConfig>(
            wxEmptyString, wxEmptyString, wxString(path.wstring()), wxEmptyString,
            wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH, wxConvUTF8);
    };
    if (!options_.installationFile.empty()) installation_ = open(options_.installationFile);
    user_ = open(options_.userFile);
    user_->SetUmask(0077);
}

AppSettings::~AppSettings() = default;

bool AppSettings::Read(const std::wstring& key, std::wstring& value) const {
    wxString stored;
    if (!user_->Read(wxString(key), &stored) &&
        !(installation_ && installation_->Read(wxString(key), &stored))) {
        return false;
    }
    value = stored.ToStdWstring();
    return true;
}

std::wstring AppSettings::GetValue(const std::wstring& key,
                                   const std::wstring& defaultValue) const {
    std::wstring value;
    return Read(key, value) ? value : defaultValue;
}

bool AppSettings::IsTrue(const wchar_t* key) const { return GetValue(key, L"") == L"true"; }

bool AppSettings::Write(const wchar_t* key, const std::wstring& value) {
    user_->Write(wxString(key), wxString(value));
    if (user_->Flush()) return true;
    ORLISK_LOG(g_appSettingsChannel, orlisk::sev::error)
        << "AppSettings: cannot write " << options_.userFile.wstring() << "; " << key
        << " lasts for this run only";
    return false;
}

std::wstring AppSettings::GetConfigurationAddress() const {
    return GetValue(L"configuration/address", L"");
}

std::wstring AppSettings::GetDefaultSkin() const { return GetValue(L"general/defaultskin", L""); }

std::wstring AppSettings::GetApplicationName() const {
    if (!applicationNameOverride_.empty()) return applicationNameOverride_;
    return GetValue(L"general/applicationname", L"Dialcraft+");
}

std::wstring AppSettings::GetAsciiApplicationName() const {
    if (!applicationNameOverride_.empty()) return applicationNameOverride_;
    return GetValue(L"general/asciiappname", L"Dialcraft+");
}

std::wstring AppSettings::GetVendorName() const {
    return GetValue(L"general/vendorname", L"Orlisk");
}

bool AppSettings::GetStrongEncryption() const {
    return GetValue(L"configuration/strongencryption", L"") != L"false";
}

bool AppSettings::SetConfigurationAddress(const std::wstring& address) {
    return Write(L"configuration/address", address);
}

bool AppSettings::SetDefaultSkin(const std::wstring& skin) {
    return Write(L"general/defaultskin", skin);
}

bool AppSettings::SetApplicationName(const std::wstring& name) {
    return Write(L"general/applicationname", name);
}

bool AppSettings::SetVendorName(const std::wstring& name) {
    return Write(L"general/vendorname", name);
}

void AppSettings::SetApplicationNameOverride(const std::wstring& name) {
    applicationNameOverride_ = name;
}

std::wstring AppSettings::GetHelpUrl() const { return GetValue(L"general/helpurl", L""); }

std::wstring AppSettings::GetHomeUrl() const { return GetValue(L"general/homeurl", L""); }

std::wstring AppSettings::GetUserProfileUrl() const {
    return GetValue(L"general/userprofileurl", L"");
}

std::wstring AppSettings::GetSupportMailAddress() const {
    return GetValue(L"general/supportmailaddress", L"");
}

std::wstring AppSettings::GetActivationHost() const {
    if (!activationHostOverride_.empty()) return activationHostOverride_;
    return GetValue(L"general/activationHost", L"");
}

bool AppSettings::UseActivation() const {
    if (useActivationOverride_ == L"true") return true;
    if (useActivationOverride_ == L"false") return false;
    return IsTrue(L"general/useActivation");
}

bool AppSettings::IsActivationHostFromCommandLine() const {
    return GetValue(L"general/activationHost", L"").empty() && !activationHostOverride_.empty();
}

bool AppSettings::ShowKolvexPreviewToggle() const {
    return IsTrue(L"general/show-kolvex-preview-toggle");
}

bool AppSettings::HideCopyrightInAboutBox() const {
    return IsTrue(L"general/hideCopyrightInAboutBox");
}

bool AppSettings::GetDefaultEnableCallControl() const {
    return GetValue(L"general/enable-call-control", L"true") == L"true";
}

bool AppSettings::GetDefaultAnswerWithEnter() const {
    return IsTrue(L"defaults/answer-with-enter");
}

std::filesystem::path AppSettings::GetLogFolder() const {
    const std::wstring configured = GetValue(L"general/logfolderLinux", L"");
    if (!configured.empty()) return configured;
    return mdl::XdgStateHome() / "dialcraft" / "logs";
}

AppSettings::Colour AppSettings::GetColour(const std::wstring& key, Colour fallback) const {
    std::wstring text;
    if (!Read(L"colours/" + key, text)) return fallback;
    std::vector<int> channels;
    try {
        using Separator = boost::escaped_list_separator<wchar_t>;
        boost::tokenizer<Separator, std::wstring::const_iterator, std::wstring> fields(
            text, Separator(L'\\', L',', L'"'));
        for (const std::wstring& field : fields) {
            const auto number = mdl::ParseSettingInt(field);
            if (!number) return fallback;
            if (*number >= 0 && *number <= 255) channels.push_back(*number);
        }
    } catch (const boost::escaped_list_error&) {
        return fallback;  // a malformed escape
    }
    if (channels.size() != 3) return fallback;
    return Colour{static_cast<std::uint8_t>(channels[0]), static_cast<std::uint8_t>(channels[1]),
                  static_cast<std::uint8_t>(channels[2])};
}

void AppSettings::SetActivationHost(const std::wstring& host) {
    activationHostOverride_ = host;
    auto signal = changed_;
    signal->signal(L"general/activationHost");
}

void AppSettings::SetUseActivation(const std::wstring& use) {
    useActivationOverride_ = use;
    auto signal = changed_;
    signal->signal(L"general/useActivation");
}

AppSettings::Connection AppSettings::ConnectChanged(
    std::function<void(const std::wstring& key)> slot) {
    return std::make_shared<boost::signals2::scoped_connection>(
        changed_->signal.connect(std::move(slot)));
}
