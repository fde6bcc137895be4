#include "views/viewparts.h"

#include <wx/window.h>

#include "toolkit/windowfreezer.h"
#include "views/icallselection.h"
#include "views/icontactselection.h"
#include "views/idialfield.h"

namespace gui {

void ViewParts::ClearDialField() const {
    if (auto* field = dynamic_cast<IDialField*>(dialField_)) field->ClearText();
}

std::shared_ptr<mdl::ILocalCallChannel> ViewParts::GetSelectedLocalCall() const {
    const auto* calls = dynamic_cast<const ICallSelection*>(callList_);
    return calls != nullptr ? calls->GetSelectedLocalCall() : nullptr;
}

std::shared_ptr<mdl::ILocalCallChannel> ViewParts::GetCurrentLocalCall() const {
    const auto* calls = dynamic_cast<const ICallSelection*>(callList_);
    return calls != nullptr ? calls->GetCurrentLocalCall() : nullptr;
}

std::weak_ptr<mdl::Contact> ViewParts::GetCurrentContact() const {
    const auto* contacts = dynamic_cast<const IContactSelection*>(contactList_);
    return contacts != nullptr ? contacts->GetCurrentContact() : nullptr;
}

std::weak_ptr<mdl::Contact> ViewParts::GetSelectedContact() const {
    const auto* contacts = dynamic_cast<const IContactSelection*>(contactList_);
    return contacts != nullptr ? contacts->GetSelectedContact() : nullptr;
}

void ViewParts::RefreshContactRows() const {
    auto* contacts = dynamic_cast<IContactSelection*>(contactList_);
    if (contacts == nullptr) return;
    WindowFreezer freezer(contactList_);
    contacts->RefreshContactRows();
}

}  // namespace gui
