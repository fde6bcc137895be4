#pragma once

#include <string>

namespace mdl::contact {

// A contact's status attribute. `set` tells an empty status apart from none at all: only a set
// status is written, and a read sets it when the server named one.
struct ContactStatus {
    bool set = false;
    std::wstring status;

    bool operator==(const ContactStatus&) const = default;
};

}  // namespace mdl::contact
