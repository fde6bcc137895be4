#include "engine/core/contactinfo.h"

namespace mdl {

std::wstring ContactInfo::GetPreferredNumber() const {
    if (!preferredNumber.empty()) return preferredNumber;
    for (const auto* numbers : {&workNumbers, &mobileNumbers, &homeNumbers, &otherNumbers}) {
        if (!numbers->empty() && !numbers->front().number.empty()) return numbers->front().number;
    }
    return sipAddress;
}

}  // namespace mdl
