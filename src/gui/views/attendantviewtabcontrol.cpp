#include "views/attendantviewtabcontrol.h"

#include "engine/contacts/icontactlistmanager.h"
#include "views/abstractview.h"
#include "views/standardview.h"
#include "views/tabpage.h"

namespace gui {

AttendantViewTabControl::AttendantViewTabControl(AbstractView& view, AbstractPanel* owner)
    : TabControl(owner),
      contacts_(StandardView::MakePage(StandardView::Slot::Contacts, view, *this)),
      log_(StandardView::MakePage(StandardView::Slot::Log, view, *this)) {
    AddWidgetTabs();
    Select(contacts_);
    showContacts_ = view.ConnectShowContactsRequest([this] { Select(contacts_); });
    showLog_ = view.ConnectShowLogRequest([this] { Select(log_); });
    IViewServices& services = *GetViewServices();
    if (mdl::IContactListManager* contacts = services.GetContactListManager()) {
        // The main view's contact-list command: the contacts page, the field keeping the focus.
        searchStarted_ = contacts->ConnectSearchStarted([] {
            if (AbstractView* main = GetViewServices()->GetMainView()) main->ShowContacts(false);
        });
    }
}

AttendantViewTabControl::~AttendantViewTabControl() = default;

void AttendantViewTabControl::Select(TabPage* page) {
    if (page != nullptr) SelectPage(page);
}

}  // namespace gui
