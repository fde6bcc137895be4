#pragma once

#include <string>

namespace gui {

// What the toolkit reads and writes of the user settings store about window geometry: the sash
// position of a view's splitter, under "/view/" + view name + "/sash".
class IWindowSettings {
public:
    virtual ~IWindowSettings() = default;

    // The stored position, or `fallback` when none is stored. Never throws.
    virtual int GetSashPosition(const std::wstring& viewName, int fallback) const = 0;
    // Stores the position before returning.
    virtual void SetSashPosition(const std::wstring& viewName, int position) = 0;
};

}  // namespace gui
