#pragma once

#include <string>

class wxColour;

namespace gui {

// What the toolkit reads of the application settings ("appsettings.dat"): the skin colours. The
// application shell implements it; tests give a map of their own.
class IAppSettings {
public:
    virtual ~IAppSettings() = default;

    // The colour stored under "colours/" + `key` when it is present and parses as a colour,
    // otherwise a copy of `fallback`. Never fails.
    virtual wxColour GetColour(const std::wstring& key, const wxColour& fallback) const = 0;
};

}  // namespace gui
