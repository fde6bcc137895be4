#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/account/servicemanager.h"
#include "engine/contacts/icontactlistmanager.h"
#include "engine/contacts/icontactlookup.h"
#include "engine/contacts/icontactstore.h"
#include "sip_manager/ua/packeduri.h"
#include "sipstack/message/uri.h"

namespace exchange {
class ExchangeFreeBusyRequest;
}

namespace mdl {

class AsyncExec;
class ContactSearch;
class Dialogs;
class IDialogListSubscription;
class IPresenceListSubscription;
class IRemoteSettings;
class Presentity;
class PresenceListShare;
class UserAccount;

// The account's live contact list: a presence-list subscription to the provisioned list URI
// (the user's own URI with the user part "myContacts" and transport TCP when none is
// provisioned), shared with the account's other lists while it does not search, whose members
// become remote list contacts; a dialog-list subscription to the
// list's related URI gives them their calls. A search sends the typed text as the list's filter
// (the server answers with a changed list) and, for a name, looks it up in the local contact
// source; a typed number becomes the direct-entry contact, which looks itself up. Every end of
// the list the server brings about is told as a failure; one ended by the server node (code 0,
// 481 or 504) makes the account restart its service node. One of the account's services; GUI
// thread.
class ContactListManager final : public IContactListManager, public Network::ServiceManager {
public:
    // A new store of the local contact source for each lookup user; may give null (no source).
    using StoreFactory = std::function<std::unique_ptr<IContactStore>()>;
    using Connection = IContactListManager::Connection;

    // `share`: the presence-list subscriptions this manager may share with the account's other
    // contact lists; without one it has its own.
    ContactListManager(UserAccount& account, StoreFactory stores,
                       std::shared_ptr<PresenceListShare> share = nullptr);
    ~ContactListManager() override;

    Connection ConnectRemoteContactsChanged(
        std::function<void(const RemoteContacts&, const RemoteContacts&)> slot) override;
    Connection ConnectRemoteContactsCleared(std::function<void(long)> slot) override;
    Connection ConnectLocalSearchFailed(
        std::function<void(const std::wstring&, const std::wstring&, int)> slot) override;
    Connection ConnectLocalContactsChanged(
        std::function<void(const ListContacts&, std::uint32_t, const ListContacts&)> slot) override;
    Connection ConnectDirectEntryAdded(
        std::function<void(std::shared_ptr<DirectEntryListContact>)> slot) override;
    Connection ConnectDirectEntryRemoved(
        std::function<void(std::shared_ptr<DirectEntryListContact>)> slot) override;
    Connection ConnectSearchStarted(std::function<void()> slot) override;
    Connection ConnectSearchAnswered(std::function<void()> slot) override;
    Connection ConnectDialogListTerminated(std::function<void(long)> slot) override;
    Connection ConnectPresenceListFailed(std::function<void(long)> slot) override;
    Connection ConnectHighlightChanged(
        std::function<void(const RemoteContacts&, bool)> slot) override;
    Connection ConnectCalendarAccessDenied(std::function<void(long)> slot) override;

    void Search(const std::wstring& text) override;
    std::wstring GetSearchText() const override { return searchText_; }
    RemoteContacts GetRemoteContacts() const override;
    std::vector<std::shared_ptr<LocalListContact>> GetLocalContacts() const override;
    std::shared_ptr<DirectEntryListContact> GetDirectEntryContact() const override {
        return directEntry_;
    }
    std::wstring GetLocalSourceName() const override;
    void SetHighlight(bool on) override;
    bool IsHighlighted() const override { return highlight_; }

    // The list URI the running subscription watches; empty before the first start.
    const sip::Uri& GetListUri() const { return listUri_; }

protected:
    void DoStart() override;
    void DoStop() override;

private:
    struct Signals;
    struct ListHolder;
    struct DialogHolder;
    using Entities = std::map<sip::Uri, std::shared_ptr<Presentity>>;
    using DialogsMap = std::map<sip::Uri, std::weak_ptr<Dialogs>>;

    void OnRemoteSettingsUpdated(const IRemoteSettings& newSettings,
                                 const IRemoteSettings& oldSettings);
    // Listens to the list subscription of the hold; takes in what a shared one holds already.
    void ConnectList();
    void OnPresentitiesChanged(const Entities& added, const Entities& removed);
    // The list's own subscription answers its search: of the members the shared subscription
    // gave, those its list names stay as they are, the others go into `removedContacts`.
    void KeepNamedMembers(RemoteContacts& removedContacts);
    void OnListTerminated(long code);
    void OnListReady();
    void SubscribeDialogList(const sip::Uri& uri);
    void StopDialogList(bool forced);
    void OnDialogsAdded(const DialogsMap& dialogs);
    void OnDialogsRemoved(const DialogsMap& dialogs);
    void OnDialogListTerminated(long code);
    void OnLocalResult(const std::wstring& query, std::uint32_t count,
                       const IContactLookup::Results& results);
    void OnLocalFailure(const std::wstring& query, const std::wstring& text, int code);
    void CommitLocalChanges(const IContactLookup::Results& results, std::uint32_t count);
    void RemoveRemoteContacts(long reason);
    void RemoveLocalContacts();
    void RemoveDirectEntryContact();
    // An empty search: no filter, no local or direct-entry contacts.
    void ClearSearch();
    void SetFilter(const std::wstring& query, bool highlight);
    // The members' calendars from the Exchange server: busy now, busy soon or neither.
    void PollExchange();
    void OnExchangeSuccess(int periodSeconds);
    void OnExchangeFailure(int transferCode, long status);

    UserAccount& account_;
    StoreFactory stores_;
    std::shared_ptr<PresenceListShare> share_;
    std::unique_ptr<Signals> signals_;
    std::unique_ptr<ContactSearch> search_;
    boost::signals2::scoped_connection lookupResult_;
    boost::signals2::scoped_connection lookupFailure_;
    // Held by their presentity's URI, which lives as long as the member's contact: no copy.
    std::map<std::reference_wrapper<const PackedUri>, std::shared_ptr<RemoteListContact>,
             PackedUri::Less>
        remoteContacts_;
    std::map<std::wstring, std::shared_ptr<LocalListContact>> localContacts_;
    std::shared_ptr<DirectEntryListContact> directEntry_;
    std::wstring searchText_;
    std::wstring pendingLocalQuery_;
    std::unique_ptr<ListHolder> list_;
    std::unique_ptr<DialogHolder> dialogList_;
    DialogsMap dialogs_;
    std::unique_ptr<AsyncExec> calendarTimer_;
    std::unique_ptr<exchange::ExchangeFreeBusyRequest> freeBusy_;
    // A calendar query is due or under way.
    bool calendarPolling_ = false;
    // The Exchange server refused the user's access: asking again at every list document would
    // repeat a refused sign-in there with each colleague's change; the next subscription asks.
    bool calendarDenied_ = false;
    std::shared_ptr<boost::signals2::scoped_connection> settingsConnection_;
    sip::Uri listUri_;
    bool highlight_ = false;
    // A filter went to the server and no list document has come since.
    bool searchUnanswered_ = false;
    // A search left the shared subscription for one of this list's own, whose first document
    // replaces the members.
    bool replacing_ = false;
    // Members the shared subscription gave that the list's own still names: they keep the
    // presence the shared one follows, so that a search that finds a member shown already
    // changes nothing of it.
    std::set<sip::Uri> borrowed_;
};

}  // namespace mdl
