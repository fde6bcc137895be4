#pragma once

#include <string>

#include "lumbrix/settings.h"

namespace lumbrix {

// The add-in's own "addinconfig.dat" in a sub-folder of the user's local data folder
// ($XDG_DATA_HOME, else ~/.local/share): command bars, the chosen answer place, cached texts.
class UserSettings : public Settings {
public:
    // Creates the sub-folder (one level). Throws LumbrixException "Can't CreateDirectory" when
    // it cannot, and when the name is not a single plain path element ("..", a slash), since
    // the name comes from a file another program writes.
    explicit UserSettings(const std::wstring& subFolder);

private:
    static std::filesystem::path FileIn(const std::wstring& subFolder);
};

}  // namespace lumbrix
