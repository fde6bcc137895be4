/*
 * Puts one icon into the notification area through one of two back ends and passes its events to
 * the manager. The constructor tries a StatusNotifierItem first and makes an XEmbed icon only if
 * that fails; SetIcon can later switch from the second to the first. The owner calls serve both:
 * RebuildMenu fetches a new plan, OnMenuEntry hands over a choice, and OnActivate queues the
 * command for the main window. Balloons take their own path through the notification server.
 */
#include "views/taskbaricon.h"

#include <map>

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include "desktop/desktopnotifications.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "views/menuids.h"
#include "views/taskbariconmanager.h"

namespace gui {

namespace {

orlisk::LogChannel g_iconChannel(L"gui");

}  // namespace

// The toolkit's tray icon: builds the menu from the plan on each right-click and hands the
// chosen entry back; a double-click opens the main window.
class TaskBarIcon::XEmbedIcon final : public wxTaskBarIcon {
public:
    explicit XEmbedIcon(TaskBarIcon& owner) : owner_(owner) {
        Bind(wxEVT_TASKBAR_LEFT_DCLICK, [this](wxTaskBarIconEvent&) { owner_.OnActivate(); });
        Bind(wxEVT_MENU, &XEmbedIcon::OnCommand, this);
    }

protected:
    // The toolkit deletes the returned menu after showing it, so each popup gets a new one, and
    // items_ is cleared to drop the ids of the last.
    wxMenu* CreatePopupMenu() override {
        items_.clear();
        auto* menu = new wxMenu;
        Fill(*menu, owner_.RebuildMenu());
        return menu;
    }

private:
    // Calls itself for submenus. All levels share items_, so OnCommand finds a nested entry by its
    // id alone.
    void Fill(wxMenu& menu, const std::vector<TrayMenuEntry>& entries) {
        for (const TrayMenuEntry& entry : entries) {
            wxMenuItem* item = nullptr;
            // An entry with id 0 gets wxID_ANY: the toolkit then picks an id, which item->GetId()
            // returns for the map below.
            const int id = entry.id != 0 ? entry.id : wxID_ANY;
            switch (entry.kind) {
                // Goes on to the next entry, since a separator leaves no item to enable or to map.
                case TrayMenuEntry::Kind::kSeparator: menu.AppendSeparator(); continue;
                case TrayMenuEntry::Kind::kItem: item = menu.Append(id, entry.label); break;
                case TrayMenuEntry::Kind::kCheckItem:
                    item = menu.AppendCheckItem(id, entry.label);
                    item->Check(entry.checked);
                    break;
                case TrayMenuEntry::Kind::kSubmenu: {
                    auto* submenu = new wxMenu;
                    Fill(*submenu, entry.children);
                    item = menu.AppendSubMenu(submenu, entry.label);
                    break;
                }
            }
            item->Enable(entry.enabled);
            items_[item->GetId()] = entry;
        }
    }

    void OnCommand(wxCommandEvent& event) {
        const auto found = items_.find(event.GetId());
        if (found == items_.end()) {
            event.Skip();
            return;
        }
        // A copy, which stays valid even if items_ is refilled while the manager acts on the
        // entry.
        const TrayMenuEntry entry = found->second;
        owner_.OnMenuEntry(entry);
    }

    TaskBarIcon& owner_;
    std::map<int, TrayMenuEntry> items_;
};

TaskBarIcon::TaskBarIcon(TaskBarIconManager& manager, const std::wstring& applicationName)
    : manager_(manager),
      applicationName_(applicationName),
      notices_(std::make_unique<DesktopNotifications>()) {
    notices_->clicked.connect([this] { manager_.OnBalloonClicked(); });
    notices_->timedOut.connect([this] { manager_.OnBalloonTimeout(); });
    if (!AttachToWatcher()) xembed_ = std::make_unique<XEmbedIcon>(*this);
}

bool TaskBarIcon::AttachToWatcher() {
    if (!StatusNotifierIcon::WatcherPresent()) return false;
    // If the item's constructor throws, the assignment does not happen and notifierItem_ stays
    // null, which is how the other methods tell the back ends apart.
    try {
        notifierItem_ =
            std::make_unique<StatusNotifierIcon>(static_cast<StatusNotifierIcon::Owner&>(*this),
                                                 orlisk::ToNarrowString(applicationName_));
        return true;
    } catch (const sdbus::Error& e) {
        ORLISK_LOG(g_iconChannel, orlisk::sev::warning)
            << L"TaskBarIcon::AttachToWatcher: the watcher refused the item: " << e.getMessage();
        return false;
    }
}

TaskBarIcon::~TaskBarIcon() = default;

bool TaskBarIcon::SetIcon(const wxIcon& icon, const std::wstring& tooltip) {
    if (notifierItem_) {
        wxBitmap bitmap;
        bitmap.CopyFromIcon(icon);
        return notifierItem_->SetIcon(bitmap.ConvertToImage(), tooltip);
    }
    // Started before the desktop's panel: a watcher that has come up since takes the item; an
    // XEmbed tray that comes up later docks the icon by itself.
    if (!wxTaskBarIcon::IsAvailable() && AttachToWatcher()) {
        xembed_.reset();
        // Goes one level deep only: notifierItem_ is set now, so the call takes the first branch.
        return SetIcon(icon, tooltip);
    }
    // The XEmbed icon can accept the image with no tray to dock in, so success also needs a tray.
    // False makes the manager ask again.
    return xembed_->SetIcon(wxBitmapBundle(icon), tooltip) && wxTaskBarIcon::IsAvailable();
}

void TaskBarIcon::RemoveIcon() {
    notifierItem_.reset();
    if (xembed_) xembed_->RemoveIcon();
}

bool TaskBarIcon::ShowBalloon(const std::wstring& title, const std::wstring& text, int timeoutMs) {
    return notices_->Show(applicationName_, title, text, timeoutMs);
}

void TaskBarIcon::InvalidateMenu() {
    if (notifierItem_) notifierItem_->InvalidateMenu();
}

std::string TaskBarIcon::StatusNotifierService() const {
    return notifierItem_ ? notifierItem_->ServiceName() : std::string();
}

wxTaskBarIcon* TaskBarIcon::GetXEmbedIcon() const { return xembed_.get(); }

const std::vector<TrayMenuEntry>& TaskBarIcon::RebuildMenu() {
    // Kept in a member so that the returned reference stays valid until the next rebuild.
    menu_ = manager_.PlanMenu();
    return menu_;
}

void TaskBarIcon::OnMenuEntry(const TrayMenuEntry& entry) { manager_.Act(entry); }

void TaskBarIcon::OnActivate() {
    // The queue takes ownership of the event and delivers it from the loop, after the click's
    // handler has returned.
    wxTheApp->QueueEvent(new wxCommandEvent(wxEVT_MENU, menuid::kShowMainWindow));
}

}  // namespace gui
