#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

namespace mdl {

class ListContact;
class RemoteId;

// The members of the account's contact lists (its own list, what its searches found), by SIP
// address and phone number: a caller, chat peer or transfer target who comes without a trusted
// name of their own is named as the list names them. Members are held weakly, so one the lists
// let go is forgotten. GUI thread only.
class KnownNames {
public:
    // Files the members under their list addresses and their identities' addresses and numbers
    // as they are now, then tells the followers once: the parties they name may have a name now.
    template <typename Member>
    void Add(const std::vector<std::shared_ptr<Member>>& members) {
        for (const auto& member : members) File(member);
        Filed();
    }
    void Add(const std::shared_ptr<ListContact>& member) { Add(std::vector{member}); }
    // Runs `slot` after each Add.
    boost::signals2::connection ConnectAdded(std::function<void()> slot);
    // The name of the member filed last under the party's address, else under its number, that
    // is still held and has one; empty otherwise.
    std::wstring NameOf(const RemoteId& party) const;

private:
    using Members = std::multimap<std::wstring, std::weak_ptr<ListContact>>;

    void File(const std::shared_ptr<ListContact>& member);
    void Filed();
    static void File(Members& members, const std::wstring& key,
                     const std::shared_ptr<ListContact>& member);
    static std::wstring NameUnder(const Members& members, const std::wstring& key);
    // Drops the members the lists let go once the index has doubled since the last sweep.
    void Sweep();

    Members byAddress_;
    Members byNumber_;
    std::size_t sweepAt_ = 64;
    boost::signals2::signal<void()> added_;
};

}  // namespace mdl
