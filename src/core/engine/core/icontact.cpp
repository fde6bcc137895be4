#include "engine/core/icontact.h"

#include <stdexcept>
#include <utility>

#include <boost/signals2/signal.hpp>

#include "platform/asyncexec.h"

namespace mdl {

struct IContact::Signals {
    boost::signals2::signal<void()> changed;
    boost::signals2::signal<void()> dialogsChanged;
};

IContact::IContact(std::shared_ptr<Contact> contact) : signals_(std::make_unique<Signals>()) {
    SetContact(std::move(contact));
}

IContact::~IContact() {
    reraise_.reset();
    changedConnection_.reset();
    dialogsConnection_.reset();
}

void IContact::SetContact(std::shared_ptr<Contact> contact) {
    if (!contact) throw std::invalid_argument("IContact needs a contact");
    const bool replaced = contact_ && contact_ != contact;
    contact_ = std::move(contact);
    Signals* signals = signals_.get();
    changedConnection_ = std::make_shared<boost::signals2::scoped_connection>(
        contact_->ConnectChanged([signals] { signals->changed(); }));
    dialogsConnection_ = std::make_shared<boost::signals2::scoped_connection>(
        contact_->ConnectDialogsChanged([signals] { signals->dialogsChanged(); }));
    if (!replaced) return;
    // Later, so that whoever replaced the contact has finished before the listeners redraw.
    reraise_.reset();
    reraise_ = std::make_unique<AsyncExec>(
        [signals] {
            signals->changed();
            signals->dialogsChanged();
        },
        0, true);
}

ContactInfo* IContact::GetContactInfo() { return contact_->GetContactInfo(Contact::kFullInfo); }

bool IContact::GetRemoteId(RemoteId& out) const {
    const RemoteId& id = contact_->GetRemoteId();
    if (id.IsAnonymous() || id.GetNameAddr().uri().host().empty()) return false;
    out = id;
    return true;
}

Contact::Connection IContact::ConnectChanged(std::function<void()> slot) {
    return signals_->changed.connect(std::move(slot));
}

Contact::Connection IContact::ConnectDialogsChanged(std::function<void()> slot) {
    return signals_->dialogsChanged.connect(std::move(slot));
}

}  // namespace mdl
