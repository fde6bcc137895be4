#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <wx/datetime.h>
#include <boost/signals2/connection.hpp>

namespace mdl {
class Contact;
}

namespace gui {

// What the custom-activity dialog reports on OK.
struct CustomActivityChoice {
    std::size_t activity = 0;  // index into the provisioned activities
    int availability = 0;      // 1 available, 2 not available, 0 none
    wxDateTime end{};
    bool untilNextWorkingDay = false;
    bool endSet = false;
};

// The presence dialogs of the main view that a contact row opens for a colleague: the
// custom-activity dialog and the future presences. The presence user interface implements it.
// GUI thread only.
class IPresenceDialogs {
public:
    virtual ~IPresenceDialogs() = default;

    // Opens the custom-activity dialog preset with the activity, availability and end (none:
    // no end time); `chosen` runs on OK only, while the returned connection lives.
    virtual boost::signals2::connection OpenCustomActivity(
        const std::wstring& title, const std::wstring& activity, int availability,
        const std::optional<wxDateTime>& end,
        std::function<void(const CustomActivityChoice&)> chosen) = 0;
    // Opens the contact's future presences with these permissions.
    virtual void OpenFuturePresences(std::shared_ptr<mdl::Contact> contact, bool write,
                                     bool activity, bool role, bool note) = 0;
};

}  // namespace gui
