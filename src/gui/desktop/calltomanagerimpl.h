#pragma once

#include <filesystem>
#include <string>

#include "gui/desktop/calltomanager.h"

// Registers the desktop entry "dialcraft.desktop" for x-scheme-handler/callto and
// x-scheme-handler/tel with xdg-mime. The installed entry is used when it starts this executable;
// otherwise a user copy naming this executable goes to $XDG_DATA_HOME/applications, where it
// takes the installed one's place. Unregistering edits only this entry's lines of the user's
// $XDG_CONFIG_HOME/mimeapps.list and removes the user copy.
class CallToManagerImpl final : public CallToManager {
public:
    explicit CallToManagerImpl(std::filesystem::path executable);

    bool IsRegistered() override;
    void Register(bool on) override;
    std::int32_t ShowAssociationUI(const std::wstring& applicationName) override;

private:
    bool IsSchemeRegistered(const std::string& scheme) const;
    void RegisterScheme(bool on, const std::string& scheme);
    // Makes sure the desktop entry found under its id starts this executable.
    void ProvideDesktopEntry() const;
    void RemoveUserCopy() const;

    std::filesystem::path executable_;
};
