/*
 * Keeps a virtual list of contact rows, section titles and a branding bar in step with the contact
 * manager, and carries out what the rows' buttons and menus ask for. Manager signals arrive as
 * added and removed contacts; remote ones pass through the favourites cap, then become entries and
 * separators that are handed to the base list in one update. The entry counts and the raw
 * separator pointers must match what the list holds, as the titles are added and dropped by them.
 * GetRowActions works out what a row may offer, and several of the actions ask it again before
 * acting, since calls, presence and services can change after the row was drawn. Row heights are
 * measured once per kind of row with a hidden probe row and kept until the compact setting
 * changes.
 */
#include "contacts/contactlistwindow.h"

#include <algorithm>
#include <set>
#include <sstream>

#include <wx/intl.h>

#include "appservices/inotificationmanager.h"
#include "calls/icallmanager.h"
#include "chat/iimframemanager.h"
#include "chat/ismsframemanager.h"
#include "contacts/contactentry.h"
#include "contacts/contactlistitem.h"
#include "contacts/contactorder.h"
#include "contacts/directcontactlistitem.h"
#include "contacts/ipresencedialogs.h"
#include "contacts/localcontactlistitem.h"
#include "contacts/mailtoaddresses.h"
#include "contacts/remotecontactlistitem.h"
#include "contacts/separatorentry.h"
#include "desktop/isodatetime.h"
#include "engine/account/iappstatemanager.h"
#include "engine/account/useraccount.h"
#include "engine/contacts/directentrylistcontact.h"
#include "engine/contacts/locallistcontact.h"
#include "engine/contacts/remotelistcontact.h"
#include "engine/core/addressutils.h"
#include "engine/core/contactinfo.h"
#include "engine/core/icontact.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/individualcontact.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/media/rtpdirection.h"
#include "engine/messaging/ismsmanager.h"
#include "engine/presence/presencesetter.h"
#include "engine/settings/iappsettings.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "platform/platformutils.h"
#include "presence/iziruderitemmember.h"
#include "presence/ziruderitem.h"
#include "sip_manager/bodies/pidfcontents.h"
#include "sip_manager/bodies/pidfdata.h"
#include "sip_manager/ua/answermode.h"
#include "sip_manager/ua/dialogs.h"
#include "sip_manager/ua/presentity.h"
#include "sipstack/message/parseexception.h"
#include "toolkit/guiservices.h"
#include "toolkit/palette.h"
#include "views/calloptions.h"

namespace gui {

namespace {

orlisk::LogChannel g_channel(L"ContactListWindow");

// Read as a number by IsCompact: 1 means one-line rows, and a missing or other value means full
// rows.
const wchar_t* const kCompactKey = L"/general/compact-contact-list";

std::wstring Tr(const wchar_t* text) { return wxGetTranslation(text).ToStdWstring(); }

// The height keys of GetEntryHeight: a layout per kind of row.
enum HeightKey { kFullRow, kCompactRow, kExpandedRow, kSeparatorRow, kBrandingRow };

// `all` by display name, stable among equal names; taken from `order` when its contacts and
// names are those of `all`, and kept there.
ContactListWindow::Contacts SortedByName(const ContactListWindow::Contacts& all,
                                         ContactListWindow::NameOrder* order) {
    // Stands in for the caller's cache when there is none, so the code below can write through
    // `now` in either case.
    ContactListWindow::NameOrder fresh;
    ContactListWindow::NameOrder& now = order != nullptr ? *order : fresh;
    std::vector<std::pair<std::shared_ptr<mdl::RemoteListContact>, std::wstring>> named;
    named.reserve(all.size());
    // Each name is fetched once here instead of at every comparison of the sort, and the names
    // become part of what the cache is checked against.
    for (const auto& contact : all)
        named.emplace_back(contact, contact ? contact->GetDisplayName() : std::wstring());
    // Equal means the same contact pointers with the same names in the same incoming order. One
    // renamed contact, or the same contacts in another order, leads to a new sort.
    if (order != nullptr && named == order->named) return order->sorted;
    // Copied before the sort, because the next call compares its unsorted input with this; a copy
    // taken after the sort would match only input that is already in order.
    now.named = named;
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
        if (!a.first || !b.first) return false;
        return CompareSortTexts(a.second, b.second) < 0;
    });
    now.sorted.clear();
    now.sorted.reserve(named.size());
    // The pointers are moved out of the local vector; the cache in `now.named` has its own copies
    // and stays whole.
    for (auto& [contact, name] : named) now.sorted.push_back(std::move(contact));
    return now.sorted;
}

}  // namespace

// Builds the starting rows first and connects to the signals afterwards. A missing service is
// allowed: its signals are not connected and the actions that depend on it are not offered.
ContactListWindow::ContactListWindow(wxWindow* parent, Services services, wxWindowID id,
                                     const wxPoint& position, const wxSize& size, long style,
                                     const wxString& name)
    : VirtualListWindow(parent, id, position, size, style, name), services_(std::move(services)) {
    SetBackgroundColour(Palette::Current().Band());
    // Set ahead of the first AddItem, so that no entry comes into the list before the list knows
    // how to order its rows.
    SetOrderFunction(ContactRowsInOrder);
    mdl::IContactListManager* manager = services_.contacts;
    if (manager != nullptr) {
        if (auto direct = manager->GetDirectEntryContact()) OnDirectEntryAdded(direct);
    }
    AddItem(std::make_unique<SeparatorEntry>(ContactListEntry::kBranding, std::wstring()));
    // Without a manager the list stays at the branding row, and none of the signals below is
    // connected.
    if (manager == nullptr) return;
    // Read before the remote rows are made, since ApplyRemoteChanges gives this value to each new
    // remote entry.
    highlight_ = manager->IsHighlighted();
    mdl::IContactListManager::ListContacts local;
    for (const auto& contact : manager->GetLocalContacts()) local.push_back(contact);
    AddLocalContacts(local);
    // The first contacts take the same path as later changes, so the favourites cap and the
    // section title apply to them as well.
    OnRemoteContactsChanged(manager->GetRemoteContacts(), {});
    managerConnections_.push_back(manager->ConnectRemoteContactsChanged(
        [this](const Contacts& added, const Contacts& removed) {
            OnRemoteContactsChanged(added, removed);
        }));
    managerConnections_.push_back(
        manager->ConnectRemoteContactsCleared([this](long) { OnRemoteContactsCleared(); }));
    managerConnections_.push_back(manager->ConnectLocalContactsChanged(
        [this](const auto& added, std::uint32_t, const auto& removed) {
            OnLocalContactsChanged(added, removed);
        }));
    managerConnections_.push_back(manager->ConnectDirectEntryAdded(
        [this](std::shared_ptr<mdl::DirectEntryListContact> contact) {
            OnDirectEntryAdded(contact);
        }));
    managerConnections_.push_back(manager->ConnectDirectEntryRemoved(
        [this](std::shared_ptr<mdl::DirectEntryListContact>) { OnDirectEntryRemoved(); }));
    // An answer that changed no member still tells whether the search found anybody.
    managerConnections_.push_back(
        manager->ConnectSearchAnswered([this] { ApplyRemoteChanges({}, {}); }));
    managerConnections_.push_back(manager->ConnectHighlightChanged(
        [this](const Contacts& contacts, bool on) { OnHighlightChanged(contacts, on); }));
    // A change of the compact setting alters the height and layout of rows already shown, so the
    // list has to hear of it while it is open.
    if (services_.settings != nullptr) {
        compactConnection_ = services_.settings->ConnectSettingChanged(
            kCompactKey, [this] { OnCompactModeChanged(); });
    }
    if (services_.sms != nullptr)
        smsRunning_ = services_.sms->ConnectRunningChanged([this](bool) { RefreshContactRows(); });
    // Rows offer transfer or park while a call waits to be transferred, so setting or clearing
    // that call has to show every contact row again.
    if (services_.account != nullptr) {
        mdl::IAppStateManager& state = services_.account->GetAppStateManager();
        transferConnections_.push_back(
            state.ConnectTransferCallSet([this] { RefreshContactRows(); }));
        transferConnections_.push_back(
            state.ConnectTransferCallCleared([this] { RefreshContactRows(); }));
        if (mdl::ILocalCallManager* calls = services_.account->GetLocalCallManager()) {
            // A generic lambda, so that one handler fits both signals whatever argument each of
            // them passes.
            const auto refresh = [this](const auto&) { RefreshContactRows(); };
            callConnections_.push_back(calls->ConnectCallCreated(refresh));
            callConnections_.push_back(calls->ConnectCallTerminated(refresh));
        }
    }
}

// Works out nothing itself: each contact entry is reported as changed, and the row window showing
// it then fills itself anew. Separators are passed over, as their content does not depend on calls
// or services.
void ContactListWindow::RefreshContactRows() {
    for (ListEntry* entry : GetItems())
        if (dynamic_cast<ContactEntry*>(entry) != nullptr) ItemChanged(entry);
}

// The callbacks hold a bare `this`, so they are cut off before any member is destroyed. A signal
// arriving during the destruction of the members or the base window would otherwise run on a
// half-destroyed list.
ContactListWindow::~ContactListWindow() {
    callConnections_.clear();
    transferConnections_.clear();
    smsRunning_.disconnect();
    managerConnections_.clear();
    compactConnection_.reset();
}

VirtualListItem* ContactListWindow::CreateRowWindow() { return new ContactListItem(this); }

// Reads the setting at each call, so no copy of it has to be kept up to date; without a settings
// manager the rows are full.
bool ContactListWindow::IsCompact() const {
    return services_.settings != nullptr && services_.settings->GetInt(kCompactKey, 0) == 1;
}

// Gives the cached height of the entry's kind, or measures it by filling the probe row with the
// entry. Selection goes before compact mode: in a compact list the selected row uses kExpandedRow
// while its neighbours use kCompactRow.
int ContactListWindow::GetEntryHeight(const ListEntry& entry) const {
    const auto* separator = dynamic_cast<const SeparatorEntry*>(&entry);
    const int key = separator != nullptr ? (separator->IsBranding() ? kBrandingRow : kSeparatorRow)
                    : entry.IsSelected() ? kExpandedRow
                    : IsCompact()        ? kCompactRow
                                         : kFullRow;
    const auto known = heights_.find(key);
    // An expanded row that shows its contact's record, and a search hit that shows its matches,
    // is as tall as those details make it.
    const auto* contactEntry = dynamic_cast<const ContactEntry*>(&entry);
    // Such a height belongs to this one entry, not to its kind, so the cache is neither read nor
    // written for it. A search hit counts even when it is not expanded, because its matches are
    // listed under the row.
    const bool ownHeight = contactEntry != nullptr && contactEntry->ShowsDetails() &&
                           (key == kExpandedRow || contactEntry->HighlightsMatches());
    if (known != heights_.end() && !ownHeight) return known->second;
    if (probe_ == nullptr) {
        // A row window of its own, never bound, so that measuring disturbs no row in view.
        auto* self = const_cast<ContactListWindow*>(this);
        probe_ = new ContactListItem(self);
        probe_->Hide();
    }
    // The selection is given before the entry, so that the probe already knows whether to lay the
    // entry out as an expanded row.
    probe_->SetSelected(entry.IsSelected());
    probe_->ShowEntry(entry);
    probe_->Layout();
    // A best size of zero or less becomes 1, so that each entry takes up some height in the list.
    const int height = std::max(1, probe_->GetBestSize().y);
    // Storing an entry's own height here would give it to every other row of the same kind.
    if (!ownHeight) heights_[key] = height;
    return height;
}

// Lets the list measure the entry's row again, then scrolls to it if it is the selected one.
void ContactListWindow::Remeasure(ListEntry* entry) {
    // Asked for after the change that made it, by when the entry may be gone.
    const auto items = GetItems();
    // The pointer is merely compared here, not followed, because the entry may have been destroyed
    // since the call was asked for.
    if (std::find(items.begin(), items.end(), entry) == items.end()) return;
    ItemChanged(entry);
    // The row just expanded (or collapsed): an expanded row is shown whole.
    if (entry->IsSelected()) EnsureVisible(entry);
}

// The identity by which shown rows and contacts are matched, free of a leading "sip:".
// "sip:user@host" and "user@host" both give "user@host", while "sips:user@host" is left as it is.
std::wstring ContactListWindow::KeyOf(const mdl::RemoteListContact& contact) {
    std::wstring key = contact.GetId();
    if (key.rfind(L"sip:", 0) == 0) key.erase(0, 4);
    return key;
}

// Works out which rows must come and go so that the list shows the first `maximum` contacts by
// name. With a maximum of 2, contacts A, B and C, and rows for B and C, the wanted ones are A and
// B: A is added and C removed, although C still exists.
void ContactListWindow::CalculateGUIChanges(const Contacts& all,
                                            const std::vector<std::wstring>& shown,
                                            const Contacts& added, const Contacts& removed,
                                            Contacts& outAdded, Contacts& outRemoved, int maximum,
                                            NameOrder* order) {
    // Without a cap there is nothing to choose, so the changes pass through as they came; `all`
    // and `shown` are not used and may be empty.
    if (maximum <= 0) {
        outAdded = added;
        outRemoved = removed;
        return;
    }
    // Leads from the keys, on which the differences are computed, back to the contacts the caller
    // needs.
    std::map<std::wstring, std::shared_ptr<mdl::RemoteListContact>> byKey;
    for (const auto& contact : all)
        if (contact) byKey[KeyOf(*contact)] = contact;
    // A contact that has just left is no longer expected in `all`, yet its row may still be shown;
    // through this entry its key can be turned back into the contact.
    for (const auto& contact : removed)
        if (contact) byKey[KeyOf(*contact)] = contact;
    Contacts sorted = SortedByName(all, order);
    // Cut after sorting, so the cap keeps the first names and not the first arrivals. The casts
    // lose nothing, as `maximum` is above zero here.
    if (static_cast<size_t>(maximum) < sorted.size()) sorted.resize(static_cast<size_t>(maximum));
    std::vector<std::wstring> wanted;
    for (const auto& contact : sorted)
        if (contact) wanted.push_back(KeyOf(*contact));
    // set_difference needs both ranges sorted in the same way, so the name order is given up for
    // key order. The added contacts therefore come out by key, and placing their rows is left to
    // the list's order function.
    std::sort(wanted.begin(), wanted.end());
    std::vector<std::wstring> have = shown;
    std::sort(have.begin(), have.end());
    std::vector<std::wstring> adding;
    std::set_difference(wanted.begin(), wanted.end(), have.begin(), have.end(),
                        std::back_inserter(adding));
    std::vector<std::wstring> removing;
    std::set_difference(have.begin(), have.end(), wanted.begin(), wanted.end(),
                        std::back_inserter(removing));
    ORLISK_LOG(g_channel, orlisk::sev::debug) << L"The calculated added contacts are: ";
    for (const auto& key : adding) {
        ORLISK_LOG(g_channel, orlisk::sev::debug) << key;
        // The key comes from `all`, from which the map was filled, so this lookup finds a contact
        // and does not insert an empty one.
        outAdded.push_back(byKey[key]);
    }
    ORLISK_LOG(g_channel, orlisk::sev::debug) << L"The calculated removed contacts are: ";
    for (const auto& key : removing) {
        ORLISK_LOG(g_channel, orlisk::sev::debug) << key;
        // A shown key found in neither `all` nor `removed` has no contact to report and is passed
        // over; find is used so that the lookup adds no empty entry.
        const auto found = byKey.find(key);
        if (found != byKey.end()) outRemoved.push_back(found->second);
    }
}

// A snapshot of the contact entries with this sort group, in list order. The pointers stay owned
// by the list and hold good until the entries are removed.
std::vector<ContactEntry*> ContactListWindow::EntriesOfGroup(int group) const {
    std::vector<ContactEntry*> entries;
    for (ListEntry* entry : GetItems()) {
        auto* contact = dynamic_cast<ContactEntry*>(entry);
        if (contact != nullptr && contact->GetSortGroup() == group) entries.push_back(contact);
    }
    return entries;
}

// Turns the manager's change into a change of rows. Under a cap the two can differ: one removed
// favourite may also bring in the next contact by name, which was in no signal.
void ContactListWindow::OnRemoteContactsChanged(const Contacts& added, const Contacts& removed) {
    // The same text of 40 serves as the default both when there are no settings and when the key
    // has no value.
    const std::wstring capText =
        services_.appSettings != nullptr
            ? services_.appSettings->GetValue(L"/general/max-favourites-size", L"40")
            : std::wstring(L"40");
    const int cap = ReadFavouritesCap(capText);
    // Without a cap the rows follow `added` and `removed` alone: the list as a whole is not
    // looked at, which a presence change of a long list would pay for every time.
    std::vector<std::wstring> shown;
    Contacts all;
    if (cap > 0) {
        // What is shown is read from the entries themselves, so the comparison starts from what
        // the list really holds.
        for (ContactEntry* entry : EntriesOfGroup(ContactListEntry::kRemote)) {
            if (auto* remote = dynamic_cast<mdl::RemoteListContact*>(entry->GetContact().get()))
                shown.push_back(KeyOf(*remote));
        }
        if (services_.contacts != nullptr) all = services_.contacts->GetRemoteContacts();
    }
    Contacts outAdded;
    Contacts outRemoved;
    // nameOrder_ lives on between calls, so a change that leaves the contacts and their names
    // alone does not sort the list again.
    CalculateGUIChanges(all, shown, added, removed, outAdded, outRemoved, cap, &nameOrder_);
    ApplyRemoteChanges(outAdded, outRemoved);
}

// The sort group picks the entry's class, and with it what the row can do. The highlight reaches
// remote entries and those of the default case; direct and local entries are made without it.
std::unique_ptr<ContactEntry> ContactListWindow::MakeEntry(int group,
                                                           std::shared_ptr<mdl::Contact> contact,
                                                           bool highlight) {
    // Given to each entry made here so that its changes reach OnEntryChanged. It holds a bare
    // `this`, so an entry must not report changes once the window is gone.
    const auto changed = [this](ContactEntry& entry) { OnEntryChanged(entry); };
    switch (group) {
        case ContactListEntry::kDirectEntry:
            return std::make_unique<DirectContactListItem>(std::move(contact), changed);
        case ContactListEntry::kRemote:
            return std::make_unique<RemoteContactListItem>(*this, std::move(contact), highlight,
                                                           changed);
        case ContactListEntry::kLocal:
            return std::make_unique<LocalContactListItem>(std::move(contact), changed);
        default:
            return std::make_unique<ContactEntry>(static_cast<ContactListEntry::Group>(group),
                                                  std::move(contact), highlight, changed);
    }
}

// Judges from the current state alone and keeps nothing, so it can be asked both to draw a row and
// again when a button is pressed. An entry without a contact gets the default actions.
ContactListWindow::RowActions ContactListWindow::GetRowActions(const ContactEntry& entry) const {
    RowActions actions;
    const auto& contact = entry.GetContact();
    const auto& presentity = entry.GetPresentity();
    if (!contact) return actions;
    sip::Uri address;
    // A contact without presence can still be called by its own address; one with presence must
    // have a preferred address. The address itself is not used here, only whether there is one.
    actions.call =
        services_.calls != nullptr && (!presentity || presentity->GetPreferredUri(address));
    actions.callTooltip =
        orlisk::FillPlaceholders(Tr(L"Call %1%"), {contact->GetRemoteId().GetNumberOrAddress()});
    // Chat needs known presence and one of two routes: the chat windows with a contact that
    // supports messaging, or the collaboration service.
    actions.chat = entry.ShowsChatArea() && presentity &&
                   ((services_.chats != nullptr && presentity->SupportsMessaging()) ||
                    ChatsThroughCollaboration(entry));
    actions.idle = presentity && presentity->IsIdle();
    // The tooltip also explains why chat is not offered, and keeps unknown presence apart from
    // known presence without a device for chat.
    if (actions.chat) {
        actions.chatTooltip = actions.idle ? Tr(L"The user is currently away") : Tr(L"Start chat");
    } else if (!presentity) {
        actions.chatTooltip = orlisk::FillPlaceholders(
            Tr(L"No chat: the presence of %1% is not known"), {contact->GetDisplayName()});
    } else {
        actions.chatTooltip = orlisk::FillPlaceholders(
            Tr(L"No chat: %1% is signed in on no device that takes chat messages"),
            {contact->GetDisplayName()});
    }
    // Needs a window to write in, a message service that is running, and an entry that offers SMS.
    actions.sms = services_.smsWindows != nullptr && services_.sms != nullptr &&
                  services_.sms->IsRunning() && entry.OffersSms();
    // Park and transfer exclude each other: a camp-on call over a contact that has dialogs can be
    // parked there, and any other call waiting for a target can be transferred.
    if (mdl::ICallControl* call = TransferCall()) {
        actions.park = IsCampOnTarget(entry, *call);
        actions.transfer = !actions.park;
    }
    actions.intercom = services_.account != nullptr &&
                       services_.account->GetLocalCallManager() != nullptr && presentity &&
                       presentity->GetIntercomUri(address);
    const Services::CallInformation& information = services_.callInformation;
    // The callbacks may be unset, so each is tested before it is called. `compose` is just tested
    // here and called later, by ComposeCallInformation.
    actions.callInformation = information.offered && information.compose && information.offered();
    if (actions.callInformation) {
        const bool current = information.currentCall && information.currentCall() != nullptr;
        // Asks for the full record once; the row is shown again when it arrives.
        const mdl::ContactInfo* record = contact->GetContactInfo(mdl::Contact::kFullInfo);
        // The record is null until it has been fetched, so the e-mail button stays off at first
        // and comes on when the arriving record shows the row again.
        actions.emailAboutCall =
            current && record != nullptr &&
            !(record->email.empty() && record->email2.empty() && record->email3.empty());
        actions.smsAboutCall = current && services_.sms != nullptr && services_.sms->IsRunning() &&
                               presentity && presentity->SupportsSms();
    }
    return actions;
}

// Asks GetRowActions again, because the call may have ended or the service stopped since the
// button was drawn.
void ContactListWindow::ComposeCallInformation(ContactEntry& entry, bool email) {
    const RowActions actions = GetRowActions(entry);
    if (!(email ? actions.emailAboutCall : actions.smsAboutCall)) return;
    // The check above passes only with a `currentCall` callback and a `compose` callback, so both
    // can be called here. The call is fetched anew and may be gone by now, hence the test that
    // follows.
    auto call = services_.callInformation.currentCall();
    if (call) services_.callInformation.compose(email, entry.GetContact(), std::move(call));
}

void ContactListWindow::OnEntryChanged(ContactEntry& entry) {
    // Has to be read before ItemChanged, after which the list may already give the new height and
    // growth could not be noticed.
    const int before = GetItemHeight(IndexOf(&entry));
    ItemChanged(&entry);
    // An expanded row that grew (its card arrived) is brought wholly into view; other changes
    // leave the view where the user scrolled it.
    if (entry.IsSelected() && GetItemHeight(IndexOf(&entry)) > before) EnsureVisible(&entry);
}

// Prefers the destination as the list names it and falls back to the contact's own address when
// the contact is no list contact or its listed destination is empty.
void ContactListWindow::CallContact(ContactEntry& entry) {
    const std::shared_ptr<mdl::Contact>& contact = entry.GetContact();
    if (!contact || services_.calls == nullptr) return;
    const sip::NameAddr target = contact->GetRemoteId().GetNameAddr();
    // A server list entry is dialled by call control as the list names it.
    if (const auto* listed = dynamic_cast<const mdl::ListContact*>(contact.get())) {
        const mdl::RemoteId& shown = listed->GetEntryRemoteId();
        // The address goes before the phone number; the number is used when the entry has no
        // address.
        const std::wstring destination =
            shown.GetAddress().empty() ? shown.GetPhoneNumber() : shown.GetAddress();
        if (!destination.empty()) {
            services_.calls->PlaceCall(target, destination, contact, nullptr, true);
            return;
        }
    }
    CallNumber(entry, target);
}

// Calls a given address on behalf of the contact, with no separate destination text; also the last
// resort of CallContact.
void ContactListWindow::CallNumber(ContactEntry& entry, const sip::NameAddr& target) {
    if (!entry.GetContact() || services_.calls == nullptr) return;
    services_.calls->PlaceCall(target, entry.GetContact(), nullptr, true);
}

// True when all the parts are there: the callback that opens the collaboration service, a contact
// whose presence shows it is capable, and the server's "collaboration" feature.
bool ContactListWindow::ChatsThroughCollaboration(const ContactEntry& entry) const {
    const auto& presentity = entry.GetPresentity();
    if (!services_.openCollaboration || !presentity || services_.account == nullptr ||
        !presentity->IsCollaborationCapable())
        return false;
    // The settings can be null, in which case the feature counts as switched off.
    const auto settings = services_.account->GetRemoteSettingsManager()->GetRemoteSettings();
    return settings && settings->IsFeatureEnabled(L"collaboration");
}

// Where both routes are open, collaboration goes before the chat window.
void ContactListWindow::StartChat(ContactEntry& entry) {
    if (!GetRowActions(entry).chat) return;
    if (ChatsThroughCollaboration(entry)) {
        const sip::Uri& uri = entry.GetPresentity()->GetUri();
        // The service is given "user@host", without a scheme or parameters.
        services_.openCollaboration(orlisk::Utf8ToWideString(uri.user() + "@" + uri.host()));
        return;
    }
    // `chats` cannot be null here: chat was offered and the collaboration route was ruled out,
    // which leaves the route that requires it.
    services_.chats->OpenChat(*entry.GetContact());
}

void ContactListWindow::StartSms(ContactEntry& entry) {
    // Passing this check also means that the contact and the SMS windows exist, so neither is
    // tested again below.
    if (!GetRowActions(entry).sms) return;
    const std::shared_ptr<mdl::Contact>& contact = entry.GetContact();
    sip::Uri preferred;
    // Stays empty when the presence names no preferred address; the recipient is then described by
    // the contact's own address alone.
    std::wstring number;
    if (entry.GetPresentity() && entry.GetPresentity()->GetPreferredUri(preferred))
        number = orlisk::Utf8ToWideString(preferred.user());
    services_.smsWindows->OpenSmsFrame(
        std::make_shared<mdl::IndividualContact>(contact->GetRemoteId().GetNameAddr(), *contact),
        number, L"");
}

// The call that waits for a transfer target, or null. Having no account reads the same as having
// no such call, so callers test one thing.
mdl::ICallControl* ContactListWindow::TransferCall() const {
    return services_.account != nullptr ? services_.account->GetAppStateManager().GetTransferCall()
                                        : nullptr;
}

// Parking applies when the call is a camp-on call and the contact has at least one dialog. Dialog
// information that has already gone counts as none, and the row then offers a plain transfer.
bool ContactListWindow::IsCampOnTarget(const ContactEntry& entry, mdl::ICallControl& call) const {
    if (!call.IsCampOnCall() || !entry.GetContact()) return false;
    const auto dialogs = entry.GetContact()->GetDialogs().lock();
    return dialogs && !dialogs->GetDialogs().empty();
}

// Tells the application state that the waiting call has its target. DropCall does not use this,
// since it moves a call named by its channel and not the one waiting for a target.
void ContactListWindow::TransferIssued() {
    if (services_.account != nullptr)
        services_.account->GetAppStateManager().FireTransferTargetChosen();
}

// Lists the contact's numbers without repeats and, where allowed, voicemail. The ids follow the
// positions, so the third number has kFirstTransferNumberId + 2. Voicemail must stay the last
// item, because TransferToVoicemail looks for it there.
std::vector<ContactListWindow::TransferMenuItem> ContactListWindow::GetTransferMenu(
    const ContactEntry& entry) const {
    std::vector<TransferMenuItem> menu;
    const auto& contact = entry.GetContact();
    if (!contact) return menu;
    const auto add = [&menu](const std::wstring& number) {
        const int id = kFirstTransferNumberId + static_cast<int>(menu.size());
        // Numbers past the id range are left out, so that no id runs into those used for something
        // else.
        if (id > kLastTransferId) return;
        // Compared as plain text, so the first of two equal numbers keeps its place, while the
        // same number written with other spacing is listed again.
        for (const TransferMenuItem& item : menu)
            if (item.text == number) return;
        menu.push_back({id, number});
    };
    // Added first so that the contact's own number or address heads the menu; the work, mobile,
    // home and other numbers follow.
    add(contact->GetRemoteId().GetNumberOrAddress());
    // Until the full record has arrived, the menu holds the contact's own number alone, besides
    // voicemail.
    if (const mdl::ContactInfo* record = contact->GetContactInfo(mdl::Contact::kFullInfo)) {
        for (const auto* group : {&record->workNumbers, &record->mobileNumbers,
                                  &record->homeNumbers, &record->otherNumbers}) {
            for (const auto& phone : *group)
                if (!phone.number.empty()) add(phone.number);
        }
    }
    const auto& presentity = entry.GetPresentity();
    // Besides the permission, voicemail needs presence whose address has a user part.
    if (presentity && !presentity->GetUri().user().empty() &&
        IsTransferToVoicemailAllowed(services_.attendantView && services_.attendantView(),
                                     services_.settings))
        menu.push_back({kTransferToVoicemailId, Tr(L"Transfer to voicemail")});
    return menu;
}

// Turns the chosen text into an address by the account's rules and transfers the waiting call
// there.
void ContactListWindow::TransferToNumber(const ContactEntry& entry, const std::wstring& number) {
    mdl::ICallControl* call = TransferCall();
    mdl::UserAccount* account = services_.account;
    if (call == nullptr || account == nullptr || !entry.GetContact()) return;
    sip::NameAddr target;
    try {
        mdl::NormalizeContactUri(*account, number, target);
    } catch (const sip::ParseException&) {
        // TransferIssued is not reached on this path, so the call goes on waiting and another
        // target can be chosen.
        ORLISK_LOG(g_channel, orlisk::sev::info)
            << L"ContactListWindow::TransferToNumber: not an address: " << number;
        return;
    }
    target.displayName() = orlisk::ToNarrowString(entry.GetSortText());
    // The options decide here whether the transfer goes to the target's voicemail; without options
    // it does not.
    const mdl::CallOptions* options =
        services_.calls != nullptr ? services_.calls->GetCallOptions() : nullptr;
    TransferCallTo(*call, mdl::RemoteId(target, false),
                   options != nullptr && options->transferToVoicemail);
}

// Builds the menu again, so the transfer takes place only if voicemail is still offered for this
// contact.
void ContactListWindow::TransferToVoicemail(const ContactEntry& entry) {
    mdl::ICallControl* call = TransferCall();
    if (call == nullptr) return;
    const std::vector<TransferMenuItem> menu = GetTransferMenu(entry);
    // Looks at the last item, where GetTransferMenu puts voicemail. A menu with items also proves
    // that the entry has a contact, which is used below without a test.
    if (menu.empty() || menu.back().id != kTransferToVoicemailId) return;
    // Recorded in the shared call options too, when there are any; the transfer itself gets `true`
    // directly and does not depend on them.
    if (mdl::CallOptions* options =
            services_.calls != nullptr ? services_.calls->GetCallOptions() : nullptr)
        options->transferToVoicemail = true;
    TransferCallTo(*call, entry.GetContact()->GetRemoteId(), true);
}

// The common end of both transfers. Diversions are bypassed only if the call options say so, and
// the state is told after the call has been given its target.
void ContactListWindow::TransferCallTo(mdl::ICallControl& call, const mdl::RemoteId& target,
                                       bool toVoicemail) {
    const mdl::CallOptions* options =
        services_.calls != nullptr ? services_.calls->GetCallOptions() : nullptr;
    call.TransferTo(target, options != nullptr && options->transferBypassDiversion, toVoicemail,
                    true);
    TransferIssued();
}

// Hands the waiting call over with TransferToNameAddr, the same call that DropCall uses for a
// camp-on target, and then reports the target as chosen.
void ContactListWindow::ParkOn(const ContactEntry& entry) {
    mdl::ICallControl* call = TransferCall();
    if (call == nullptr || !entry.GetContact()) return;
    call->TransferToNameAddr(entry.GetContact()->GetRemoteId());
    TransferIssued();
}

// Transfers the call named by the dropped channel id to the contact. The result tells whether the
// drop named a call of ours: true also for a call that has already ended, although nothing is
// transferred then.
bool ContactListWindow::DropCall(const ContactEntry& entry, const std::wstring& channelId) {
    mdl::UserAccount* account = services_.account;
    mdl::ILocalCallManager* calls = account != nullptr ? account->GetLocalCallManager() : nullptr;
    // An empty id is not looked up and is refused like an unknown one.
    const auto call = calls != nullptr && !channelId.empty() ? calls->GetCall(channelId) : nullptr;
    if (!call || !entry.GetContact()) {
        // At most 64 characters of the id are logged, so that a long dropped text does not flood
        // the log.
        ORLISK_LOG(g_channel, orlisk::sev::info)
            << L"ContactListWindow::DropCall: refused, no call of ours: "
            << channelId.substr(0, 64);
        return false;
    }
    if (call->GetState() == mdl::ILocalCallChannel::kTerminated) return true;
    const auto remote = call->GetRemoteContact();
    // Owns itself once it closes by itself.
    auto* card = new mdl::ZiruDerItem(services_.cards, mdl::ZiruDerItemType::Notice,
                                      mdl::ZiruDerCloseMode::Default);
    // The other side may have no contact, in which case its name is left empty in the card.
    card->AddTextMember(orlisk::FillPlaceholders(
        Tr(L"Blind transfer: %1% to %2%"),
        {remote ? remote->GetDisplayName() : std::wstring(), entry.GetSortText()}));
    card->SetAutoClose(mdl::ZiruDerAutoClose::Short);
    const mdl::RemoteId& target = entry.GetContact()->GetRemoteId();
    // The same choice as GetRowActions makes between park and transfer, taken for the dropped call
    // instead of the waiting one.
    if (IsCampOnTarget(entry, *call))
        call->TransferToNameAddr(target);
    else
        call->TransferTo(target, false, false, true);
    return true;
}

// Starts a one-way call that the other device is asked to answer by itself.
void ContactListWindow::StartIntercom(ContactEntry& entry) {
    sip::Uri intercom;
    const auto& presentity = entry.GetPresentity();
    mdl::UserAccount* account = services_.account;
    if (!presentity || !presentity->GetIntercomUri(intercom) || account == nullptr ||
        account->GetLocalCallManager() == nullptr)
        return;
    // The contact's intercom address, filled in by the test above, is called here and not its
    // usual address; the display name is the one the row sorts by.
    sip::NameAddr target(intercom);
    target.displayName() = orlisk::ToNarrowString(entry.GetSortText());
    // Send-only audio: our voice goes out and none is asked for in return.
    const auto call = account->GetLocalCallManager()->CreateOutgoing(
        target, nullptr, true, mdl::kRtpSendOnly, mdl::AnswerMode::Auto, true);
    if (!call) {
        ORLISK_LOG(g_channel, orlisk::sev::info)
            << L"ContactListWindow::StartIntercom: no call may start now";
    }
}

// Collects all the entries that go and come and gives them to the list in one update. remoteCount_
// must stay equal to the number of remote rows, since the section title depends on it. Called with
// nothing added or removed, it still brings the title up to date.
void ContactListWindow::ApplyRemoteChanges(const Contacts& added, const Contacts& removed) {
    std::vector<ListEntry*> going;
    // The entries are walked only when something is removed; a pure addition has no need of them.
    const auto rows =
        removed.empty() ? std::vector<ContactEntry*>() : EntriesOfGroup(ContactListEntry::kRemote);
    for (const auto& contact : removed) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](ContactEntry* entry) {
            return entry->GetContact() == contact;
        });
        // With a favourites cap many contacts have no row. They are passed over before the count
        // is touched, or the count would fall below the rows shown.
        if (row == rows.end()) continue;
        going.push_back(*row);
        --remoteCount_;
    }
    std::vector<std::unique_ptr<ListEntry>> coming;
    for (const auto& contact : added) {
        if (!contact) continue;
        coming.push_back(MakeEntry(ContactListEntry::kRemote, contact, highlight_));
        ++remoteCount_;
    }
    // A search that the server answered with nobody says so where its contacts would be.
    const bool searching =
        services_.contacts != nullptr && !services_.contacts->GetSearchText().empty();
    // The title stays while there are rows or a search. When the last row goes, it disappears if
    // the search text is empty, and turns into the message of no matches if it is not.
    if (remoteCount_ != 0 || searching) {
        const std::wstring title = !searching          ? Tr(L"Favourites")
                                   : remoteCount_ != 0 ? Tr(L"Contacts")
                                                       : Tr(L"No contacts match the search");
        if (contactsSeparator_ != nullptr) {
            // An unchanged title is left alone, which saves a repaint on each presence change.
            if (contactsSeparator_->GetLabel() != title) {
                contactsSeparator_->SetLabel(title);
                ItemChanged(contactsSeparator_);
            }
        } else {
            auto separator =
                std::make_unique<SeparatorEntry>(ContactListEntry::kContactsSeparator, title);
            // The raw pointer is noted before the ownership moves to the list, so that later calls
            // can relabel or remove the title.
            contactsSeparator_ = separator.get();
            coming.push_back(std::move(separator));
        }
    } else if (contactsSeparator_ != nullptr) {
        going.push_back(contactsSeparator_);
        // Cleared at once, because the entry belongs to the list, which drops it in the update
        // below.
        contactsSeparator_ = nullptr;
    }
    if (!coming.empty() || !going.empty()) UpdateItems(std::move(coming), going);
}

// Also records the new separator in searchSeparator_, so the caller has to put the returned entry
// into the list; otherwise the pointer would be left without its entry.
std::unique_ptr<SeparatorEntry> ContactListWindow::MakeSearchSeparator() {
    const std::wstring source =
        services_.contacts != nullptr ? services_.contacts->GetLocalSourceName() : std::wstring();
    auto separator = std::make_unique<SeparatorEntry>(
        ContactListEntry::kSearchSeparator,
        orlisk::FillPlaceholders(Tr(L"%1% Search Result"), {source}));
    searchSeparator_ = separator.get();
    return separator;
}

// Adds the local contacts present at the start. Later changes go through OnLocalContactsChanged,
// which can also remove.
void ContactListWindow::AddLocalContacts(const mdl::IContactListManager::ListContacts& contacts) {
    if (contacts.empty()) return;
    std::vector<std::unique_ptr<ListEntry>> coming;
    // The section title comes with the first local contacts and is not added a second time.
    if (localCount_ == 0 && searchSeparator_ == nullptr) coming.push_back(MakeSearchSeparator());
    for (const auto& contact : contacts)
        coming.push_back(MakeEntry(ContactListEntry::kLocal, contact, false));
    localCount_ += static_cast<int>(contacts.size());
    AddItems(std::move(coming));
}

void ContactListWindow::OnRemoteContactsCleared() {
    // The manager holds none of them any more: the rows say which went.
    Contacts shown;
    for (ContactEntry* entry : EntriesOfGroup(ContactListEntry::kRemote)) {
        if (auto remote = std::dynamic_pointer_cast<mdl::RemoteListContact>(entry->GetContact()))
            shown.push_back(remote);
    }
    // Goes past the cap calculation, which would ask the manager for contacts it has just given
    // up; here the shown rows themselves are the list of what must go.
    ApplyRemoteChanges({}, shown);
}

// The local counterpart of ApplyRemoteChanges: no cap, no highlight, and a title that exists
// exactly while there are local rows.
void ContactListWindow::OnLocalContactsChanged(
    const mdl::IContactListManager::ListContacts& added,
    const mdl::IContactListManager::ListContacts& removed) {
    std::vector<ListEntry*> going;
    const auto rows = EntriesOfGroup(ContactListEntry::kLocal);
    for (const auto& contact : removed) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](ContactEntry* entry) {
            return entry->GetContact() == contact;
        });
        // A contact without a row is passed over and not counted, so that localCount_ stays equal
        // to the rows.
        if (row == rows.end()) continue;
        going.push_back(*row);
        --localCount_;
    }
    std::vector<std::unique_ptr<ListEntry>> coming;
    for (const auto& contact : added) {
        if (!contact) continue;
        coming.push_back(MakeEntry(ContactListEntry::kLocal, contact, false));
        ++localCount_;
    }
    // Judged after both the removals and the additions. When the single local contact is replaced
    // by another, the count goes from 1 to 0 and back to 1, and the title stays in place.
    if (localCount_ == 0 && searchSeparator_ != nullptr) {
        going.push_back(searchSeparator_);
        searchSeparator_ = nullptr;
    } else if (localCount_ != 0 && searchSeparator_ == nullptr) {
        coming.insert(coming.begin(), MakeSearchSeparator());
    }
    if (!coming.empty() || !going.empty()) UpdateItems(std::move(coming), going);
}

// The list holds at most one directly entered number: the old row goes before the new one comes.
void ContactListWindow::OnDirectEntryAdded(const std::shared_ptr<mdl::Contact>& contact) {
    if (directEntry_ != nullptr) RemoveItem(directEntry_);
    auto entry = MakeEntry(ContactListEntry::kDirectEntry, contact, false);
    // Taken before the move, which leaves `entry` empty.
    directEntry_ = entry.get();
    AddItem(std::move(entry));
}

void ContactListWindow::OnDirectEntryRemoved() {
    if (directEntry_ == nullptr) return;
    // The member is cleared before the entry is removed, so that nothing running during the
    // removal can find a pointer to it.
    RemoveItem(std::exchange(directEntry_, nullptr));
}

void ContactListWindow::OnHighlightChanged(const Contacts& contacts, bool on) {
    // Remembered for remote rows made later; the rows already shown are changed one by one below.
    highlight_ = on;
    const auto rows = EntriesOfGroup(ContactListEntry::kRemote);
    for (const auto& contact : contacts) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](ContactEntry* entry) {
            return entry->GetContact() == contact;
        });
        // The signal can name contacts that have no row, for instance those beyond the favourites
        // cap.
        if (row == rows.end()) continue;
        (*row)->SetHighlightMatches(on);
        ItemChanged(*row);
    }
}

void ContactListWindow::OnCompactModeChanged() {
    // The cached heights were measured in the old layout. They go first, so that the rows handled
    // below are measured anew and not given an old height.
    heights_.clear();
    if (services_.contacts == nullptr) return;
    services_.contacts->Search(services_.contacts->GetSearchText());
    const Contacts all = services_.contacts->GetRemoteContacts();
    ApplyRemoteChanges({}, all);
    ApplyRemoteChanges(all, {});
    mdl::IContactListManager::ListContacts local;
    for (const auto& contact : services_.contacts->GetLocalContacts()) local.push_back(contact);
    // Taken out and put back so that the local rows are made anew; the title goes with the last of
    // them and returns with the first.
    OnLocalContactsChanged({}, local);
    OnLocalContactsChanged(local, {});
    // The rows of other entries (separators, the typed number) take the new heights too.
    for (ListEntry* entry : GetItems()) ItemChanged(entry);
}

// Null when there is no current entry or when it is a separator.
std::shared_ptr<mdl::Contact> ContactListWindow::GetCurrentContact() const {
    const auto* entry = dynamic_cast<const ContactEntry*>(GetCurrentItem());
    return entry != nullptr ? entry->GetContact() : nullptr;
}

// Like GetCurrentContact, but for the selected entry, the one shown expanded; the two can differ.
std::shared_ptr<mdl::Contact> ContactListWindow::GetSelectedContact() const {
    const auto* entry = dynamic_cast<const ContactEntry*>(GetSelectedItem());
    return entry != nullptr ? entry->GetContact() : nullptr;
}

// Opens one message addressed to the listed contacts whose records are at hand. Contacts without a
// record or a first e-mail address are left out.
bool ContactListWindow::EmailListedContacts() {
    const std::wstring client = services_.settings != nullptr
                                    ? services_.settings->GetString(L"/general/e-mail-client", L"")
                                    : std::wstring();
    // A set, so that an address shared by several contacts appears once.
    std::set<std::wstring> addresses;
    for (ListEntry* item : GetItems()) {
        auto* entry = dynamic_cast<ContactEntry*>(item);
        // The direct entry is what the user typed, not a listed contact, so it gets no mail.
        if (entry == nullptr || entry->GetSortGroup() == ContactListEntry::kDirectEntry) continue;
        // Asking for the full record starts its fetch; this time it gives nothing.
        const mdl::ContactInfo* record =
            entry->GetContact()->GetContactInfo(mdl::Contact::kFullInfo);
        if (record != nullptr && !record->email.empty()) addresses.insert(record->email);
    }
    // Mail clients differ in how they split an address list, so the configured client's name
    // decides between a semicolon and a comma.
    const wchar_t separator =
        client.find(Tr(L"Microsoft Outlook")) != std::wstring::npos ? L';' : L',';
    return OpenMailto(L"mailto:" + MailtoAddresses(addresses, separator));
}

// Separators are dropped, and the remaining contacts keep the order of `entries`.
std::vector<std::shared_ptr<mdl::Contact>> ContactListWindow::SmsRecipients(
    const std::vector<ListEntry*>& entries) const {
    std::vector<std::shared_ptr<mdl::Contact>> recipients;
    for (ListEntry* item : entries) {
        auto* entry = dynamic_cast<ContactEntry*>(item);
        if (entry == nullptr) continue;
        // A remote contact must have presence that supports SMS. Entries of other groups are taken
        // without that test.
        if (entry->GetSortGroup() == ContactListEntry::kRemote &&
            !(entry->GetPresentity() && entry->GetPresentity()->SupportsSms()))
            continue;
        recipients.push_back(entry->GetContact());
    }
    return recipients;
}

void ContactListWindow::SmsListedContacts() {
    if (services_.openGroupSms) services_.openGroupSms(SmsRecipients(GetItems()));
}

// Collects the entries between this title and the next one, relying on the list order. For title
// A, a1, title B, b1 and the separator B, the entry a1 is passed over while `inside` is false, B
// switches it on, and b1 alone is taken.
void ContactListWindow::SmsGroup(const SeparatorEntry& separator) {
    std::vector<ListEntry*> section;
    bool inside = false;
    for (ListEntry* item : GetItems()) {
        const auto* other = dynamic_cast<const SeparatorEntry*>(item);
        // The branding bar does not end a section. Met inside one it is collected too, and
        // SmsRecipients drops it because it is no contact entry.
        if (other != nullptr && !other->IsBranding()) {
            if (inside) break;
            inside = other == &separator;
            continue;
        }
        if (inside) section.push_back(item);
    }
    if (services_.openGroupSms) services_.openGroupSms(SmsRecipients(section));
}

// Sends the contact's new presence in one of two forms, depending on the server's features. An
// `availability` of 1 means available, 2 not available, and anything else leaves it undetermined.
// The outcome arrives later in OnPresenceResult.
void ContactListWindow::SetPresenceForContact(ContactEntry& entry, const std::wstring& activity,
                                              int availability, const std::wstring& endTime,
                                              const std::wstring& role, const std::wstring& note) {
    const auto& presentity = entry.GetPresentity();
    mdl::UserAccount* account = services_.account;
    if (!presentity || account == nullptr) return;
    // Made at the entry's first change and reused afterwards. The entry keeps both the setter and
    // its result connection, so they stay together.
    if (entry.GetPresenceSetter() == nullptr) {
        auto setter = std::make_unique<mdl::presence::PresenceSetter>(*account, *account,
                                                                      account->GetTicketManager());
        const auto result = setter->ConnectResult([this](long code) { OnPresenceResult(code); });
        entry.SetPresenceSetter(std::move(setter), result);
    }
    const auto settings = account->GetRemoteSettingsManager()->GetRemoteSettings();
    using mdl::presence::Availability;
    const Availability available = availability == 1   ? Availability::Available
                                   : availability == 2 ? Availability::NotAvailable
                                                       : Availability::None;
    if (settings && settings->IsFeatureEnabled(L"presenceUntilNextWorkingDay")) {
        // The colleague is one path segment, "user@host": a scheme or parameters in it would
        // change the request's target.
        const sip::Uri uri = presentity->GetUri();
        const std::wstring owner = orlisk::Utf8ToWideString(uri.user() + "@" + uri.host());
        mdl::presence::OwnPresenceFields fields;
        fields.availability = available;
        fields.endText = endTime;
        // Fields that the contact's presence does not support stay unset here, so the request does
        // not claim to change them.
        if (presentity->SupportsActivityUpdate()) fields.activity = activity;
        if (presentity->SupportsRoleUpdate()) fields.role = role;
        if (presentity->SupportsNoteUpdate()) fields.note = note;
        entry.GetPresenceSetter()->Put(owner, fields, false);
        return;
    }
    // Without the feature, a whole presence document is posted instead, carrying every value, so
    // callers must pass the current role and note along if those are to be kept.
    mdl::PidfContents document;
    document.SetEntity(presentity->GetUri());
    mdl::PidfData* data = document.NewData();
    data->SetActivity(activity);
    // The same texts that GetAvailable gives and OpenCustomActivity reads back: "true", "false",
    // or empty for undetermined.
    data->SetAvailable(availability == 1 ? L"true" : availability == 2 ? L"false" : L"");
    data->SetUntil(endTime);
    data->SetNote(note);
    data->SetRole(role);
    std::ostringstream body;
    document.encodeParsed(body);
    entry.GetPresenceSetter()->Post(settings ? settings->GetSetPresenceUrl() : std::wstring(),
                                    body.str());
}

// Opens the dialog with the current activity, availability and end filled in, and sends the choice
// once it is made.
void ContactListWindow::OpenCustomActivity(ContactEntry& entry) {
    const auto& presentity = entry.GetPresentity();
    mdl::UserAccount* account = services_.account;
    if (!presentity || services_.presenceDialogs == nullptr || account == nullptr) return;
    const std::wstring available = presentity->GetAvailable();
    const int availability = available == L"true" ? 1 : available == L"false" ? 2 : 0;
    std::optional<wxDateTime> end;
    // An empty end time leaves `end` unset, so the dialog starts without one.
    if (!presentity->GetUntil().empty()) {
        wxDateTime parsed;
        // An end that does not read opens nothing.
        if (!ParseIsoDateTime(presentity->GetUntil(), parsed)) return;
        end = parsed;
    }
    // The callback refers to the entry, which may leave the list while the dialog is open, so the
    // entry itself is given the connection to hold.
    entry.SetDialogConnection(services_.presenceDialogs->OpenCustomActivity(
        Tr(L"Custom activity"), presentity->GetActivity(), availability, end,
        [this, &entry](const CustomActivityChoice& choice) {
            const auto settings =
                services_.account->GetRemoteSettingsManager()->GetRemoteSettings();
            // The choice is an index into the activities. The settings are fetched again when it
            // arrives and may have become shorter or be gone, so the index is checked before use.
            if (!settings || choice.activity >= settings->GetActivities().size()) return;
            std::wstring endTime;
            // A fixed end goes before the next working day; with neither chosen the end time stays
            // empty.
            if (choice.endSet) {
                if (!FormatIsoDateTime(choice.end, endTime)) return;
            } else if (choice.untilNextWorkingDay) {
                endTime = mdl::presence::kUntilNextWorkingDay;
            }
            // Role and note are read when the choice arrives, not when the dialog opened, so a
            // change made in between is kept.
            const auto& presentity = entry.GetPresentity();
            SetPresenceForContact(entry, settings->GetActivities()[choice.activity].id,
                                  choice.availability, endTime, presentity->GetRole(),
                                  presentity->GetNote());
        }));
}

// Passes on what the user may edit in the contact's future presences.
void ContactListWindow::OpenFuturePresences(ContactEntry& entry) {
    if (services_.presenceDialogs == nullptr) return;
    const auto& presentity = entry.GetPresentity();
    // With no presence known there is nothing to restrict by, so the dialog opens with everything
    // allowed.
    if (!presentity) {
        services_.presenceDialogs->OpenFuturePresences(entry.GetContact(), true, true, true, true);
        return;
    }
    services_.presenceDialogs->OpenFuturePresences(
        entry.GetContact(), presentity->GetFuturePresenceAccess() == L"WRITE",
        presentity->SupportsActivityUpdate(), presentity->SupportsRoleUpdate(),
        presentity->SupportsNoteUpdate());
}

// Receives the result of each setter made in SetPresenceForContact; 0 stands for success, and any
// other value is shown to the user as a failure status.
void ContactListWindow::OnPresenceResult(long result) {
    if (result == 0) {
        ORLISK_LOG(g_channel, orlisk::sev::info) << L"ContactListWindow::OnPresenceResult, set";
        return;
    }
    ORLISK_LOG(g_channel, orlisk::sev::warning)
        << L"ContactListWindow::OnPresenceResult, failed: " << result;
    ShowPresenceFailure(result);
}

// Shows a card with a plain message. For a status other than 401 and 500 it adds a link to the
// number: 404 gets "more...", while 401 has its own text and 500 the general one alone.
void ContactListWindow::ShowPresenceFailure(long status) {
    // Owns itself once published; it goes 30 s later.
    auto* card = new mdl::ZiruDerItem(services_.cards, mdl::ZiruDerItemType::Notice,
                                      mdl::ZiruDerCloseMode::Default);
    card->AddTextMember(status == 401 ? Tr(L"You are not allowed to set presence")
                                      : Tr(L"An error occured when setting presence"));
    card->SetIcon(mdl::ZiruDerIcon::Exclamation);
    if (status != 401 && status != 500) {
        const std::wstring details = orlisk::FillPlaceholders(
            Tr(L"Received an http error message: %1%"), {std::to_wstring(status)});
        mdl::IZiruDerItemMember* more = card->AddTextMember(Tr(L"more..."));
        // The service pointer and the text are copied into the callback in place of `this`,
        // because the card owns itself and may still be clicked after the list window is gone.
        more->ConnectClicked(
            [notices = services_.notices, details] {
                if (notices != nullptr) notices->ShowNotification(details);
            },
            false);
    }
    card->SetAutoClose(mdl::ZiruDerAutoClose::Short);
}

// Voicemail transfers need both the attendant view and the configuration switch; a missing switch
// or missing settings count as not allowed.
bool IsTransferToVoicemailAllowed(bool attendantView, const mdl::ISettingsManager* settings) {
    return attendantView && settings != nullptr &&
           settings->GetBool(L"/configuration/transferToVoicemail", false);
}

}  // namespace gui
