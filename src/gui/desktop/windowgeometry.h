#pragma once

#include <string>

class wxPoint;
class wxTopLevelWindow;

namespace mdl {
class IAppSettingsManager;
}

// The main windows' geometry in the user settings, under "/view/<view>/x|y|w|h". GUI thread only.
namespace gui {

// Stores the position and size in one batch; nothing for a minimised or maximised window, so
// the size it had before stays.
void SaveWindowGeometry(mdl::IAppSettingsManager& settings, const std::wstring& viewName,
                        wxTopLevelWindow* window);
// Applies the stored size (default 1024 x 900, less where the primary display's work area is
// smaller, so that the window fits it from the default position; at least 100 x 100), then the
// stored position (default 50, 50) when a monitor in use shows it, else centres the window on the
// primary display's work area.
void RestoreWindowGeometry(mdl::IAppSettingsManager& settings, const std::wstring& viewName,
                           wxTopLevelWindow* window);
// The stored position, `unstored` when none is stored yet, with the same fall-back for a
// monitor that has gone.
void RestoreWindowPosition(mdl::IAppSettingsManager& settings, const std::wstring& viewName,
                           wxTopLevelWindow* window, const wxPoint& unstored);
// The stored size only (default 380 x 520, at least 100 x 100).
void RestoreWindowSize(mdl::IAppSettingsManager& settings, const std::wstring& viewName,
                       wxTopLevelWindow* window);

}  // namespace gui
