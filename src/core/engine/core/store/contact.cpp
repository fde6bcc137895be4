#include "engine/core/store/contact.h"

#include <algorithm>

namespace mdl::store {

void Contact::NumberList::Add(const std::wstring& number, const std::wstring& label) {
    const bool known = std::any_of(entries_.begin(), entries_.end(),
                                   [&](const Entry& entry) { return entry.first == number; });
    if (!known) entries_.emplace_back(number, label);
}

}  // namespace mdl::store
