#pragma once

#include <memory>

class wxWindow;

namespace mdl {
class Contact;
class ILocalCallChannel;
}  // namespace mdl

namespace gui {

// The parts of a main view that its dial-field, call and contact operations reach: the
// search-or-dial field, the call list and the contacts page, each absent where the view has none
// or its maker made something that does not answer the operation. GUI thread only.
class ViewParts {
public:
    void SetDialField(wxWindow* field) { dialField_ = field; }
    void SetCallList(wxWindow* list) { callList_ = list; }
    void SetContactList(wxWindow* list) { contactList_ = list; }

    void ClearDialField() const;
    std::shared_ptr<mdl::ILocalCallChannel> GetSelectedLocalCall() const;
    std::shared_ptr<mdl::ILocalCallChannel> GetCurrentLocalCall() const;
    std::weak_ptr<mdl::Contact> GetCurrentContact() const;
    std::weak_ptr<mdl::Contact> GetSelectedContact() const;
    // The contact rows update themselves with the list's drawing frozen.
    void RefreshContactRows() const;

private:
    wxWindow* dialField_ = nullptr;
    wxWindow* callList_ = nullptr;
    wxWindow* contactList_ = nullptr;
};

}  // namespace gui
