#pragma once

#include <functional>
#include <memory>
#include <string>

class wxSizer;
class wxWindow;

namespace mdl {
class ICallManager;
struct ContactInfo;
}  // namespace mdl

namespace sip {
class NameAddr;
}

namespace gui {

class ContactInfoControl;

// What the clickable labels of a contact's card do, wherever the card shows: a number's label
// calls the number as every call to a contact is placed (the call manager runs it here, on a
// registered device or at an answer place), the e-mail's label opens a draft to the address in
// the user's mail program. GUI thread only.

// Calls `target` through `calls`; without a call manager nothing is called (logged).
void CallFromContactCard(mdl::ICallManager* calls, const sip::NameAddr& target);

// Opens a draft to `address`; a desktop without a mail program is logged.
void WriteFromContactCard(const std::wstring& address);

// Makes the labels of `card` act as above for as long as the card lives; `calls` is asked at
// each click, since the account may change while the card shows.
void ConnectContactCardActions(ContactInfoControl& card, std::function<mdl::ICallManager*()> calls);

// The card of `record` that a pop-up or a call row opens: every detail, black text, added to
// `sizer` as children of `parent`; with `clickableLabels` its labels act as above.
std::shared_ptr<ContactInfoControl> MakeDetailsContactCard(
    wxWindow* parent, wxSizer* sizer, mdl::ContactInfo* record, bool clickableLabels,
    std::function<mdl::ICallManager*()> calls);

}  // namespace gui
