#include "contacts/contactstabpage.h"

#include <wx/intl.h>
#include <wx/sizer.h>

#include "toolkit/guiservices.h"
#include "views/tabcontrol.h"

namespace gui {

ContactsTabPage::ContactsTabPage(TabControl* tabs, ContactListWindow::Services services)
    : TabPage(tabs, wxGetTranslation(L"Contacts").ToStdWstring(), wxVERTICAL, L"contact_tab",
              L"contact_tab.png", L"contact_tab.png", wxBITMAP_TYPE_PNG) {
    SetName("CONTACTS_TAB_PAGE");
    SetBackgroundColour(GetAppColour(L"branding-main", wxColour(0, 114, 188)));
    list_ = new ContactListWindow(this, std::move(services));
    GetSizer()->Add(list_, 1, wxEXPAND);
}

std::shared_ptr<mdl::Contact> ContactsTabPage::GetCurrentContact() const {
    return list_->GetCurrentContact();
}

}  // namespace gui
