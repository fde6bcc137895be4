#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace mdl {

class ListContact;
class RemoteId;

// The members of the account's contact lists (its own list, what its searches found), by SIP
// address and phone number: a caller, chat peer or transfer target who comes without a trusted
// name of their own is named as the list names them. Members are held weakly, so one the lists
// let go is forgotten. GUI thread only.
class KnownNames {
public:
    // Files the member under its list address and its identity's address and number as they
    // are now.
    void Add(const std::shared_ptr<ListContact>& member);
    // The name of the member filed last under the party's address, else under its number, that
    // is still held and has one; empty otherwise.
    std::wstring NameOf(const RemoteId& party) const;

private:
    using Members = std::multimap<std::wstring, std::weak_ptr<ListContact>>;

    static void File(Members& members, const std::wstring& key,
                     const std::shared_ptr<ListContact>& member);
    static std::wstring NameUnder(const Members& members, const std::wstring& key);
    // Drops the members the lists let go once the index has doubled since the last sweep.
    void Sweep();

    Members byAddress_;
    Members byNumber_;
    std::size_t sweepAt_ = 64;
};

}  // namespace mdl
