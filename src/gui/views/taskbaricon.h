#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/icon.h>

#include "views/statusnotifiericon.h"
#include "views/traymenuplan.h"

class wxTaskBarIcon;

namespace gui {

class DesktopNotifications;
class TaskBarIconManager;

// The program's icon in the notification area: a StatusNotifierItem when a watcher runs on the
// session bus, else the toolkit's XEmbed tray icon. Either way the menu comes from the manager's
// plan and its choices go back to the manager; balloons go to the desktop's notification server.
// Owned by the manager; GUI thread.
class TaskBarIcon final : private StatusNotifierIcon::Owner {
public:
    TaskBarIcon(TaskBarIconManager& manager, const std::wstring& applicationName);
    ~TaskBarIcon() override;
    TaskBarIcon(const TaskBarIcon&) = delete;
    TaskBarIcon& operator=(const TaskBarIcon&) = delete;

    // False when the notification area did not take the icon, or there is none yet.
    bool SetIcon(const wxIcon& icon, const std::wstring& tooltip);
    // Takes the icon out of the notification area now.
    void RemoveIcon();
    // False when no notification server showed it.
    bool ShowBalloon(const std::wstring& title, const std::wstring& text, int timeoutMs);
    // The menu facts changed (calls, mute, activities).
    void InvalidateMenu();

    // The StatusNotifierItem's bus name; empty on the XEmbed tray.
    std::string StatusNotifierService() const;
    // The XEmbed icon; null on a StatusNotifierItem.
    wxTaskBarIcon* GetXEmbedIcon() const;

private:
    class XEmbedIcon;

    // Makes the item a StatusNotifierItem when a watcher takes it.
    bool AttachToWatcher();

    const std::vector<TrayMenuEntry>& RebuildMenu() override;
    void OnMenuEntry(const TrayMenuEntry& entry) override;
    void OnActivate() override;

    TaskBarIconManager& manager_;
    std::wstring applicationName_;
    std::unique_ptr<StatusNotifierIcon> notifierItem_;
    std::unique_ptr<XEmbedIcon> xembed_;
    std::unique_ptr<DesktopNotifications> notices_;
    std::vector<TrayMenuEntry> menu_;
};

}  // namespace gui
