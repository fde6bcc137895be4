#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/menu.h>
#include <boost/signals2/signal.hpp>

namespace mdl {
class IRemoteSettings;
}

namespace gui {

namespace ContactStatus {
// A server contact's standing in the user's lists.
enum ContactStatusID : int { None = -1, Favorite = 0, Contact = 1, Vip = 2, Blocked = 3 };
}  // namespace ContactStatus

// One standing the user may choose: its value, translated text and icon file name.
struct ContactStatusEntry {
    ContactStatus::ContactStatusID status;
    std::wstring text;
    std::wstring icon;
};

// Favourite and contact; VIP and blocked too while the provisioned feature "contactStatus" is
// on (`settings` may be null: then it is off). Decided anew at each call.
std::vector<ContactStatusEntry> GetContactStatusEntries(const mdl::IRemoteSettings* settings);
// The server's text of a standing; empty for none and for values outside the four.
std::wstring ContactStatusToString(int status);
// The standing whose server text is exactly `text`; none for any other text.
ContactStatus::ContactStatusID ContactStatusFromString(const std::wstring& text);

// The pop-up that chooses a contact's standing. It lives only while it is popped up: the
// choice reaches the observers before the pop-up call returns. GUI thread only.
class ContactStatusMenu : public wxMenu {
public:
    // Item ids are kFirstId plus the standing.
    static constexpr int kFirstId = 1000;
    static constexpr int kLastId = 1100;

    ContactStatusMenu();

    void AppendStatusItems(const mdl::IRemoteSettings* settings);
    void AppendStatusItem(int status, const wxString& text, const std::wstring& icon);
    boost::signals2::connection ConnectStatusSelected(
        const std::function<void(ContactStatus::ContactStatusID)>& slot);

private:
    void OnSelected(wxCommandEvent& event);

    boost::signals2::signal<void(ContactStatus::ContactStatusID)> statusSelected_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
