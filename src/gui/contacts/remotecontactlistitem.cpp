/*
 * Carries out the actions on one server contact and reports their results as cards. An action
 * first picks its route from the current settings, asks a question where one is needed, and then
 * starts an asynchronous request whose answer comes back through a signal connection held by the
 * row. Status and page requests keep only the latest answer connected, while buddy-list and delete
 * requests are collected so that each can report. The callbacks capture the row itself, so those
 * connections must not outlive it.
 */
#include "contacts/remotecontactlistitem.h"

#include <wx/intl.h>
#include <boost/algorithm/string/replace.hpp>

#include "appservices/inotificationmanager.h"
#include "contacts/contactlistwindow.h"
#include "contacts/ipersonalcontactframemanager.h"
#include "engine/account/useraccount.h"
#include "engine/contacts/icontactmanager.h"
#include "engine/contacts/listcontact.h"
#include "engine/core/contact.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/http/httprequest.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/urlescape.h"
#include "orliskutils/urlquery.h"
#include "presence/iziruderitemmember.h"
#include "presence/ziruderitem.h"
#include "sip_manager/ua/presentity.h"
#include "toolkit/messagedialog.h"

namespace gui {

namespace {

orlisk::LogChannel g_channel(L"ContactListWindow");

std::wstring Tr(const wchar_t* text) { return wxGetTranslation(text).ToStdWstring(); }

std::wstring Fill(const wchar_t* text, const std::wstring& value) {
    return orlisk::FillPlaceholders(Tr(text), {value});
}

// Both ends count: 200 and 299 are successes, 199 and 300 are failures.
bool Succeeded(long code) { return code >= 200 && code <= 299; }

// The card texts of a contact-status answer, by the status it names.
struct StatusTexts {
    const wchar_t* status;
    const wchar_t* done;
    const wchar_t* failed;
};
// The first column is compared exactly with the status named in the answer, so a new status needs
// a row here before its result can produce a card. Only the success texts have a place for the
// contact's name.
constexpr StatusTexts kStatusTexts[] = {
    {L"CONTACT", L"%1% was removed from your favorite list", L"Failed to remove contact"},
    {L"BLOCKED", L"%1% is now blocked", L"Failed to block contact"},
    {L"FAVORITE", L"%1% was added to your favorite list", L"Failed to add contact"},
    {L"VIP", L"%1% is now VIP", L"Failed to make contact a VIP"},
};

}  // namespace

// personalContactApi_ is computed through list_, so list_ has to stay declared before it in the
// class.
RemoteContactListItem::RemoteContactListItem(ContactListWindow& list,
                                             std::shared_ptr<mdl::Contact> contact,
                                             bool highlightMatches,
                                             const std::function<void(ContactEntry&)>& changed)
    : ContactEntry(kRemote, std::move(contact), highlightMatches, changed),
      list_(list),
      personalContactApi_(PersonalContactApi()) {}

RemoteContactListItem::~RemoteContactListItem() {
    // No answer, box or card may reach the entry once it is gone.
    statusResult_.disconnect();
    listRequests_.clear();
    pageSuccess_.disconnect();
    pageFailure_.disconnect();
    // Released after its two connections are cut, so ending a request that is still under way
    // cannot post a card.
    pageRequest_.reset();
}

// A missing account or missing remote settings count as the feature being off, which sends the
// callers on to the other two routes.
bool RemoteContactListItem::ContactStatusOn() const {
    mdl::UserAccount* account = list_.GetServices().account;
    if (account == nullptr) return false;
    const auto settings = account->GetRemoteSettingsManager()->GetRemoteSettings();
    return settings && settings->IsFeatureEnabled(L"contactStatus");
}

// Reads the setting as it is now, unlike the member personalContactApi_, which keeps the value
// from the row's construction.
bool RemoteContactListItem::PersonalContactApi() const {
    const mdl::ISettingsManager* settings = list_.GetServices().settings;
    return settings != nullptr && settings->GetBool(L"/configuration/personalcontactapi", false);
}

// Without a presence entity the status is empty. That equals none of the status names, so the
// callers treat the contact as neither blocked nor already removed.
std::wstring RemoteContactListItem::CurrentStatus() const {
    return GetPresentity() ? GetPresentity()->GetContactStatus() : std::wstring();
}

bool RemoteContactListItem::IsInList() const {
    return GetPresentity() && GetPresentity()->IsInList();
}

std::wstring RemoteContactListItem::BuddyAddress() const {
    if (!GetPresentity()) return {};
    const sip::Uri& uri = GetPresentity()->GetUri();
    return orlisk::Utf8ToWideString(uri.user() + "@" + uri.host());
}

// The cast also yields null for a missing contact or one of another type; the URI is then empty.
std::wstring RemoteContactListItem::ListUri() const {
    const auto* listed = dynamic_cast<const mdl::ListContact*>(GetContact().get());
    return listed != nullptr ? listed->GetId() : std::wstring();
}

std::wstring RemoteContactListItem::EditContactsAddress(const std::wstring& operation) const {
    mdl::UserAccount* account = list_.GetServices().account;
    if (account == nullptr) return {};
    const auto settings = account->GetRemoteSettingsManager()->GetRemoteSettings();
    const std::wstring base = settings ? settings->GetEditContactsUrl() : std::wstring();
    // Callers take an empty address as a sign to do nothing.
    if (base.empty()) return {};
    // A list URI may carry "&" or "=" in its parameters.
    orlisk::UrlQuery query(base);
    query.AddParameter(L"operation", orlisk::UrlEscape(operation, true));
    query.AddParameter(L"uri", orlisk::UrlEscape(ListUri(), true));
    return query.ToString();
}

void RemoteContactListItem::Ask(const std::wstring& caption, const std::wstring& message,
                                long style, std::function<void()> affirmative) {
    auto* box = new MessageDialog(&list_, caption, message, style, wxART_QUESTION);
    // Assigning to the scoped connection cuts the previous box's handler, so an older box still on
    // screen no longer has any effect. The handler also goes with the row, which its callback
    // captures.
    confirmation_ = box->accepted.connect(std::move(affirmative));
}

// Only the buddy-list route checks whether the contact is already listed; the other two send the
// request regardless.
void RemoteContactListItem::AddToFavorites() {
    if (ContactStatusOn()) {
        RequestContactStatus(ContactStatus::Favorite);
    } else if (PersonalContactApi()) {
        if (!IsInList()) ChangeBuddyList(true);
    } else {
        SendPageRequest(L"add", true);
    }
}

void RemoteContactListItem::RemoveFromFavorites() {
    const std::wstring status = CurrentStatus();
    const bool feature = ContactStatusOn();
    // With the feature on, the status decides and "CONTACT" means there is nothing to remove; with
    // it off, list membership decides.
    if (feature ? status == L"CONTACT" : !IsInList()) return;
    // A blocked contact goes back to "CONTACT" without a question.
    if (feature && status == L"BLOCKED") {
        RemoveFromFavoritesNow();
        return;
    }
    // The list named in the question follows the status: a VIP is asked about as "Remove from
    // VIP?", and a status that is neither VIP nor favourite, an empty one included, uses the plain
    // word for a list.
    const std::wstring list = status == L"VIP"        ? Tr(L"VIP")
                              : status == L"FAVORITE" ? Tr(L"favourites")
                                                      : Tr(L"list");
    Ask(Fill(L"Remove from %1%?", list),
        Tr(L"This contact will be removed from your favourites list."), wxYES | wxNO,
        [this] { RemoveFromFavoritesNow(); });
}

// The route is chosen again here because the box is modeless and the settings may have changed
// between the question and the answer.
void RemoteContactListItem::RemoveFromFavoritesNow() {
    if (ContactStatusOn())
        RequestContactStatus(ContactStatus::Contact);
    else if (PersonalContactApi())
        ChangeBuddyList(false);
    else
        SendPageRequest(L"remove", false);
}

// There is no other route for this status, so nothing happens while the feature is off. The same
// holds for blocking.
void RemoteContactListItem::MakeVip() {
    if (ContactStatusOn()) RequestContactStatus(ContactStatus::Vip);
}

void RemoteContactListItem::BlockContact() {
    if (!ContactStatusOn() || CurrentStatus() == L"BLOCKED") return;
    const std::wstring message =
        IsInList() ? Tr(L"This contact will be removed from your favourites list and all calls "
                        L"from this contact will be blocked.")
                   : Tr(L"All calls from this contact will be blocked.");
    Ask(Fill(L"Block %1%?", GetSortText()), message, wxOK | wxCANCEL,
        [this] { OnBlockConfirmed(); });
}

void RemoteContactListItem::OnBlockConfirmed() {
    // Checked again, since the feature may have been switched off while the box was open.
    if (ContactStatusOn()) RequestContactStatus(ContactStatus::Blocked);
}

void RemoteContactListItem::DeleteContact() {
    // The box reads "&" as a mnemonic mark.
    std::wstring name = GetSortText();
    // "R&D" becomes "R&&D", which the box shows as "R&D" again. Only this copy is changed; the
    // cards use the plain name.
    boost::replace_all(name, L"&", L"&&");
    Ask(Tr(L"Delete Contact?"),
        Fill(L"The contact for %1% will be permanently deleted and cannot be recovered. Are you "
             L"sure?",
             name),
        wxYES | wxNO, [this] { OnDeleteConfirmed(); });
}

void RemoteContactListItem::OnDeleteConfirmed() {
    mdl::UserAccount* account = list_.GetServices().account;
    // The contact-status feature plays no part in deleting. Without the personal-contact setting,
    // the page gets the same "remove" operation as for a favourite, and the card uses that
    // operation's texts.
    if (!PersonalContactApi()) {
        SendPageRequest(L"remove", false);
        return;
    }
    if (account == nullptr || account->GetContactManager() == nullptr) return;
    ForgetAnsweredRequests();
    listRequests_.emplace_back(
        account->GetContactManager()->DeletePersonalContact(GetContact(), [this](long code, auto) {
            OnListResult(code, L"%1% was deleted", L"Failed to delete contact");
        }));
}

void RemoteContactListItem::EditContact() {
    // Uses the value stored at construction, so changing the setting affects editing only in rows
    // created afterwards. If the editor manager or the contact is missing, nothing opens; there is
    // no fallback to the page.
    if (personalContactApi_) {
        IPersonalContactFrameManager* editors = list_.GetServices().personalContacts;
        if (editors != nullptr && GetContact()) editors->EditContact(GetContact());
        return;
    }
    const std::wstring address = EditContactsAddress(L"edit");
    // openPage may be unset, and calling an empty function object would throw.
    if (address.empty() || !list_.GetServices().openPage) return;
    list_.GetServices().openPage(Tr(L"Edit contact") + L" " + GetSortText(), address);
}

// Both directions add their connection to listRequests_ instead of replacing one, so an add
// followed quickly by a remove still gets two cards.
void RemoteContactListItem::ChangeBuddyList(bool add) {
    mdl::UserAccount* account = list_.GetServices().account;
    if (account == nullptr || account->GetContactManager() == nullptr) return;
    ForgetAnsweredRequests();
    mdl::contact::IContactManager& contacts = *account->GetContactManager();
    if (add) {
        listRequests_.emplace_back(contacts.AddToBuddylist(BuddyAddress(), [this](long code, auto) {
            OnListResult(code, L"%1% was added to your favorite list", L"Failed to add contact");
        }));
    } else {
        listRequests_.emplace_back(
            contacts.RemoveFromBuddylist(BuddyAddress(), [this](long code, auto) {
                OnListResult(code, L"%1% was removed from your favorite list",
                             L"Failed to remove contact");
            }));
    }
}

void RemoteContactListItem::ForgetAnsweredRequests() {
    // Erasing a scoped connection disconnects it, so only those already disconnected may go;
    // dropping a live one would lose its card. Doing this before each new request keeps the vector
    // from growing with every change.
    std::erase_if(listRequests_, [](const auto& request) { return !request.connected(); });
}

void RemoteContactListItem::OnListResult(long code, const wchar_t* done, const wchar_t* failed) {
    // The name is read when the answer arrives, not when the request was sent. On failure the code
    // is passed on, which gives the card its link to the details.
    if (Succeeded(code))
        PostCard(Fill(done, GetSortText()), std::nullopt);
    else
        PostCard(Tr(failed), code);
}

void RemoteContactListItem::RequestContactStatus(ContactStatus::ContactStatusID status) {
    mdl::UserAccount* account = list_.GetServices().account;
    if (account == nullptr || account->GetContactManager() == nullptr) return;
    statusRequest_ = account->GetContactManager()->CreateContactStatusRequest(BuddyAddress());
    // Connected before Set, so that the answer finds its handler. The assignment also drops the
    // handler of an earlier status request, so of two quick changes only the later one can post a
    // card.
    statusResult_ = statusRequest_->ConnectSetCompleted(
        [this](const auto&, long code, long, const mdl::contact::ContactStatus& answered) {
            OnContactStatusResult(code, answered);
        });
    statusRequest_->Set(
        mdl::contact::ContactStatus{.set = true, .status = ContactStatusToString(status)});
}

void RemoteContactListItem::OnContactStatusResult(long code,
                                                  const mdl::contact::ContactStatus& status) {
    // An answer without the flag produces no card, whatever its code.
    if (!status.set) return;
    for (const StatusTexts& texts : kStatusTexts) {
        // The texts follow the status in the answer, not the one requested. "BLOCKED" with code
        // 200 reports the contact as blocked; with code 403 it gives the failure text and passes
        // 403 to the card.
        if (status.status != texts.status) continue;
        OnListResult(code, texts.done, texts.failed);
        return;
    }
    ORLISK_LOG(g_channel, orlisk::sev::info)
        << L"RemoteContactListItem::OnContactStatusResult, unknown status " << status.status;
}

void RemoteContactListItem::SendPageRequest(const std::wstring& operation, bool add) {
    mdl::UserAccount* account = list_.GetServices().account;
    const std::wstring address = EditContactsAddress(operation);
    // No request and no card result when the address or the account is missing.
    if (address.empty() || account == nullptr) return;
    // The old handlers are cut before the old request is replaced, so its end cannot be reported
    // as the outcome of the new one.
    pageSuccess_.disconnect();
    pageFailure_.disconnect();
    // Replacing the request abandons the one before, with any answer it had not given yet.
    pageRequest_ = std::make_unique<mdl::HttpRequest<mdl::StoreMemPolicy>>(
        *account, address, mdl::HttpRequestBase::SuccessCallback{},
        mdl::HttpRequestBase::FailureCallback{});
    // The constructor receives empty callbacks; the results come through these two signals, which
    // are connected before Get starts the request.
    pageSuccess_ = pageRequest_->ConnectOnSuccess([this, add](long) {
        PostCard(Fill(add ? L"%1% was added to the contact list"
                          : L"%1% was removed from the contact list",
                      GetSortText()),
                 std::nullopt);
    });
    pageFailure_ = pageRequest_->ConnectOnFailure([this, add](int, long status) {
        PostCard(Tr(add ? L"Failed to add contact" : L"Failed to remove contact"), status);
    });
    pageRequest_->Get();
}

void RemoteContactListItem::PostCard(const std::wstring& heading, std::optional<long> failure) {
    // Owns itself once it closes by itself.
    auto* card = new mdl::ZiruDerItem(list_.GetServices().cards, mdl::ZiruDerItemType::Notice,
                                      mdl::ZiruDerCloseMode::Default);
    card->AddTextMember(heading);
    if (failure) {
        card->SetIcon(mdl::ZiruDerIcon::Exclamation);
        const std::wstring details =
            Fill(L"Received an http error message: %1%", std::to_wstring(*failure));
        mdl::INotificationManager* notices = list_.GetServices().notices;
        // Held in a single member: a new failure card takes the connection over and the previous
        // card's link stops responding, while a success card leaves it alone. The callback
        // captures the notification manager and the finished text, such as one ending in 404, but
        // not the row.
        detailLink_ = card->AddTextMember(Tr(L"more..."))
                          ->ConnectClicked(
                              [notices, details] {
                                  if (notices != nullptr) notices->ShowNotification(details);
                              },
                              false);
    }
    card->SetAutoClose(mdl::ZiruDerAutoClose::Short);
}

}  // namespace gui
