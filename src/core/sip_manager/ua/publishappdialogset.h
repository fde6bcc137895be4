#pragma once

#include <memory>

#include "sipstack/dum/appdialogset.h"

namespace mdl {

class Publication;

// The dialog set of one publication: it leads the stack's callbacks back to the publication
// through a weak pointer, so the stack never keeps one alive. Owned by the usage manager; GUI
// thread.
class PublishAppDialogSet : public sip::AppDialogSet {
public:
    PublishAppDialogSet(sip::DialogUsageManager& dum, std::weak_ptr<Publication> publication);
    ~PublishAppDialogSet() override;

    // The publication while it exists, held by the caller for the length of its call.
    std::shared_ptr<Publication> GetPublication() const { return publication_.lock(); }

private:
    std::weak_ptr<Publication> publication_;
};

}  // namespace mdl
