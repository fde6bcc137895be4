#pragma once

#include "contacts/ipresencedialogs.h"

namespace gui {

class IOwnPresenceServices;

// The presence dialogs a contact row opens for a colleague: the custom-activity dialog, without
// the diversion column (a colleague's diversion is not ours to change), and the colleague's
// future presences through the schedule dialog manager. GUI thread only.
class ContactPresenceDialogs final : public IPresenceDialogs {
public:
    explicit ContactPresenceDialogs(IOwnPresenceServices& services);

    boost::signals2::connection OpenCustomActivity(
        const std::wstring& title, const std::wstring& activity, int availability,
        const std::optional<wxDateTime>& end,
        std::function<void(const CustomActivityChoice&)> chosen) override;
    void OpenFuturePresences(std::shared_ptr<mdl::Contact> contact, bool write, bool activity,
                             bool role, bool note) override;

private:
    IOwnPresenceServices& services_;
};

}  // namespace gui
