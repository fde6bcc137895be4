/*
 * Narrows the search for translation catalogues to the languages that can be chosen at all. The
 * constructor fixes two lists, the folders to look into and the language parts to accept, and
 * nothing changes them later. GetAvailableTranslations walks the folders and filters the entries
 * by language part before it touches the disk for a catalogue file. Loading does not use these
 * lists: it is passed on to the toolkit's file loader, which searches its own lookup paths.
 */
#include "app/catalogueloader.h"

#include <wx/stdpaths.h>
#include <wx/uilocale.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

namespace mdl {

namespace fs = std::filesystem;

namespace {

// Takes the leading letters in lower case, so "de_AT.UTF-8" and "DE" both give "de". The casts are
// needed because isalpha and tolower are undefined for negative char values, which UTF-8 bytes can
// be.
std::string LanguagePart(const std::string& name) {
    std::string language;
    for (const char c : name) {
        if (std::isalpha(static_cast<unsigned char>(c)) == 0) break;
        language += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return language;
}

// The locations the toolkit's loader looks into besides the ones a program adds.
std::vector<fs::path> ToolkitFolders() {
    std::vector<fs::path> folders{
        fs::path(wxStandardPaths::Get().GetResourcesDir().utf8_string()),
        fs::path(wxStandardPaths::Get().GetInstallPrefix().utf8_string()) / "share" / "locale"};
    if (const char* lcPath = std::getenv("LC_PATH")) folders.emplace_back(lcPath);
    const wxString installPrefix = wxGetInstallPrefix();
    if (!installPrefix.empty())
        folders.push_back(fs::path(installPrefix.utf8_string()) / "share" / "locale");
    return folders;
}

// Accepts both layouts, "de/default.mo" and "de/LC_MESSAGES/default.mo". With the error code
// overload a missing or unreadable path counts as no catalogue and does not throw.
bool HasCatalogue(const fs::path& folder, const std::string& file) {
    std::error_code error;
    return fs::is_regular_file(folder / file, error) ||
           fs::is_regular_file(folder / "LC_MESSAGES" / file, error);
}

}  // namespace

CatalogueLoader::CatalogueLoader(const fs::path& programFolder, const std::wstring& language) {
    if (!programFolder.empty()) folders_.push_back(programFolder);
    for (fs::path& folder : ToolkitFolders()) {
        // A folder named by several sources is kept once, at its first place, so the program's
        // folder stays in front.
        if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end())
            folders_.push_back(std::move(folder));
    }
    std::vector<std::string> names;
    if (language.empty()) {
        for (const wxString& preferred : wxUILocale::GetPreferredUILanguages())
            names.push_back(preferred.utf8_string());
    } else {
        names.push_back(wxString(language).utf8_string());
    }
    for (const std::string& name : names) {
        std::string part = LanguagePart(name);
        // "de_AT" and "de_DE" in the preferred languages share the single entry "de".
        if (std::find(languages_.begin(), languages_.end(), part) == languages_.end())
            languages_.push_back(std::move(part));
    }
}

wxMsgCatalog* CatalogueLoader::LoadCatalog(const wxString& domain, const wxString& lang) {
    return files_.LoadCatalog(domain, lang);
}

wxArrayString CatalogueLoader::GetAvailableTranslations(const wxString& domain) const {
    const std::string file = domain.utf8_string() + ".mo";
    wxArrayString available;
    for (const fs::path& folder : folders_) {
        std::error_code error;
        // A folder that is missing or can't be read sets error and ends this loop, and the search
        // goes on with the next folder.
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            std::error_code typeError;
            // The name is tested first because it costs no disk access; most entries of a large
            // locale folder end here.
            if (!MayBeChosen(name) || !entry->is_directory(typeError)) continue;
            if (HasCatalogue(entry->path(), file)) available.push_back(wxString::FromUTF8(name));
        }
    }
    return available;
}

bool CatalogueLoader::MayBeChosen(const std::string& folderName) const {
    return std::find(languages_.begin(), languages_.end(), LanguagePart(folderName)) !=
           languages_.end();
}

}  // namespace mdl
