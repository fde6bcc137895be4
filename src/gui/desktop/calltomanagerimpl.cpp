#include "gui/desktop/calltomanagerimpl.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "engine/settings/xdgfolders.h"
#include "gui/desktop/autostartexception.h"
#include "gui/desktop/desktopentry.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/helperprocess.h"

namespace {

orlisk::LogChannel g_callToChannel(L"general");

constexpr const char* kDesktopId = "dialcraft.desktop";
constexpr const char* kSchemes[] = {"callto", "tel"};
constexpr std::int32_t kFailed = static_cast<std::int32_t>(0x80004005);

std::string MimeType(const std::string& scheme) { return "x-scheme-handler/" + scheme; }

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Where the desktop looks for an entry id: the user's data folder first, then $XDG_DATA_DIRS.
std::vector<std::filesystem::path> ApplicationFolders() {
    std::vector<std::filesystem::path> folders{mdl::XdgDataHome() / "applications"};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    for (std::string folder; std::getline(list, folder, ':');)
        if (!folder.empty() && folder.front() == '/')
            folders.push_back(std::filesystem::path(folder) / "applications");
    return folders;
}

std::optional<std::filesystem::path> FindDesktopEntry(const std::string& id) {
    if (id.empty() || id.find('/') != std::string::npos) return std::nullopt;
    for (const std::filesystem::path& folder : ApplicationFolders()) {
        std::error_code error;
        if (std::filesystem::is_regular_file(folder / id, error)) return folder / id;
    }
    return std::nullopt;
}

// Drops `id` from every value of the `key` lines in the groups that name associations; keys left
// without a value go. Other programs' lines stay as they were.
std::string WithoutAssociation(const std::string& text, const std::string& key,
                               const std::string& id) {
    std::stringstream in(text);
    std::string out;
    bool inAssociations = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with('[')) {
            inAssociations = line == "[Default Applications]" || line == "[Added Associations]";
        } else if (inAssociations && line.starts_with(key + "=")) {
            std::stringstream values(line.substr(key.size() + 1));
            std::string kept;
            bool ours = false;
            for (std::string value; std::getline(values, value, ';');) {
                if (value == id)
                    ours = true;
                else if (!value.empty())
                    kept += value + ";";
            }
            if (ours && kept.empty()) continue;
            if (ours) line = key + "=" + kept;
        }
        out += line + "\n";
    }
    return out;
}

void WriteFileReplacing(const std::filesystem::path& file, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    const std::filesystem::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc | std::ios::binary);
        out << text;
        out.close();
        if (!out) throw AutoStartException("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw AutoStartException("cannot replace " + file.string() + ": " + error.message());
    }
}

}  // namespace

CallToManagerImpl::CallToManagerImpl(std::filesystem::path executable)
    : executable_(std::move(executable)) {}

bool CallToManagerImpl::IsRegistered() {
    // The tel question is asked only once callto is ours.
    return IsSchemeRegistered(kSchemes[0]) && IsSchemeRegistered(kSchemes[1]);
}

void CallToManagerImpl::Register(bool on) {
    for (const char* scheme : kSchemes) RegisterScheme(on, scheme);
    // The user copy lists both schemes, so while it exists the desktop still finds it as their
    // handler when nothing else is chosen (XDG MIME applications). An installed entry stays:
    // installing it made that choice.
    if (!on) RemoveUserCopy();
}

std::int32_t CallToManagerImpl::ShowAssociationUI(const std::wstring& applicationName) {
    ORLISK_LOG(g_callToChannel, orlisk::sev::info)
        << L"ShowAssociationUI: registering " << applicationName;
    try {
        Register(true);
        return 0;
    } catch (const AutoStartException& e) {
        ORLISK_LOG(g_callToChannel, orlisk::sev::warning)
            << L"ShowAssociationUI: " << orlisk::Utf8ToWideString(e.what());
        return kFailed;
    }
}

bool CallToManagerImpl::IsSchemeRegistered(const std::string& scheme) const {
    const HelperProcess::Result query =
        HelperProcess::Run({"xdg-mime", "query", "default", MimeType(scheme)});
    if (!query.Succeeded()) return false;
    const std::optional<std::filesystem::path> entry = FindDesktopEntry(Trimmed(query.output));
    return entry && gui::DesktopEntry::StartsExecutable(*entry, executable_);
}

void CallToManagerImpl::RegisterScheme(bool on, const std::string& scheme) {
    if (IsSchemeRegistered(scheme) == on) return;  // already so, or another program's
    ORLISK_LOG(g_callToChannel, orlisk::sev::info)
        << (on ? L"Register: " : L"Unregister: ") << orlisk::Utf8ToWideString(scheme);
    if (on) {
        ProvideDesktopEntry();
        const HelperProcess::Result set =
            HelperProcess::Run({"xdg-mime", "default", kDesktopId, MimeType(scheme)});
        if (!set.Succeeded())
            throw AutoStartException("xdg-mime could not make " + std::string(kDesktopId) +
                                     " the handler of " + scheme + ":");
        return;
    }
    const std::filesystem::path list = mdl::XdgConfigHome() / "mimeapps.list";
    if (std::ifstream in(list, std::ios::binary); in) {
        std::stringstream text;
        text << in.rdbuf();
        const std::string edited = WithoutAssociation(text.str(), MimeType(scheme), kDesktopId);
        if (edited != text.str()) WriteFileReplacing(list, edited);
    }
}

void CallToManagerImpl::RemoveUserCopy() const {
    const std::filesystem::path copy = mdl::XdgDataHome() / "applications" / kDesktopId;
    if (!gui::DesktopEntry::StartsExecutable(copy, executable_)) return;
    std::error_code error;
    std::filesystem::remove(copy, error);
    if (error) throw AutoStartException("cannot remove " + copy.string() + ": " + error.message());
}

void CallToManagerImpl::ProvideDesktopEntry() const {
    const std::optional<std::filesystem::path> installed = FindDesktopEntry(kDesktopId);
    if (installed && gui::DesktopEntry::StartsExecutable(*installed, executable_)) return;
    std::string exec;
    try {
        exec = gui::DesktopEntry::ExecLine(executable_, "%u");
    } catch (const std::invalid_argument& e) {
        throw AutoStartException(e.what());
    }
    WriteFileReplacing(mdl::XdgDataHome() / "applications" / kDesktopId,
                       "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Dialcraft\n"
                       "GenericName=Softphone\n"
                       "Exec=" +
                           exec +
                           "\n"
                           "Icon=dialcraft\n"
                           "Terminal=false\n"
                           "Categories=Network;Telephony;\n"
                           "MimeType=x-scheme-handler/callto;x-scheme-handler/tel;\n");
}
