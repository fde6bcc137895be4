#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

namespace gui {

// The standing of a server contact in the user's lists, as the server names it in texts.
struct ContactStatus {
    enum ContactStatusID { None = -1, Favorite = 0, Contact = 1, Vip = 2, Blocked = 3 };

    // One status the user may choose: its value, translated text and icon file.
    struct Entry {
        ContactStatusID id;
        wxString text;
        std::wstring icon;
    };
};

// The statuses offered, in order: favourite, contact, and VIP and blocked only while the
// provisioned feature "contactStatus" is on.
std::vector<ContactStatus::Entry> GetContactStatusEntries();
// The server's text of a status; empty for none and for any value outside the list.
std::wstring ContactStatusToString(int status);
// The status whose server text equals `text` exactly; none for any other text.
int ContactStatusFromString(const std::wstring& text);

}  // namespace gui
