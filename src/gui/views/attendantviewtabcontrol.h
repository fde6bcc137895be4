#pragma once

#include <memory>

#include <boost/signals2/connection.hpp>

#include "views/iviewservices.h"
#include "views/tabcontrol.h"

namespace gui {

class AbstractView;
class TabPage;

// The attendant view's notebook: the contacts page, then the history page (the communication
// history where the server keeps one, else the call log). A contact search brings the contacts
// page forward. GUI thread only.
class AttendantViewTabControl final : public TabControl {
public:
    AttendantViewTabControl(AbstractView& view, AbstractPanel* owner);
    ~AttendantViewTabControl() override;

    // Null when its maker is missing.
    TabPage* GetContactsPage() const { return contacts_; }
    TabPage* GetLogPage() const { return log_; }

private:
    void Select(TabPage* page);

    TabPage* contacts_;
    TabPage* log_;
    boost::signals2::scoped_connection showContacts_;
    boost::signals2::scoped_connection showLog_;
    IViewServices::Connection searchStarted_;
};

}  // namespace gui
