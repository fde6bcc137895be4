#pragma once

#include <string>

namespace mdl::contact {

// One number of a personal contact. `type` is the server's label of the number kind, kept as
// text so that kinds this client does not know survive a read and a write.
struct PhoneNumber {
    std::wstring abbreviatedNumber{};
    std::wstring number{};
    bool preferred = false;
    std::wstring type{};

    bool operator==(const PhoneNumber&) const = default;
};

}  // namespace mdl::contact
