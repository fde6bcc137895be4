#pragma once

#include <memory>
#include <string>

#include "contacts/contactlistwindow.h"
#include "views/icontactselection.h"
#include "views/tabpage.h"

namespace mdl {
class Contact;
class ICallManager;
class ListContact;
class UserAccount;
}  // namespace mdl

namespace gui {

class TabControl;

// The contacts page of the main window's notebook: the contacts list on the brand colour.
// Created by the view's page maker, owned by the notebook. GUI thread only.
class ContactsTabPage : public TabPage, public IContactSelection {
public:
    ContactsTabPage(TabControl* tabs, ContactListWindow::Services services);

    ContactListWindow* GetList() const { return list_; }
    std::shared_ptr<mdl::Contact> GetSelectedContact() const override;
    std::shared_ptr<mdl::Contact> GetCurrentContact() const override;
    void RefreshContactRows() override;

    // A typed number, or a search that found exactly one contact, can be called.
    bool CanActOnText(const std::wstring& text) override;
    // Calls the typed number or the single contact found; while a camp-on call waits for a
    // transfer target and that contact is in a call, hands the waiting call to it instead.
    bool ActOnEnteredText(const std::wstring& text) override;

private:
    // The single server or local contact the search found; none for zero or several.
    std::shared_ptr<mdl::ListContact> SingleResult() const;

    ContactListWindow* list_ = nullptr;
    mdl::IContactListManager* contacts_;
    mdl::UserAccount* account_;
    mdl::ICallManager* calls_;
};

}  // namespace gui
