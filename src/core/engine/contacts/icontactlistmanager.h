#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

namespace mdl {

class DirectEntryListContact;
class ListContact;
class LocalListContact;
class RemoteListContact;

// One live view of the user's server-side contact list and of what a search finds: the list's
// members with their presence and calls, the local contact source's matches for typed names and
// the entry made of a typed number. Every change comes as a signal; vectors come in the order
// of the list's URIs or of the local source's entry ids. GUI thread only.
class IContactListManager {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;
    using RemoteContacts = std::vector<std::shared_ptr<RemoteListContact>>;
    using ListContacts = std::vector<std::shared_ptr<ListContact>>;

    virtual ~IContactListManager() = default;

    virtual Connection ConnectRemoteContactsChanged(
        std::function<void(const RemoteContacts& added, const RemoteContacts& removed)> slot) = 0;
    // All remote contacts go, for `reason` (0 when the service stops).
    virtual Connection ConnectRemoteContactsCleared(std::function<void(long reason)> slot) = 0;
    virtual Connection ConnectLocalSearchFailed(
        std::function<void(const std::wstring& query, const std::wstring& text, int code)>
            slot) = 0;
    virtual Connection ConnectLocalContactsChanged(
        std::function<void(const ListContacts& added, std::uint32_t count,
                           const ListContacts& removed)>
            slot) = 0;
    virtual Connection ConnectDirectEntryAdded(
        std::function<void(std::shared_ptr<DirectEntryListContact>)> slot) = 0;
    virtual Connection ConnectDirectEntryRemoved(
        std::function<void(std::shared_ptr<DirectEntryListContact>)> slot) = 0;
    virtual Connection ConnectSearchStarted(std::function<void()> slot) = 0;
    // The server's first list document since the search text changed: the search is answered,
    // whether or not the members changed with it.
    virtual Connection ConnectSearchAnswered(std::function<void()> slot) = 0;
    virtual Connection ConnectDialogListTerminated(std::function<void(long code)> slot) = 0;
    // The server refused the list subscription (`code` its status) or ended it, or no NOTIFY
    // came (`code` 0); the subscription's own stop is not told.
    virtual Connection ConnectPresenceListFailed(std::function<void(long code)> slot) = 0;
    virtual Connection ConnectHighlightChanged(
        std::function<void(const RemoteContacts& contacts, bool on)> slot) = 0;
    // The Exchange server refused the members' free/busy (`status` 401 or 403): the calendars are
    // not asked again until the list changes.
    virtual Connection ConnectCalendarAccessDenied(std::function<void(long status)> slot) = 0;

    // Searches the server's list and the local source for `text`; an empty text ends the search.
    // Nothing while the service is stopped.
    virtual void Search(const std::wstring& text) = 0;
    // The last text given to Search, unchanged.
    virtual std::wstring GetSearchText() const = 0;
    virtual RemoteContacts GetRemoteContacts() const = 0;
    virtual std::vector<std::shared_ptr<LocalListContact>> GetLocalContacts() const = 0;
    // Null when the search is no number.
    virtual std::shared_ptr<DirectEntryListContact> GetDirectEntryContact() const = 0;
    // Empty without a local source.
    virtual std::wstring GetLocalSourceName() const = 0;
    // Asks the server to mark the matches instead of leaving the others out.
    virtual void SetHighlight(bool on) = 0;
    virtual bool IsHighlighted() const = 0;
};

}  // namespace mdl
