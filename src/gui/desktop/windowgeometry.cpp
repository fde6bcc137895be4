#include "gui/desktop/windowgeometry.h"

#include <algorithm>

#include <wx/display.h>
#include <wx/toplevel.h>

#include "engine/core/settingschangeset.h"
#include "engine/settings/iappsettingsmanager.h"
#include "gui/desktop/displayhelpimpl.h"
#include "gui/desktop/placementoffset.h"

namespace gui {

namespace {

constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 900;
// The default position, from the work area's corner in both directions.
constexpr int kDefaultOffset = 50;

std::wstring Key(const std::wstring& viewName, const wchar_t* member) {
    return L"/view/" + viewName + member;
}

void ApplySize(mdl::IAppSettingsManager& settings, const std::wstring& viewName,
               wxTopLevelWindow* window, int defaultWidth, int defaultHeight) {
    window->SetSize(std::max(100, settings.GetInt(Key(viewName, L"/w"), defaultWidth)),
                    std::max(100, settings.GetInt(Key(viewName, L"/h"), defaultHeight)));
}

}  // namespace

void SaveWindowGeometry(mdl::IAppSettingsManager& settings, const std::wstring& viewName,
                        wxTopLevelWindow* window) {
    if (window->IsIconized() || window->IsMaximized()) return;
    const wxRect rect = window->GetRect();
    // The position the next start's move needs to put the window where it is now.
    const wxPoint position = rect.GetPosition() - PlacementOffset::Of(window);
    mdl::SettingsChangeSet changes(settings, 1);
    changes.SetInt(Key(viewName, L"/x"), position.x);
    changes.SetInt(Key(viewName, L"/y"), position.y);
    changes.SetInt(Key(viewName, L"/w"), rect.width);
    changes.SetInt(Key(viewName, L"/h"), rect.height);
}

void RestoreWindowPosition(mdl::IAppSettingsManager& settings, const std::wstring& viewName,
                           wxTopLevelWindow* window, const wxPoint& unstored) {
    const wxPoint stored(settings.GetInt(Key(viewName, L"/x"), unstored.x),
                         settings.GetInt(Key(viewName, L"/y"), unstored.y));
    if (DisplayHelpImpl::IsOnActiveMonitor(stored)) {
        window->Move(stored);
        PlacementOffset::Watch(window, stored);
        return;
    }
    // A monitor that has gone: the middle of the primary display's work area.
    const wxRect area = wxDisplay(0u).GetClientArea();
    const wxSize size = window->GetSize();
    const wxPoint centred((area.GetRight() - size.x - area.GetLeft()) / 2,
                          (area.GetBottom() - size.y - area.GetTop()) / 2);
    window->Move(centred);
    PlacementOffset::Watch(window, centred);
}

void RestoreWindowGeometry(mdl::IAppSettingsManager& settings, const std::wstring& viewName,
                           wxTopLevelWindow* window) {
    // The first window must fit the screen from its default position, small screens too.
    const wxRect area = wxDisplay(0u).GetClientArea();
    ApplySize(settings, viewName, window, std::min(kDefaultWidth, area.GetWidth() - kDefaultOffset),
              std::min(kDefaultHeight, area.GetHeight() - kDefaultOffset));
    RestoreWindowPosition(settings, viewName, window, wxPoint(kDefaultOffset, kDefaultOffset));
}

void RestoreWindowSize(mdl::IAppSettingsManager& settings, const std::wstring& viewName,
                       wxTopLevelWindow* window) {
    ApplySize(settings, viewName, window, 380, 520);
}

}  // namespace gui
