#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <wx/translation.h>

namespace mdl {

// Tells the toolkit's translations which catalogues exist and loads them. The toolkit's own
// loader answers "which languages have this catalogue" by looking into every language folder of
// every catalogue location (a desktop has hundreds under /usr/share/locale), several times for
// each catalogue at start-up. A language can only be chosen when it is the fixed one or one the
// system prefers, so only folders of those languages are looked into; the answer, and so the
// chosen language, is what the toolkit's loader gives. Owned by the wxTranslations it is set on;
// GUI thread.
class CatalogueLoader final : public wxTranslationsLoader {
public:
    // `programFolder` holds the program's catalogues ("de/default.mo"); the toolkit's own
    // locations are looked into after it. `language` is the canonical name the translations are
    // fixed to ("de_AT"), empty for the system's languages.
    CatalogueLoader(const std::filesystem::path& programFolder, const std::wstring& language);
    CatalogueLoader(const CatalogueLoader&) = delete;
    CatalogueLoader& operator=(const CatalogueLoader&) = delete;

    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override;
    wxArrayString GetAvailableTranslations(const wxString& domain) const override;

private:
    bool MayBeChosen(const std::string& folderName) const;

    wxFileTranslationsLoader files_;
    std::vector<std::filesystem::path> folders_;
    // The language part ("pt" of "pt_BR", "sr" of "sr@latin") of every language that can be
    // chosen, in lower case.
    std::vector<std::string> languages_;
};

}  // namespace mdl
