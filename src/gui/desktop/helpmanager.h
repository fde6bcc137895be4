#pragma once

#include <filesystem>
#include <string>

namespace gui {

// The offline help: at every start the help pages of the previous run are deleted and every
// archive "dialcrafthelp_<part>[_<part>[_<part>]].zip" of <resources>/help is unpacked into
// <help root>/<part>/..., from where the pages open in the browser. Created once by the
// application object at start-up; GUI thread (unpacking is synchronous in the constructor).
class HelpManager {
public:
    // `resourceFolder`: the program's resources (share/dialcraft/resources); `helpRoot`: where the
    // pages are unpacked ($XDG_CACHE_HOME/dialcraft/help).
    HelpManager(std::filesystem::path resourceFolder, std::filesystem::path helpRoot);
    virtual ~HelpManager() = default;
    HelpManager(const HelpManager&) = delete;
    HelpManager& operator=(const HelpManager&) = delete;

    static std::filesystem::path DefaultHelpRoot();

    void Init();
    // The start page for the provisioned language: Lithuanian pages for "lt", the British English
    // pages for every other language.
    std::filesystem::path StartPage(const std::wstring& language) const;
    // Opens the start page in the browser; false when no browser could be started.
    bool ShowHelp(const std::wstring& language) const;

private:
    void Unpack(const std::filesystem::path& archive, const std::filesystem::path& target) const;

    std::filesystem::path resourceFolder_;
    std::filesystem::path helpRoot_;
};

}  // namespace gui
