#pragma once

namespace mdl {

struct ContactInfo;

// One remote person as the engine knows them, as the user interface's pop-ups read it: the
// contact's record. The contacts subsystem derives its contacts (individual, subscribing, list
// contacts) from this base and adds identity, presence and dialogs. Owned through shared
// pointers; GUI thread only.
class Contact {
public:
    // How much of the record the caller needs: the presence card's basic record, or the vCard.
    enum ContactInfoLevel { kBasicInfo = 1, kFullInfo = 2 };

    virtual ~Contact() = default;

    // The record, owned by the contact and valid until the contact replaces it (which it
    // announces); none while it is not known yet (a fetch may then be under way).
    virtual ContactInfo* GetContactInfo(ContactInfoLevel level) = 0;
};

}  // namespace mdl
