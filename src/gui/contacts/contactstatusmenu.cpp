#include "contacts/contactstatusmenu.h"

#include <gtk/gtk.h>

#include <wx/intl.h>

#include "engine/core/iremotesettings.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"

namespace gui {

namespace {

struct StatusRow {
    ContactStatus::ContactStatusID status;
    const wchar_t* server;
    const wchar_t* text;
    const wchar_t* icon;
};

// In menu order.
constexpr StatusRow kStatuses[] = {
    {ContactStatus::Favorite, L"FAVORITE", L"Favorite", L"contact_favourite.png"},
    {ContactStatus::Contact, L"CONTACT", L"Contact", L"contact_contact.png"},
    {ContactStatus::Vip, L"VIP", L"VIP", L"contact_vip.png"},
    {ContactStatus::Blocked, L"BLOCKED", L"Blocked", L"contact_block.png"},
};

// The order in which server texts are tried.
constexpr ContactStatus::ContactStatusID kReadOrder[] = {
    ContactStatus::Blocked, ContactStatus::Favorite, ContactStatus::Vip, ContactStatus::Contact};

}  // namespace

std::vector<ContactStatusEntry> GetContactStatusEntries(const mdl::IRemoteSettings* settings) {
    const bool all = settings != nullptr && settings->IsFeatureEnabled(L"contactStatus");
    std::vector<ContactStatusEntry> entries;
    for (const StatusRow& row : kStatuses) {
        if (!all && row.status != ContactStatus::Favorite && row.status != ContactStatus::Contact)
            continue;
        entries.push_back({row.status, wxGetTranslation(row.text).ToStdWstring(), row.icon});
    }
    return entries;
}

std::wstring ContactStatusToString(int status) {
    for (const StatusRow& row : kStatuses) {
        if (row.status == status) return row.server;
    }
    return {};
}

ContactStatus::ContactStatusID ContactStatusFromString(const std::wstring& text) {
    for (ContactStatus::ContactStatusID status : kReadOrder) {
        if (text == ContactStatusToString(status)) return status;
    }
    return ContactStatus::None;
}

wxBEGIN_EVENT_TABLE(ContactStatusMenu, wxMenu)
    EVT_MENU_RANGE(ContactStatusMenu::kFirstId, ContactStatusMenu::kLastId,
                   ContactStatusMenu::OnSelected)
wxEND_EVENT_TABLE()

ContactStatusMenu::ContactStatusMenu() : wxMenu() {}

void ContactStatusMenu::AppendStatusItems(const mdl::IRemoteSettings* settings) {
    for (const ContactStatusEntry& entry : GetContactStatusEntries(settings))
        AppendStatusItem(entry.status, entry.text, entry.icon);
}

void ContactStatusMenu::AppendStatusItem(int status, const wxString& text,
                                         const std::wstring& icon) {
    auto* item = new wxMenuItem(this, kFirstId + status, text, text, wxITEM_NORMAL);
    if (!icon.empty()) {
        const wxBitmap& bitmap = GetResourceLoader().GetBitmap(icon, wxBITMAP_TYPE_PNG);
        if (bitmap.IsOk()) item->SetBitmap(bitmap);
    }
    Append(item);
    // GTK shows a menu item's image only where the desktop asks for menu images; the standings
    // are told apart by theirs.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (GtkWidget* widget = item->GetMenuItem();
        widget != nullptr && GTK_IS_IMAGE_MENU_ITEM(widget))
        gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(widget), TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

boost::signals2::connection ContactStatusMenu::ConnectStatusSelected(
    const std::function<void(ContactStatus::ContactStatusID)>& slot) {
    return statusSelected_.connect(slot);
}

void ContactStatusMenu::OnSelected(wxCommandEvent& event) {
    if (FindItem(event.GetId()) == nullptr) return;
    statusSelected_(static_cast<ContactStatus::ContactStatusID>(event.GetId() - kFirstId));
}

}  // namespace gui
