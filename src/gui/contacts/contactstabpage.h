#pragma once

#include <memory>

#include "contacts/contactlistwindow.h"
#include "views/tabpage.h"

namespace mdl {
class Contact;
}

namespace gui {

class TabControl;

// The contacts page of the main window's notebook: the contacts list on the brand colour.
// Created by the view's page maker, owned by the notebook. GUI thread only.
class ContactsTabPage : public TabPage {
public:
    ContactsTabPage(TabControl* tabs, ContactListWindow::Services services);

    ContactListWindow* GetList() const { return list_; }
    // The contact of the list's current row; none without one.
    std::shared_ptr<mdl::Contact> GetCurrentContact() const;

private:
    ContactListWindow* list_ = nullptr;
};

}  // namespace gui
