#include "gui/desktop/helpmanager.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "engine/settings/xdgfolders.h"
#include "gui/desktop/browserlauncher.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace gui {

namespace {

orlisk::LogChannel g_helpChannel(L"unknown");

constexpr std::string_view kArchivePrefix = "dialcrafthelp_";

// An entry name that would leave the target folder: absolute, or with a ".." part.
bool LeavesFolder(const std::filesystem::path& name) {
    if (name.is_absolute() || name.has_root_name() || name.has_root_directory()) return true;
    return std::any_of(name.begin(), name.end(),
                       [](const std::filesystem::path& part) { return part == ".."; });
}

std::vector<std::string> NameParts(const std::string& stem) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = stem.find('_', start)) != std::string::npos; start = end + 1)
        parts.push_back(stem.substr(start, end - start));
    parts.push_back(stem.substr(start));
    return parts;
}

}  // namespace

HelpManager::HelpManager(std::filesystem::path resourceFolder, std::filesystem::path helpRoot)
    : resourceFolder_(std::move(resourceFolder)), helpRoot_(std::move(helpRoot)) {
    Init();
}

std::filesystem::path HelpManager::DefaultHelpRoot() {
    return mdl::XdgCacheHome() / "dialcraft" / "help";
}

void HelpManager::Init() {
    try {
        std::filesystem::remove_all(helpRoot_);
        for (const auto& entry : std::filesystem::directory_iterator(resourceFolder_ / "help")) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(kArchivePrefix)) continue;
            const std::vector<std::string> parts = NameParts(entry.path().stem().string());
            if (parts.size() < 2 || parts.size() > 4)
                throw std::filesystem::filesystem_error(
                    "no help folder for the archive name", entry.path(),
                    std::make_error_code(std::errc::invalid_argument));
            std::filesystem::path target = helpRoot_;
            for (std::size_t i = 1; i < parts.size(); ++i) {
                if (parts[i].empty() || parts[i] == "." || parts[i] == "..")
                    throw std::filesystem::filesystem_error(
                        "no help folder for the archive name", entry.path(),
                        std::make_error_code(std::errc::invalid_argument));
                target /= parts[i];
            }
            std::filesystem::create_directories(target);
            Unpack(entry.path(), target);
        }
    } catch (const std::filesystem::filesystem_error& e) {
        ORLISK_LOG(g_helpChannel, orlisk::sev::info)
            << L"HelpManager::Init, Can't create directory: " << e.what();
    }
}

void HelpManager::Unpack(const std::filesystem::path& archive,
                         const std::filesystem::path& target) const {
    wxFFileInputStream file(wxString::FromUTF8(archive.string()));
    if (!file.IsOk()) {
        ORLISK_LOG(g_helpChannel, orlisk::sev::info)
            << L"HelpManager::Unpack, can't read zip stream";
        return;
    }
    wxZipInputStream zip(file);
    for (std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry()); entry;
         entry.reset(zip.GetNextEntry())) {
        const std::filesystem::path name(entry->GetName(wxPATH_UNIX).utf8_string());
        if (LeavesFolder(name)) {
            ORLISK_LOG(g_helpChannel, orlisk::sev::info)
                << L"HelpManager::Unpack, refused entry outside the folder: "
                << orlisk::Utf8ToWideString(name.string());
            continue;
        }
        const std::filesystem::path path = target / name;
        if (entry->IsDir()) {
            std::filesystem::create_directories(path);
            continue;
        }
        if (entry->GetSize() == 0) continue;
        std::vector<char> bytes(static_cast<std::size_t>(entry->GetSize()));
        if (!zip.ReadAll(bytes.data(), bytes.size())) {
            ORLISK_LOG(g_helpChannel, orlisk::sev::info)
                << L"HelpManager::Unpack, can't read zip stream";
            continue;
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            ORLISK_LOG(g_helpChannel, orlisk::sev::info)
                << L"HelpManager::Unpack, can't create file "
                << orlisk::Utf8ToWideString(path.string());
    }
}

std::filesystem::path HelpManager::StartPage(const std::wstring& language) const {
    if (language == L"lt") return helpRoot_ / "lt" / "index.html";
    return helpRoot_ / "en" / "GB" / "index.html";
}

bool HelpManager::ShowHelp(const std::wstring& language) const {
    const std::filesystem::path page = StartPage(language);
    ORLISK_LOG(g_helpChannel, orlisk::sev::info)
        << L"HelpManager::ShowHelp " << orlisk::Utf8ToWideString(page.string());
    return OpenInDefaultBrowser(L"file://" + orlisk::Utf8ToWideString(page.string()));
}

}  // namespace gui
