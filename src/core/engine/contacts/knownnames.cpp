#include "engine/contacts/knownnames.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "engine/contacts/listcontact.h"
#include "engine/core/remoteid.h"

namespace mdl {

void KnownNames::File(const std::shared_ptr<ListContact>& member) {
    for (const RemoteId* identity : {&member->GetEntryRemoteId(), &member->GetRemoteId()}) {
        File(byAddress_, identity->GetAddress(), member);
        File(byNumber_, identity->GetPhoneNumber(), member);
    }
}

void KnownNames::Filed() {
    Sweep();
    added_();
}

boost::signals2::connection KnownNames::ConnectAdded(std::function<void()> slot) {
    return added_.connect(std::move(slot));
}

std::wstring KnownNames::NameOf(const RemoteId& party) const {
    std::wstring name = NameUnder(byAddress_, party.GetAddress());
    if (name.empty()) name = NameUnder(byNumber_, party.GetPhoneNumber());
    return name;
}

void KnownNames::File(Members& members, const std::wstring& key,
                      const std::shared_ptr<ListContact>& member) {
    if (key.empty()) return;
    const auto [first, last] = members.equal_range(key);
    const bool filed = std::any_of(first, last, [&member](const Members::value_type& entry) {
        return entry.second.lock() == member;
    });
    if (!filed) members.emplace_hint(last, key, member);
}

std::wstring KnownNames::NameUnder(const Members& members, const std::wstring& key) {
    if (key.empty()) return {};
    const auto [first, last] = members.equal_range(key);
    // The latest list's word counts: a search's result is filed after the member it repeats.
    for (auto entry = std::make_reverse_iterator(last); entry != std::make_reverse_iterator(first);
         ++entry) {
        if (const std::shared_ptr<ListContact> member = entry->second.lock()) {
            if (std::wstring name = member->GetOwnName(); !name.empty()) return name;
        }
    }
    return {};
}

void KnownNames::Sweep() {
    if (byAddress_.size() + byNumber_.size() < sweepAt_) return;
    for (Members* members : {&byAddress_, &byNumber_})
        std::erase_if(*members,
                      [](const Members::value_type& entry) { return entry.second.expired(); });
    sweepAt_ = std::max<std::size_t>(64, 2 * (byAddress_.size() + byNumber_.size()));
}

}  // namespace mdl
