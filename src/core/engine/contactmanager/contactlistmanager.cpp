#include "engine/contactmanager/contactlistmanager.h"

#include <algorithm>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cwctype>

#include "engine/account/useraccount.h"
#include "engine/contactmanager/presencelisthold.h"
#include "engine/contactmanager/presencelistshare.h"
#include "engine/contacts/contactsearch.h"
#include "engine/contacts/directentrylistcontact.h"
#include "engine/contacts/locallistcontact.h"
#include "engine/contacts/remotelistcontact.h"
#include "engine/core/addressutils.h"
#include "engine/core/iengine.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/iuaservices.h"
#include "engine/presence/exchangefreebusyrequest.h"
#include "engine/presence/querycalendarwithcredentials.h"
#include "orliskutils/catchall.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "sip_manager/ua/idialoglistsubscription.h"
#include "sip_manager/ua/idialoglistuac.h"
#include "sip_manager/ua/ipresencelistsubscription.h"
#include "sip_manager/ua/ipresencelistuac.h"
#include "sip_manager/ua/presentity.h"
#include "sipstack/message/parseexception.h"

namespace mdl {
namespace {

orlisk::LogChannel channel(L"contactlistmgr");

constexpr int kFirstCalendarPollMs = 1500;
constexpr int kDefaultCalendarPeriodSeconds = 300;
constexpr int kFreeBusyIntervalSeconds = 600;
// A member's calendar state: no busy item in the window, busy now, busy later in the window.
constexpr int kCalendarFree = 0;
constexpr int kCalendarBusyNow = 1;
constexpr int kCalendarBusyLater = 2;

// The mailbox a member's presence names for its calendar; false when it names none.
bool ExchangeAddress(RemoteListContact& member, std::wstring& address) {
    const auto presentity = member.GetPresentity();
    return presentity && presentity->GetExchangeText(address);
}

// A listener that throws is logged and the change goes on.
template <class Signal, class... Args>
void Raise(Signal& signal, const Args&... args) {
    try {
        signal(args...);
    }
    ORLISK_CATCH_ALL
}

template <class Signal, class Slot>
IContactListManager::Connection Connect(Signal& signal, Slot slot) {
    return std::make_shared<boost::signals2::scoped_connection>(signal.connect(std::move(slot)));
}

// Surrounding white space goes and every double quote, wherever it stands.
std::wstring CleanSearchText(const std::wstring& text) {
    const auto isSpace = [](wchar_t c) { return std::iswspace(c) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    std::wstring cleaned = first < last ? std::wstring(first, last) : std::wstring();
    std::erase(cleaned, L'"');
    return cleaned;
}

bool IsPhoneNumber(const sip::NameAddr& nameAddr) {
    return nameAddr.uri().param(sip::ExtensionParameter("user")) == "phone";
}

}  // namespace

struct ContactListManager::Signals {
    boost::signals2::signal<void(const RemoteContacts&, const RemoteContacts&)> remoteChanged;
    boost::signals2::signal<void(long)> remoteCleared;
    boost::signals2::signal<void(const std::wstring&, const std::wstring&, int)> localFailed;
    boost::signals2::signal<void(const ListContacts&, std::uint32_t, const ListContacts&)>
        localChanged;
    boost::signals2::signal<void(std::shared_ptr<DirectEntryListContact>)> directEntryAdded;
    boost::signals2::signal<void(std::shared_ptr<DirectEntryListContact>)> directEntryRemoved;
    boost::signals2::signal<void()> searchStarted;
    boost::signals2::signal<void()> searchAnswered;
    boost::signals2::signal<void(long)> dialogListTerminated;
    boost::signals2::signal<void(long)> presenceListFailed;
    boost::signals2::signal<void(const RemoteContacts&, bool)> highlightChanged;
    boost::signals2::signal<void(long)> calendarAccessDenied;
};

// The handlers go before the subscription they listen to.
struct ContactListManager::ListHolder {
    std::shared_ptr<PresenceListHold> hold;
    boost::signals2::scoped_connection changed;
    boost::signals2::scoped_connection terminated;
    boost::signals2::scoped_connection ready;
};

struct ContactListManager::DialogHolder {
    std::shared_ptr<IDialogListSubscription> subscription;
    sip::Uri uri;
    boost::signals2::scoped_connection added;
    boost::signals2::scoped_connection removed;
    boost::signals2::scoped_connection terminated;
};

ContactListManager::ContactListManager(UserAccount& account, StoreFactory stores,
                                       std::shared_ptr<PresenceListShare> share)
    : account_(account),
      stores_(std::move(stores)),
      share_(share ? std::move(share) : PresenceListShare::ForAccount(account)),
      signals_(std::make_unique<Signals>()),
      search_(std::make_unique<ContactSearch>(stores_())) {
    lookupResult_ = search_->ConnectLookupResult(
        [this](const std::wstring& query, std::uint32_t count,
               const IContactLookup::Results& results) { OnLocalResult(query, count, results); });
    lookupFailure_ = search_->ConnectLookupFailure(
        [this](const std::wstring& query, const std::wstring& text, std::int32_t code) {
            OnLocalFailure(query, text, code);
        });
}

ContactListManager::~ContactListManager() = default;

IContactListManager::Connection ContactListManager::ConnectRemoteContactsChanged(
    std::function<void(const RemoteContacts&, const RemoteContacts&)> slot) {
    return Connect(signals_->remoteChanged, std::move(slot));
}

IContactListManager::Connection ContactListManager::ConnectRemoteContactsCleared(
    std::function<void(long)> slot) {
    return Connect(signals_->remoteCleared, std::move(slot));
}

IContactListManager::Connection ContactListManager::ConnectLocalSearchFailed(
    std::function<void(const std::wstring&, const std::wstring&, int)> slot) {
    return Connect(signals_->localFailed, std::move(slot));
}

IContactListManager::Connection ContactListManager::ConnectLocalContactsChanged(
    std::function<void(const ListContacts&, std::uint32_t, const ListContacts&)> slot) {
    return Connect(signals_->localChanged, std::move(slot));
}

IContactListManager::Connection ContactListManager::ConnectDirectEntryAdded(
    std::function<void(std::shared_ptr<DirectEntryListContact>)> slot) {
    return Connect(signals_->directEntryAdded, std::move(slot));
}

IContactListManager::Connection ContactListManager::ConnectDirectEntryRemoved(
    std::function<void(std::shared_ptr<DirectEntryListContact>)> slot) {
    return Connect(signals_->directEntryRemoved, std::move(slot));
}

IContactListManager::Connection ContactListManager::ConnectSearchAnswered(
    std::function<void()> slot) {
    return Connect(signals_->searchAnswered, std::move(slot));
}

IContactListManager::Connection ContactListManager::ConnectSearchStarted(
    std::function<void()> slot) {
    return Connect(signals_->searchStarted, std::move(slot));
}

IContactListManager::Connection ContactListManager::ConnectDialogListTerminated(
    std::function<void(long)> slot) {
    return Connect(signals_->dialogListTerminated, std::move(slot));
}

IContactListManager::Connection ContactListManager::ConnectPresenceListFailed(
    std::function<void(long)> slot) {
    return Connect(signals_->presenceListFailed, std::move(slot));
}

IContactListManager::Connection ContactListManager::ConnectCalendarAccessDenied(
    std::function<void(long)> slot) {
    return Connect(signals_->calendarAccessDenied, std::move(slot));
}

IContactListManager::Connection ContactListManager::ConnectHighlightChanged(
    std::function<void(const RemoteContacts&, bool)> slot) {
    return Connect(signals_->highlightChanged, std::move(slot));
}

IContactListManager::RemoteContacts ContactListManager::GetRemoteContacts() const {
    RemoteContacts contacts;
    for (const auto& [uri, contact] : remoteContacts_) contacts.push_back(contact);
    return contacts;
}

std::vector<std::shared_ptr<LocalListContact>> ContactListManager::GetLocalContacts() const {
    std::vector<std::shared_ptr<LocalListContact>> contacts;
    for (const auto& [id, contact] : localContacts_) contacts.push_back(contact);
    return contacts;
}

std::wstring ContactListManager::GetLocalSourceName() const { return search_->GetSourceName(); }

void ContactListManager::DoStart() {
    sip::Uri uri = account_.GetAor().uri();
    uri.user() = "myContacts";
    uri.param(sip::ExtensionParameter("transport")) = "TCP";

    IRemoteSettingsManager& settings = *account_.GetRemoteSettingsManager();
    settingsConnection_ = settings.ConnectUpdated(
        [this](const IRemoteSettings& newSettings, const IRemoteSettings& oldSettings,
               RemoteSettingsAction*) { OnRemoteSettingsUpdated(newSettings, oldSettings); });
    const std::wstring provisioned = settings.GetRemoteSettings()->GetContactListUri();
    if (!provisioned.empty()) {
        try {
            ParseUri(provisioned, uri);
        } catch (const sip::ParseException&) {
            // The default stays.
        }
    }
    listUri_ = uri;
    ORLISK_LOG(channel, orlisk::sev::trace)
        << L"ContactListManager::DoStart: using uri " << orlisk::Utf8ToWideString(uri.toString());

    list_ = std::make_unique<ListHolder>();
    calendarDenied_ = false;
    list_->hold = share_->Join(uri);
    AddStoppable(list_->hold);
    ConnectList();
}

void ContactListManager::ConnectList() {
    IPresenceListSubscription& subscription = list_->hold->Subscription();
    list_->changed =
        subscription.ConnectOnListChanged([this](const Entities& added, const Entities& removed) {
            OnPresentitiesChanged(added, removed);
        });
    list_->terminated = subscription.ConnectOnTerminated(
        [this](long code, const std::wstring&) { OnListTerminated(code); });
    // Each document the subscription takes may name another related URI.
    list_->ready = subscription.ConnectOnUpdated([this] { OnListReady(); });
    Entities members;
    if (subscription.GetMembers(members)) {
        OnPresentitiesChanged(members, {});
        OnListReady();
    }
}

void ContactListManager::OnRemoteSettingsUpdated(const IRemoteSettings& newSettings,
                                                 const IRemoteSettings& oldSettings) {
    if (newSettings.GetContactListUri() != oldSettings.GetContactListUri()) {
        account_.GetServiceManager().RestartService(*this);
    }
}

void ContactListManager::OnPresentitiesChanged(const Entities& added, const Entities& removed) {
    RemoteContacts removedContacts;
    if (replacing_ || !borrowed_.empty()) KeepNamedMembers(removedContacts);
    RemoteContacts addedContacts;
    for (const auto& [uri, presentity] : added) {
        // The member shown already stays as it is: its rows and followers keep it.
        if (borrowed_.count(uri) > 0) continue;
        auto contact = std::make_shared<RemoteListContact>(account_, presentity);
        addedContacts.push_back(contact);
        // A URI already held keeps its contact; the new one is only reported.
        remoteContacts_.try_emplace(std::cref(presentity->GetPackedUri()), contact);
        if (auto dialogs = dialogs_.find(uri); dialogs != dialogs_.end()) {
            contact->SetDialogs(dialogs->second);
        }
    }
    if (!addedContacts.empty()) account_.GetKnownNames().Add(addedContacts);
    for (const auto& [uri, presentity] : removed) {
        borrowed_.erase(uri);
        if (auto held = remoteContacts_.find(uri); held != remoteContacts_.end()) {
            removedContacts.push_back(held->second);
            remoteContacts_.erase(held);
        }
    }
    // Most list documents only bring a member's new presence, which its contact reports itself:
    // listeners re-read the whole list on this signal.
    if (addedContacts.empty() && removedContacts.empty()) return;
    Raise(signals_->remoteChanged, addedContacts, removedContacts);
}

void ContactListManager::KeepNamedMembers(RemoteContacts& removedContacts) {
    const std::set<sip::Uri> named = list_->hold->Subscription().GetNamed();
    for (auto held = remoteContacts_.begin(); held != remoteContacts_.end();) {
        const sip::Uri uri = held->second->GetPresentity()->GetUri();
        if (!replacing_ && borrowed_.count(uri) == 0) {
            ++held;
        } else if (named.count(uri) > 0) {
            borrowed_.insert(uri);
            ++held;
        } else {
            borrowed_.erase(uri);
            held->second->OnSubscriptionSignal(0, L"");
            removedContacts.push_back(held->second);
            held = remoteContacts_.erase(held);
        }
    }
    replacing_ = false;
}

void ContactListManager::OnListReady() {
    // The members' changes of this document are told already; a search that found the same
    // members changed nothing, and its listeners still wait for it.
    if (searchUnanswered_) {
        searchUnanswered_ = false;
        Raise(signals_->searchAnswered);
    }
    // The members' calendars follow once the list has settled, unless they are polled already or
    // the server refused the user: every list document comes here.
    if (!calendarPolling_ && !calendarDenied_) {
        calendarPolling_ = true;
        calendarTimer_ =
            std::make_unique<AsyncExec>([this] { PollExchange(); }, kFirstCalendarPollMs, true);
    }
    sip::Uri related;
    if (!list_->hold->Subscription().GetRelatedUri(related)) {
        StopDialogList(false);
        return;
    }
    if (dialogList_ && dialogList_->uri == related) return;
    StopDialogList(false);
    SubscribeDialogList(related);
}

void ContactListManager::OnListTerminated(long code) {
    // The server node went away: the account starts over on another.
    const bool forced = code == 0 || code == 481 || code == 504;
    StopDialogList(forced);
    Raise(signals_->presenceListFailed, code);
    if (forced) account_.OnServiceNodeRestart();
}

void ContactListManager::SubscribeDialogList(const sip::Uri& uri) {
    auto holder = std::make_unique<DialogHolder>();
    holder->subscription = account_.GetEngine()->GetUserAgent()->GetDialogListUac().Subscribe(
        uri, account_.GetUserProfile());
    holder->uri = uri;
    holder->added = holder->subscription->ConnectOnDialogsAdded(
        [this](const DialogsMap& dialogs) { OnDialogsAdded(dialogs); });
    holder->removed = holder->subscription->ConnectOnDialogsRemoved(
        [this](const DialogsMap& dialogs) { OnDialogsRemoved(dialogs); });
    holder->terminated = holder->subscription->ConnectOnTerminated(
        [this](long code, const std::wstring&) { OnDialogListTerminated(code); });
    dialogList_ = std::move(holder);
}

void ContactListManager::StopDialogList(bool forced) {
    if (!dialogList_) return;
    // Its end must not come back here as a termination.
    auto holder = std::move(dialogList_);
    holder->terminated.disconnect();
    if (forced) {
        holder->subscription->ForceStop();
    } else {
        holder->subscription->Stop();
    }
}

void ContactListManager::OnDialogsAdded(const DialogsMap& dialogs) {
    for (const auto& [uri, entry] : dialogs) {
        dialogs_.try_emplace(uri, entry);
        if (auto contact = remoteContacts_.find(uri); contact != remoteContacts_.end()) {
            contact->second->SetDialogs(entry);
        }
    }
}

void ContactListManager::OnDialogsRemoved(const DialogsMap& dialogs) {
    for (const auto& [uri, entry] : dialogs) dialogs_.erase(uri);
}

void ContactListManager::OnDialogListTerminated(long code) {
    signals_->dialogListTerminated(code);
    dialogs_.clear();
}

void ContactListManager::Search(const std::wstring& text) {
    if (!IsStarted()) return;
    searchText_ = text;
    const std::wstring cleaned = CleanSearchText(text);
    if (!cleaned.empty()) Raise(signals_->searchStarted);
    pendingLocalQuery_ = cleaned;
    if (cleaned.empty()) {
        ClearSearch();
        return;
    }
    sip::NameAddr target;
    try {
        NormalizeContactUri(account_, cleaned, target);
    } catch (const sip::ParseException&) {
        ClearSearch();
        return;
    }
    if (IsPhoneNumber(target)) {
        // The direct-entry contact looks the number up itself; earlier local matches stay.
        if (directEntry_) {
            directEntry_->SetNameAddr(target);
            directEntry_->LookupNumber(cleaned);
        } else {
            directEntry_ = std::make_shared<DirectEntryListContact>(
                account_.GetContactServices(), RemoteId(target, false),
                std::make_unique<ContactSearch>(stores_()));
            directEntry_->LookupNumber(cleaned);
            Raise(signals_->directEntryAdded, directEntry_);
        }
    } else {
        search_->LookupByName(cleaned);
        RemoveDirectEntryContact();
    }
    SetFilter(cleaned, highlight_);
}

void ContactListManager::ClearSearch() {
    RemoveLocalContacts();
    RemoveDirectEntryContact();
    SetFilter(L"", false);
}

void ContactListManager::SetFilter(const std::wstring& query, bool highlight) {
    if (!list_) return;
    // The shared list is unfiltered already.
    if (query.empty() && list_->hold->IsShared()) return;
    if (list_->hold->Filter(query, highlight)) {
        // The members stay shown until the new subscription's first document, the search's
        // answer, replaces them.
        list_->changed.disconnect();
        list_->terminated.disconnect();
        list_->ready.disconnect();
        replacing_ = true;
        borrowed_.clear();
        ConnectList();
    }
    searchUnanswered_ = true;
}

void ContactListManager::SetHighlight(bool on) {
    if (on == highlight_) return;
    highlight_ = on;
    Raise(signals_->highlightChanged, GetRemoteContacts(), on);
    Search(searchText_);
}

void ContactListManager::OnLocalResult(const std::wstring& query, std::uint32_t count,
                                       const IContactLookup::Results& results) {
    // An answer to an older search.
    if (query != pendingLocalQuery_) return;
    CommitLocalChanges(results, count);
    ORLISK_LOG(channel, orlisk::sev::debug)
        << L"ContactListManager::OnLocalResult: " << localContacts_.size() << L" of " << count
        << L" found are shown";
    pendingLocalQuery_.clear();
}

void ContactListManager::OnLocalFailure(const std::wstring& query, const std::wstring& text,
                                        int code) {
    RemoveLocalContacts();
    if (query != pendingLocalQuery_) return;
    Raise(signals_->localFailed, query, text, code);
    pendingLocalQuery_.clear();
}

void ContactListManager::CommitLocalChanges(const IContactLookup::Results& results,
                                            std::uint32_t count) {
    ListContacts removed;
    for (auto it = localContacts_.begin(); it != localContacts_.end();) {
        if (results.count(it->first)) {
            ++it;
            continue;
        }
        it->second->OnSubscriptionSignal(0, L"");
        removed.push_back(it->second);
        it = localContacts_.erase(it);
    }
    ListContacts added;
    for (const auto& [id, record] : results) {
        const std::wstring number = record.GetPreferredNumber();
        if (number.empty() || (record.fullName.empty() && record.company.empty())) continue;
        sip::NameAddr target;
        try {
            NormalizeContactUri(account_, number, target);
        } catch (const sip::ParseException&) {
            continue;
        }
        // A held entry is not updated from the new record.
        if (localContacts_.count(id)) continue;
        const std::wstring& name = record.fullName.empty() ? record.company : record.fullName;
        auto contact = std::make_shared<LocalListContact>(
            account_.GetContactServices(), RemoteId(target.uri(), name), record, record.id);
        added.push_back(contact);
        localContacts_.emplace(id, std::move(contact));
    }
    Raise(signals_->localChanged, added, count, removed);
}

void ContactListManager::RemoveRemoteContacts(long reason) {
    Raise(signals_->remoteCleared, reason);
    RemoteContacts removed;
    for (const auto& [uri, contact] : remoteContacts_) {
        contact->OnSubscriptionSignal(reason, L"");
        removed.push_back(contact);
    }
    remoteContacts_.clear();
    dialogs_.clear();
    if (!removed.empty()) Raise(signals_->remoteChanged, RemoteContacts(), removed);
}

void ContactListManager::RemoveLocalContacts() {
    ListContacts removed;
    for (const auto& [id, contact] : localContacts_) {
        contact->OnSubscriptionSignal(0, L"");
        removed.push_back(contact);
    }
    localContacts_.clear();
    if (!removed.empty()) Raise(signals_->localChanged, ListContacts(), 0u, removed);
}

void ContactListManager::RemoveDirectEntryContact() {
    if (!directEntry_) return;
    const auto contact = std::move(directEntry_);
    directEntry_.reset();
    try {
        contact->OnSubscriptionSignal(0, L"");
        signals_->directEntryRemoved(contact);
    }
    ORLISK_CATCH_ALL
}

void ContactListManager::PollExchange() {
    std::wstring url;
    std::wstring userName;
    std::wstring password;
    // Without access or members to ask for, the next list document tries again.
    calendarPolling_ = false;
    if (!exchange::QueryCalendarWithCredentials(account_, url, userName, password)) return;
    const auto settings = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    const int period = settings->GetExchangePeriod(kDefaultCalendarPeriodSeconds);
    const int threshold = settings->GetExchangeBusyThreshold();
    // The window starts at the beginning of the current ten minutes, as the free/busy slots do.
    const auto now = boost::posix_time::microsec_clock::universal_time();
    const auto sinceHour = now.time_of_day();
    const auto start = now - boost::posix_time::minutes(sinceHour.minutes() % 10) -
                       boost::posix_time::seconds(sinceHour.seconds());
    const auto end = start + boost::posix_time::seconds(threshold);
    std::vector<std::wstring> addresses;
    for (const auto& [uri, contact] : remoteContacts_) {
        std::wstring exchange;
        if (ExchangeAddress(*contact, exchange)) addresses.push_back(exchange);
    }
    if (addresses.empty()) return;
    calendarPolling_ = true;
    freeBusy_ = std::make_unique<exchange::ExchangeFreeBusyRequest>(
        account_, url, userName, password, start, end, addresses, kFreeBusyIntervalSeconds,
        [this, period](long) { OnExchangeSuccess(period); },
        [this](int transferCode, long status) { OnExchangeFailure(transferCode, status); });
}

void ContactListManager::OnExchangeSuccess(int periodSeconds) {
    const exchange::CalendarUsers users = freeBusy_->GetUsers();
    // Items come in UTC.
    const auto now = boost::posix_time::second_clock::universal_time();
    for (const auto& [uri, contact] : remoteContacts_) {
        std::wstring exchange;
        if (!ExchangeAddress(*contact, exchange)) continue;
        const auto found = users.find(exchange);
        if (found == users.end()) continue;
        int state = kCalendarFree;
        const auto& items = found->second;
        if (!items.empty() && items.front().busyStatus != exchange::CalendarItem::FREE)
            state = items.front().start < now ? kCalendarBusyNow : kCalendarBusyLater;
        contact->SetCalendarState(state);
    }
    calendarTimer_ =
        std::make_unique<AsyncExec>([this] { PollExchange(); }, periodSeconds * 1000, true);
}

void ContactListManager::OnExchangeFailure(int transferCode, long status) {
    ORLISK_LOG(channel, orlisk::sev::trace) << L"ContactListManager::OnExchangeFailure: curlCode="
                                            << transferCode << L", respCode=" << status;
    // Polling resumes with the next list document, after a refused access with the next
    // subscription.
    calendarPolling_ = false;
    for (const auto& [uri, contact] : remoteContacts_) contact->SetCalendarState(kCalendarFree);
    if (status == 401 || status == 403) {
        calendarDenied_ = true;
        signals_->calendarAccessDenied(status);
    }
}

void ContactListManager::DoStop() {
    StopDialogList(true);
    RemoveRemoteContacts(0);
    RemoveLocalContacts();
    calendarTimer_.reset();
    freeBusy_.reset();
    calendarPolling_ = false;
    calendarDenied_ = false;
    settingsConnection_.reset();
    // The service base stops the subscription itself.
    list_.reset();
    replacing_ = false;
    borrowed_.clear();
    searchText_.clear();
    RemoveDirectEntryContact();
}

}  // namespace mdl
