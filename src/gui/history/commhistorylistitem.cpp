/*
 * Shows one history entry in a reusable row window and carries out the row's actions. ShowEntry
 * binds the window to an entry and derives texts, images and buttons from it; since the window can
 * be handed another entry later, replies and questions are tied to the entry and use only list and
 * entry. Most of the header is painted into empty sizer slots, and the media and dial buttons are
 * real windows only while the row is hovered or focused. Selecting the row opens the expansion,
 * whose buttons and panels are built on first need.
 */
#include "history/commhistorylistitem.h"

#include <ctime>
#include <fstream>
#include <utility>

#include <glib.h>
#include <wx/artprov.h>
#include <wx/clipbrd.h>
#include <wx/dc.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/utils.h>
#include <boost/algorithm/string/replace.hpp>

#include "appservices/inotificationmanager.h"
#include "calls/callcontrolstatusmenu.h"
#include "calls/icallmanager.h"
#include "desktop/relativedate.h"
#include "engine/account/iappstatemanager.h"
#include "engine/account/useraccount.h"
#include "engine/contacts/contactdocument.h"
#include "engine/contacts/icontactmanager.h"
#include "engine/contacts/icontactstatusrequest.h"
#include "engine/core/activityinfo.h"
#include "engine/core/icallcontrol.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/ivcardcache.h"
#include "engine/core/remoteid.h"
#include "engine/core/subscribingindividualcontact.h"
#include "engine/history/icommhistorymanager.h"
#include "history/commhistoryentry.h"
#include "history/commhistorylistwindow.h"
#include "history/faxpanel.h"
#include "history/mediaplaybutton.h"
#include "history/mediaplayerpanel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/urlquery.h"
#include "presence/iziruderitemmember.h"
#include "presence/ziruderitem.h"
#include "sip_manager/ua/presentity.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/parseexception.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/fittedtext.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/messagedialog.h"
#include "toolkit/palette.h"
#include "toolkit/textlayout.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

orlisk::LogChannel g_historyRowChannel(L"gui");

using mdl::commhist::HistoryItem;

const wxColour kRed(169, 0, 0);
// Width of the gap that stands in for the media button, so that rows without media keep a place
// there.
constexpr int kSpacer = 32;

// The values serve as offsets for the menu ids in PopUpStateMenu and as input of
// ContactStatusToString, so the two must agree with any change here.
enum ContactStatusId { kFavourite = 0, kContact = 1, kVip = 2, kBlocked = 3 };

const wxBitmap& Image(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

std::wstring Tr(const wchar_t* text) { return wxGetTranslation(text).ToStdWstring(); }

// Works on its own copy of the text and replaces every marker in it: "%1%h" with "2" gives "2h".
std::wstring Fill(std::wstring text, const std::wstring& value) {
    boost::replace_all(text, L"%1%", value);
    return text;
}

// These keys are compared with the entry's state and sent in requests, so they are never
// translated; the menu has its own labels. An unknown value gives an empty key.
const wchar_t* ContactStatusToString(int state) {
    switch (state) {
        case kFavourite: return L"FAVORITE";
        case kContact: return L"CONTACT";
        case kVip: return L"VIP";
        case kBlocked: return L"BLOCKED";
        default: return L"";
    }
}

// Gives the image name without its extension, which ShowEntry appends.
std::wstring KindIcon(const HistoryItem& item) {
    switch (item.itemType) {
        case HistoryItem::OUTGOING_CALL: return L"outgoing_call_small";
        case HistoryItem::MISSED_CALL:
        case HistoryItem::VOICEMAIL:
        case HistoryItem::IM: return L"missed_call_small";
        case HistoryItem::FAX: return L"fax_small";
        case HistoryItem::RECORDING: {
            // The related call is held weakly, so lock() may give null even when the list has an
            // element. A recording then falls back to its own icon instead of the direction of its
            // call.
            const auto call = item.relatedItems.empty() ? nullptr : item.relatedItems[0].lock();
            if (call && call->itemType == HistoryItem::INCOMING_CALL) return L"incoming_call_small";
            if (call && call->itemType == HistoryItem::OUTGOING_CALL) return L"outgoing_call_small";
            return L"recording_small";
        }
        default: return L"incoming_call_small";
    }
}

// A media item needs both flags to lose its bold title: a voicemail that was seen but not played
// stays bold.
bool IsBold(const HistoryItem& item) { return !item.isSeen || (item.IsMedia() && !item.isPlayed); }

// The item's local start time as the toolkit's date.
wxDateTime StartTime(const HistoryItem& item) {
    // An item without a start time is dated now, so the date line always has something to format.
    if (!item.startTime) return wxDateTime::Now();
    const std::time_t seconds = item.startTime->time_since_epoch().count();
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    // wxDateTime counts months from zero as tm_mon does, but wants the full year: a tm_year of 124
    // becomes 2024.
    return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(fields.tm_mday),
                      static_cast<wxDateTime::Month>(fields.tm_mon), fields.tm_year + 1900,
                      static_cast<wxDateTime::wxDateTime_t>(fields.tm_hour),
                      static_cast<wxDateTime::wxDateTime_t>(fields.tm_min),
                      static_cast<wxDateTime::wxDateTime_t>(fields.tm_sec));
}

// A one-off card that closes itself; with `status` it is a failure with a "more..." link.
void PostCard(CommHistoryListWindow& list, CommHistoryEntry& entry, const std::wstring& text,
              long status = 0) {
    // Owns itself once armed.
    auto* card = new mdl::ZiruDerItem(list.GetServices().cards, mdl::ZiruDerItemType::Notice,
                                      mdl::ZiruDerCloseMode::Default);
    card->AddTextMember(text);
    // Zero stands for success: the card then has neither the exclamation icon nor the link.
    if (status != 0) {
        card->SetIcon(mdl::ZiruDerIcon::Exclamation);
        const std::wstring details =
            Fill(Tr(L"Received an http error message: %1%"), std::to_wstring(status));
        mdl::INotificationManager* notices = list.GetServices().notices;
        // The connection lives in the entry, so the next failure card of the same entry takes it
        // over and the older card's link stops answering. The handler copies the details text and
        // the notices pointer and needs neither list nor row.
        entry.moreLink = card->AddTextMember(Tr(L"more..."))
                             ->ConnectClicked(
                                 [notices, details] {
                                     if (notices != nullptr) notices->ShowNotification(details);
                                 },
                                 false);
    }
    // Comes last, after all members are in, because the card owns itself from here on.
    card->SetAutoClose(mdl::ZiruDerAutoClose::Long);
}

mdl::IRemoteSettings* RemoteSettingsOf(const HistoryServices& services) {
    if (services.account == nullptr) return nullptr;
    return services.account->GetRemoteSettingsManager()->GetRemoteSettings().get();
}

// Without an account or remote settings each feature reads as off, which sends the favourite
// actions to the buddy list and leaves VIP and Blocked without effect.
bool FeatureOn(const HistoryServices& services, const wchar_t* feature) {
    const mdl::IRemoteSettings* remote = RemoteSettingsOf(services);
    return remote != nullptr && remote->IsFeatureEnabled(feature);
}

bool PersonalContactApi(const HistoryServices& services) {
    return services.account != nullptr && services.account->GetSettingsManager()->GetBool(
                                              L"/configuration/personalcontactapi", false);
}

mdl::contact::IContactManager* ContactManagerOf(const HistoryServices& services) {
    return services.account != nullptr ? services.account->GetContactManager() : nullptr;
}

// The reply to a contact-status request: every entry of the contact learns the new state, and
// a card says what happened.
void OnContactStateResult(CommHistoryListWindow& list, CommHistoryEntry& entry,
                          const mdl::contact::IContactStatusRequest& request, long status,
                          const mdl::contact::ContactStatus& contactStatus) {
    // A reply that carries no state has nothing to pass on or to announce.
    if (!contactStatus.set) return;
    const bool ok = status >= 200 && status <= 299;
    // The favourite flag is false because the status text decides; CommHistoryEntry looks at the
    // flag only when that text is empty. Entries are updated before the card is posted.
    if (ok) list.DistributeContactState(request.GetId(), contactStatus.status, false);
    struct Texts {
        const wchar_t* state;
        const wchar_t* done;
        const wchar_t* failed;
    };
    // The table holds the untranslated source texts; Tr runs when a card is made, so the static
    // table does not freeze one language.
    static const Texts kTexts[] = {
        {L"CONTACT", L"%1% was removed from your favorite list", L"Failed to remove contact"},
        {L"BLOCKED", L"%1% is now blocked", L"Failed to block contact"},
        {L"FAVORITE", L"%1% was added to your favorite list", L"Failed to add contact"},
        {L"VIP", L"%1% is now VIP", L"Failed to make contact a VIP"},
    };
    // Only the four known states have a card. On another state the loop ends without one, although
    // a successful change has already been distributed.
    for (const Texts& texts : kTexts) {
        if (contactStatus.status != texts.state) continue;
        if (ok)
            PostCard(list, entry, Fill(Tr(texts.done), entry.shownName));
        else
            PostCard(list, entry, Tr(texts.failed), status);
        return;
    }
}

// Only sends the request. The entry keeps its old state until OnContactStateResult distributes the
// new one, so a failed request leaves nothing to undo.
void SetContactState(CommHistoryListWindow& list, CommHistoryEntry& entry, int state) {
    const std::wstring& contactId = entry.GetItem()->remoteParty.contactId;
    mdl::contact::IContactManager* contacts = ContactManagerOf(list.GetServices());
    if (contactId.empty() || contacts == nullptr) return;
    const std::wstring key = ContactStatusToString(state);
    // Choosing the state the entry already has costs no request and posts no card.
    if (entry.HasContactState() && entry.GetContactState() == key) return;
    // Entry members hold both the request and its reply connection. A second choice made before
    // the answer replaces them, and the first answer is then no longer heard.
    entry.statusRequest = contacts->CreateContactStatusRequest(contactId);
    // The raw pointer is valid whenever the handler runs, because statusReply is a scoped
    // connection inside that same entry and ends with it.
    CommHistoryEntry* target = &entry;
    entry.statusReply = entry.statusRequest->ConnectSetCompleted(
        [&list, target](const std::shared_ptr<mdl::contact::IContactStatusRequest>& request,
                        long status, long, const mdl::contact::ContactStatus& contactStatus) {
            if (request) OnContactStateResult(list, *target, *request, status, contactStatus);
        });
    // Sent after the handler is connected, so that even an immediate answer finds it.
    entry.statusRequest->Set(mdl::contact::ContactStatus{.set = true, .status = key});
}

// Without the contact-status feature the buddy list holds the favourites.
void ChangeBuddyList(CommHistoryListWindow& list, CommHistoryEntry& entry, bool add) {
    // A copy, because the reply arrives later and must name the contact the change was made for,
    // whatever the item's contactId has become by then.
    const std::wstring contactId = entry.GetItem()->remoteParty.contactId;
    mdl::contact::IContactManager* contacts = ContactManagerOf(list.GetServices());
    if (contacts == nullptr) return;
    CommHistoryEntry* target = &entry;
    auto reply = [&list, target, contactId, add](long status,
                                                 std::shared_ptr<mdl::contact::DocumentObject>) {
        if (status >= 200 && status <= 299) {
            PostCard(list, *target,
                     Fill(Tr(add ? L"%1% was added to the contact list"
                                 : L"%1% was removed from the contact list"),
                          target->shownName));
            // The buddy list knows only membership, so the state spread to the rows is derived
            // from the action: added gives FAVORITE, removed gives CONTACT.
            list.DistributeContactState(contactId, add ? L"FAVORITE" : L"CONTACT", add);
        } else {
            PostCard(list, *target,
                     Tr(add ? L"Failed to add contact" : L"Failed to remove contact"), status);
        }
    };
    entry.buddyListReply = add ? contacts->AddToBuddylist(contactId, reply)
                               : contacts->RemoveFromBuddylist(contactId, reply);
}

void AddToFavourites(CommHistoryListWindow& list, CommHistoryEntry& entry) {
    if (entry.GetItem()->remoteParty.contactId.empty()) return;
    const HistoryServices& services = list.GetServices();
    // With the feature the favourite is a contact state and SetContactState drops a repeated
    // choice itself. Without it the check for an existing favourite has to be made below.
    if (FeatureOn(services, L"contactStatus")) {
        SetContactState(list, entry, kFavourite);
        return;
    }
    const bool favourite = entry.HasContactState() && entry.GetContactState() == L"FAVORITE";
    if (PersonalContactApi(services) && !favourite) ChangeBuddyList(list, entry, true);
}

void RemoveFromFavourites(CommHistoryListWindow& list, CommHistoryEntry& entry) {
    if (entry.GetItem()->remoteParty.contactId.empty()) return;
    const HistoryServices& services = list.GetServices();
    if (FeatureOn(services, L"contactStatus")) {
        SetContactState(list, entry, kContact);
        return;
    }
    // Unlike adding, removing is not checked against the known state first; the request goes out
    // whenever the personal contact setting is on.
    if (PersonalContactApi(services)) ChangeBuddyList(list, entry, false);
}

}  // namespace

CommHistoryListItem::CommHistoryListItem(CommHistoryListWindow& list)
    : VirtualListItem(&list, wxVERTICAL, "CommHistoryListItem"), list_(list) {
    BuildHeader();
    expansionSizer_ = new wxBoxSizer(wxVERTICAL);
    mediaLine_ = new wxBoxSizer(wxHORIZONTAL);
    expansionSizer_->Add(mediaLine_, 0, wxEXPAND);
    // The expansion is in the sizer from the start and hidden right away, so opening a row later
    // only toggles it and never changes the order of the row's parts.
    GetSizer()->Add(expansionSizer_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    GetSizer()->Hide(expansionSizer_);
    // Bound to the row because the context menu pops up from it and its choices arrive here; the
    // menu itself is made only at the first right click.
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { CopyNumber(); }, kCopyNumberId);
    Bind(wxEVT_RIGHT_UP, &CommHistoryListItem::OnContextMenu, this);
    Bind(wxEVT_SET_FOCUS, &CommHistoryListItem::OnRowFocus, this);
    Bind(wxEVT_KILL_FOCUS, &CommHistoryListItem::OnFocusLeaving, this);
}

CommHistoryListItem::~CommHistoryListItem() = default;

// Builds two lines of text slots beside a button area. The slots are sizer spacers without
// windows: the sizer computes their rectangles, and PaintContent, OnMotion and the refresh calls
// read them back.
void CommHistoryListItem::BuildHeader() {
    headerSizer_ = new wxBoxSizer(wxHORIZONTAL);
    // The slot takes the image's size even while no chevron is drawn, so hovering moves nothing in
    // the row.
    const wxSize chevron = Image(L"chevron_up.png").GetLogicalSize();
    chevronSlot_ = headerSizer_->Add(chevron.x, chevron.y, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 3);

    auto* middle = new wxBoxSizer(wxVERTICAL);
    auto* first = new wxBoxSizer(wxHORIZONTAL);
    statusSlot_ = first->Add(20, 20, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // No minimum width: a long title is cut to what the buttons leave.
    titleSlot_ = first->Add(0, GetCharHeight() + 2, 1, wxEXPAND);
    // The title has its own font object: UpdateTitleFont changes its weight without touching the
    // row's font, which the date and number use.
    titleFont_ = GetFont();
    titleColour_ = GetForegroundColour();
    auto* second = new wxBoxSizer(wxHORIZONTAL);
    noteColour_ = Palette::Current().Ink(L"contactlistitem-notetext", wxColour(80, 80, 80),
                                         GetBackgroundColour());
    // Lines the second line up with the title: the status slot above is 20 wide with a border of 5
    // on both sides, which makes 30.
    second->AddSpacer(30);
    kindSlot_ = second->Add(16, 16, 0, wxALIGN_CENTER_VERTICAL | wxALL, 1);
    // Starts with no width; LayOutDate sets it to the measured text, which places the number right
    // behind the date.
    dateSlot_ = second->Add(0, GetCharHeight(), 0, wxALIGN_CENTER_VERTICAL);
    numberSlot_ = second->Add(0, GetCharHeight(), 0, wxALIGN_CENTER_VERTICAL | wxTOP, 1);
    numberSlot_->Show(false);
    middle->Add(first, 0, wxEXPAND);
    middle->Add(second, 0, wxEXPAND);
    headerSizer_->Add(middle, 1, wxEXPAND);

    buttonSizer_ = new wxBoxSizer(wxHORIZONTAL);
    mediaSizer_ = new wxBoxSizer(wxHORIZONTAL);
    mediaSlot_ = mediaSizer_->Add(kSpacer, 1);
    buttonSizer_->Add(mediaSizer_, 0, wxALIGN_CENTER_VERTICAL);
    // Needs mediaSizer_ in place, as the button is put in front of the spacer just added.
    // ShowMediaButton later shows one of the two.
    MakeMediaButton();
    headerSizer_->Add(buttonSizer_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    GetSizer()->Add(headerSizer_, 0, wxEXPAND | wxALL, 5);

    Bind(wxEVT_MOTION, &CommHistoryListItem::OnMotion, this);
}

// The action buttons come with the first entry the row opens: the rows a first paint makes and
// a scroll passes over never open, and three native buttons each were a third of their cost.
void CommHistoryListItem::BuildActionLine() {
    // Both ShowExpansionPanel and UpdateActionButtons call this before they use the buttons, and a
    // row window builds them once for its lifetime.
    if (actionButtonSizer_ != nullptr) return;
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    // Clicks beside the buttons are the row's own.
    line->AddStretchSpacer(1);
    actionButtonSizer_ = new wxBoxSizer(wxHORIZONTAL);
    addContactButton_ = MakeButton(kAddContactButtonId, L"add_contact_small", _("Create Contact"));
    addContactButton_->Bind(wxEVT_BUTTON, &CommHistoryListItem::OnAddContactButton, this);
    stateButton_ = MakeButton(kStateButtonId, L"favorite_hollow", _("Set this contact's state"));
    stateButton_->Bind(wxEVT_BUTTON, &CommHistoryListItem::OnStateButton, this);
    deleteButton_ = MakeButton(kDeleteButtonId, L"remove_small", _("Delete item"));
    deleteButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AskToDelete(); });
    for (wxWindow* button :
         {static_cast<wxWindow*>(addContactButton_), static_cast<wxWindow*>(stateButton_),
          static_cast<wxWindow*>(deleteButton_)})
        actionButtonSizer_->Add(button, 0, wxLEFT, 3);
    line->Add(actionButtonSizer_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    expansionSizer_->Add(line, 0, wxEXPAND | wxLEFT, 30);
}

// Takes a base name: "remove_small" gives "remove_small_n.png" for the normal image, and the bare
// name goes to LoadStateBitmaps for the other states.
wxBitmapButtonEx* CommHistoryListItem::MakeButton(int id, const std::wstring& images,
                                                  const wxString& tip) {
    auto* button = new wxBitmapButtonEx(this, id, Image(images + L"_n.png"), wxDefaultPosition,
                                        wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
    button->LoadStateBitmaps(images);
    button->SetToolTip(tip);
    return button;
}

// Null when the row has no entry yet or one of another kind; callers that can run at such a time
// check for it.
CommHistoryEntry* CommHistoryListItem::GetHistoryEntry() const {
    return dynamic_cast<CommHistoryEntry*>(GetEntry());
}

CommHistoryListItem::ItemPtr CommHistoryListItem::GetItem() const {
    const CommHistoryEntry* entry = GetHistoryEntry();
    return entry != nullptr ? entry->GetItem() : nullptr;
}

// ---- Showing an entry ----------------------------------------------------------------------

void CommHistoryListItem::ShowEntry(const ListEntry& shown) {
    // The list hands its own entries, which the row's actions change.
    auto& entry = const_cast<CommHistoryEntry&>(dynamic_cast<const CommHistoryEntry&>(shown));
    const ItemPtr& item = entry.GetItem();
    // These two come first: the dial and transfer buttons below test the item's destination, and
    // the status icon reads the presence entity of the entry's contact.
    list_.DeriveDestination(*item);
    list_.WatchParty(entry);
    UpdateTitle(entry);
    UpdateTitleFont(*item);
    // The tooltip was the last entry's image or title; the next pointer move sets this one's.
    if (!GetToolTipText().empty()) UnsetToolTip();
    titleColour_ =
        item->itemType == HistoryItem::MISSED_CALL || item->itemType == HistoryItem::VOICEMAIL
            ? Palette::Readable(kRed, GetBackgroundColour())
            : GetForegroundColour();
    kindIconName_ = KindIcon(*item) + L".png";
    kind_ = Image(kindIconName_);
    // Bidi control characters could show the digits in another order, so the drawn number is
    // neutralised. CopyNumber takes the item's own text instead.
    number_ = orlisk::NeutraliseBidiControls(item->remoteParty.number);
    ShowMediaButton(item);
    // A folded row keeps its panel as long as it shows the same item, so opening it again builds
    // nothing. A window that moved on to another item must drop it, or it would hold the former
    // item's panel.
    if (shown.IsSelected())
        ShowExpansionPanel(entry);
    else if (panelItem_ != item)
        DropExpansionPanel();
    // The dial button is settled before the transfer button, which is placed behind it in the tab
    // order.
    RebuildDialButton();
    UpdateTransferButton();
    UpdateStatusIcon(entry);
    UpdateDateLine(shown.IsSelected());
    // New panels show themselves: the expansion follows the entry again.
    GetSizer()->Show(expansionSizer_, shown.IsSelected(), true);
    // Must follow the recursive Show, which reveals the create and state buttons alike; for a
    // selected row this hides whichever does not apply.
    UpdateActionButtons(false);
    UpdateMediaButton();
    UpdateChevron();
    // Whoever handed the entry lays the row out and paints it, once, at its place.
}

void CommHistoryListItem::UpdateTitle(CommHistoryEntry& entry) {
    // The party's name comes from the server; it also shows whole as the tooltip and on cards.
    const std::wstring name = orlisk::NeutraliseBidiControls(list_.TitleOf(entry));
    if (title_ != name) {
        title_ = name;
        RefreshRect(titleSlot_->GetRect());
    }
    // Stored even when the drawn title is unchanged: the window may have got another entry with
    // the same name, and that entry's cards need it too.
    entry.shownName = name;
}

void CommHistoryListItem::UpdateTitleFont(const HistoryItem& item) {
    const wxFontWeight weight = IsBold(item) ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL;
    // Rows mostly keep their weight from item to item, and an equal weight needs no repaint.
    if (titleFont_.GetWeight() == weight) return;
    titleFont_.SetWeight(weight);
    RefreshRect(titleSlot_->GetRect());
}

// Maps the party's activity id to an image through the activity list in the remote settings.
// Without a contact, an activity or those settings the blank image stays and the tooltip is empty.
void CommHistoryListItem::UpdateStatusIcon(const CommHistoryEntry& entry) {
    std::wstring image = L"empty_stat.png";
    statusTip_.clear();
    const auto entity = entry.GetPresentity();
    const mdl::IRemoteSettings* remote = RemoteSettingsOf(list_.GetServices());
    const std::wstring activity = entity ? entity->GetActivity() : L"";
    if (!activity.empty() && remote != nullptr) {
        for (const mdl::ActivityInfo& known : remote->GetActivities()) {
            // An id missing from the list leaves the icon blank, and so does a listed one whose
            // availability is neither 1 nor 0.
            if (known.id != activity) continue;
            if (known.availability == 1) {
                image = L"green_stat.png";
                statusTip_ = _("Available");
            } else if (known.availability == 0) {
                image = L"red_stat.png";
                statusTip_ = _("Please don't disturb");
            }
            break;
        }
    }
    statusImageName_ = image;
    status_ = Image(image);
}

// A folded row shows the date alone. A selected one appends the duration and a separator for the
// number: 75 seconds with a number adds "  |  1m 15s  | ", and the number itself is drawn from its
// own slot.
void CommHistoryListItem::UpdateDateLine(bool selected) {
    const ItemPtr item = GetItem();
    if (!item) return;
    std::wstring text = FormatRelativeDate(wxDateTime::Now(), StartTime(*item), selected);
    if (selected) {
        // Starts from the item's own length, which also remains in use when a media item's related
        // call is gone.
        int duration = item->duration;
        if (item->itemType == HistoryItem::VOICEMAIL || item->itemType == HistoryItem::FAX ||
            item->itemType == HistoryItem::RECORDING || item->itemType == HistoryItem::IM) {
            // A media item's length is its call's.
            if (const auto call =
                    item->relatedItems.empty() ? nullptr : item->relatedItems[0].lock())
                duration = call->duration;
        }
        // Calls that never lasted, such as missed ones with a duration of 0, get no length.
        if (duration > 0) text += L"  |  " + FormatDuration(duration);
        if (!item->remoteParty.number.empty()) text += L"  | ";
    }
    date_ = text;
    if (CommHistoryEntry* entry = GetHistoryEntry()) LayOutDate(*entry);
    // The number is measured only for a row that shows it.
    const bool numberShown = selected && !item->remoteParty.number.empty();
    if (numberShown) numberSlot_->SetMinSize(wxSize(GetTextExtent(number_).x, GetCharHeight()));
    numberSlot_->Show(numberShown);
}

void CommHistoryListItem::LayOutDate(CommHistoryEntry& entry) {
    // Tells the list first that this entry holds laid-out texts, since the list decides how long
    // they are kept.
    list_.KeepLaidOut(entry);
    entry.dateText.Set(date_, GetFont());
    dateSlot_->SetMinSize(wxSize(entry.dateText.GetSize().x, GetCharHeight()));
}

// Hours and minutes appear only when above zero, seconds always: 3725 gives "1h 2m 5s", 3600 gives
// "1h 0s" and 0 gives "0s".
std::wstring CommHistoryListItem::FormatDuration(int seconds) {
    std::wstring text;
    const int hours = seconds / 3600;
    const int minutes = seconds % 3600 / 60;
    if (hours > 0) text += Fill(Tr(L"%1%h"), std::to_wstring(hours)) + L" ";
    if (minutes > 0) text += Fill(Tr(L"%1%m"), std::to_wstring(minutes)) + L" ";
    return text + Fill(Tr(L"%1%s"), std::to_wstring(seconds % 60));
}

// One button for the row's life, made with the row and handed from item to item: making and
// destroying a GTK button for each media row scrolled into view cost 40% of binding rows, and
// making it when the row showed its first media item made those page-downs the slowest.
void CommHistoryListItem::MakeMediaButton() {
    // Made without an item; ShowMediaButton sets one before the button can be shown.
    mediaButton_ = new MediaPlayButton(this, nullptr);
    mediaButton_->Hide();
    mediaButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PressMediaButton(); });
    WatchFocus(mediaButton_);
    mediaSizer_->Prepend(mediaButton_, 0, wxALIGN_CENTER_VERTICAL);
    // Hears changes of whichever item the player handles. UpdateMediaButton then compares the
    // player's item with the row's, so a row whose item just stopped being current returns to
    // idle.
    playerState_ = list_.GetMediaPlayer()->ConnectStateChanged(
        [this](const ItemPtr&) { UpdateMediaButton(); });
}

void CommHistoryListItem::ShowMediaButton(const ItemPtr& item) {
    const bool media = item->IsMedia();
    if (media) mediaButton_->SetItem(item);
    // The sizer flag changes only when the row turns from media to non-media or back. It reserves
    // the button's place while hidden, which PaintButton relies on for the rectangle it draws
    // into.
    if (media != mediaRow_) {
        // A drawn button keeps its place; a row without media gives it up.
        mediaSizer_->GetItem(mediaButton_)
            ->SetFlag(wxALIGN_CENTER_VERTICAL | (media ? wxRESERVE_SPACE_EVEN_IF_HIDDEN : 0));
    }
    mediaRow_ = media;
    // Button and spacer exclude each other by item type, but the button's window also needs a live
    // row; otherwise its image is painted.
    mediaButton_->Show(media && live_);
    mediaSlot_->Show(!media);
}

// The inline player and the fax panel are made when a row opens: scrolling through folded rows
// then costs no player or panel per row.
void CommHistoryListItem::ShowExpansionPanel(const CommHistoryEntry& entry) {
    BuildActionLine();
    const ItemPtr& item = entry.GetItem();
    // Showing the same item again keeps the existing panel and whatever state it has. panelItem_
    // is set for types without a panel as well, so they pass this test next time.
    if (panelItem_ != item) {
        DropExpansionPanel();
        panelItem_ = item;
        if (item->itemType == HistoryItem::VOICEMAIL || item->itemType == HistoryItem::RECORDING) {
            mediaPanel_ =
                new MediaPlayerPanel(this, list_.GetMediaPlayer(), item, list_.GetServices());
            mediaLine_->Add(mediaPanel_, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
        } else if (item->itemType == HistoryItem::FAX) {
            faxPanel_ = new FaxPanel(this, item);
            mediaLine_->Add(faxPanel_, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
        }
    }
    // A frame above zero is taken as a running throbber. Comparing it with the entry's flag starts
    // or stops the animation only on a real difference, so repeated calls do not restart it.
    if (faxPanel_ != nullptr && entry.faxDownloading != (faxPanel_->GetFrame() > 0)) {
        if (entry.faxDownloading)
            faxPanel_->StartThrobber();
        else
            faxPanel_->StopThrobber();
    }
}

void CommHistoryListItem::DropExpansionPanel() {
    for (wxWindow* panel :
         {static_cast<wxWindow*>(mediaPanel_), static_cast<wxWindow*>(faxPanel_)}) {
        if (panel == nullptr) continue;
        // Detached before it is destroyed, so that the sizer holds no item for a window that is
        // going away.
        mediaLine_->Detach(panel);
        panel->Destroy();
    }
    mediaPanel_ = nullptr;
    faxPanel_ = nullptr;
    // Without this, opening the same item again would look like a panel already in place and build
    // none.
    panelItem_.reset();
}

void CommHistoryListItem::UpdateMediaButton() {
    if (!mediaRow_) return;
    const auto& player = list_.GetMediaPlayer();
    const ItemPtr item = GetItem();
    MediaPlayButton::State state = MediaPlayButton::MEDIA_BUTTON_IDLE;
    // Only the player's current item can be playing or paused, so every other media row shows the
    // idle image.
    if (player && item && player->GetCurrentItem() == item) {
        const auto playing = player->GetState(item);
        if (playing == IMediaPlayer::PLAYER_PLAYING)
            state = MediaPlayButton::MEDIA_BUTTON_PLAYING;
        else if (playing == IMediaPlayer::PLAYER_PAUSED)
            state = MediaPlayButton::MEDIA_BUTTON_PAUSED;
    }
    mediaButton_->SetState(state);
    mediaButton_->Refresh();
    // A hidden button paints nothing itself; the row draws its image and has to repaint that
    // place.
    if (!live_) RefreshRect(mediaButton_->GetRect());
}

// Keeps one dial button across entries. Its images and tooltip depend on the chosen answer place
// and are set only at creation, so a changed place needs a new button, and an item without a
// destination needs none.
void CommHistoryListItem::RebuildDialButton() {
    const ItemPtr item = GetItem();
    const bool reachable = item && !item->remoteParty.destination.empty();
    const HistoryServices& services = list_.GetServices();
    const std::wstring place = services.account != nullptr
                                   ? services.account->GetSettingsManager()->GetString(
                                         L"/advanced-call-options/answer-place-type", L"")
                                   : L"";
    if (dialButton_ != nullptr && (!reachable || place != dialDevice_)) {
        buttonSizer_->Detach(dialButton_);
        dialButton_->Destroy();
        dialButton_ = nullptr;
    }
    // Reached with a button only if it still fits, so nothing is left to do.
    if (!reachable || dialButton_ != nullptr) return;
    dialDevice_ = place;
    const int device = CallControlStatusMenu::DeviceTypeFromString(place);
    const std::wstring icon = CallControlStatusMenu::GetDeviceIconName(device);
    dialButton_ = new wxBitmapButtonEx(
        this, kDialButtonId, Image(CallControlStatusMenu::GetDeviceShadowImageName(device)),
        wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
    dialButton_->SetBitmapCurrent(Image(icon + L"_o.png"));
    dialButton_->SetBitmapPressed(Image(icon + L"_p.png"));
    dialButton_->SetBitmapFocus(Image(icon + L"_f.png"));
    dialButton_->SetToolTip(CallControlStatusMenu::GetDeviceLabel(device));
    // The row may already be hovered or focused when the button is made, so it takes the current
    // live state.
    dialButton_->Show(live_);
    dialButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Dial(); });
    // The keyboard reaches the header's buttons in the order they stand.
    dialButton_->MoveAfterInTabOrder(mediaButton_);
    WatchFocus(dialButton_);
    // Index 1 is right behind the media sizer and before a transfer button added earlier. The kept
    // space lets the button come and go on hover without a new layout.
    buttonSizer_->Insert(1, dialButton_, 0,
                         wxALIGN_CENTER_VERTICAL | wxRESERVE_SPACE_EVEN_IF_HIDDEN);
}

// Made the first time a call waits for a target: the rows of a first paint, and of every scroll
// without such a call, are one native button fewer each.
void CommHistoryListItem::UpdateTransferButton() {
    // Needs both a call waiting for its target and a destination to send it to. The button is kept
    // once made and only shown or hidden afterwards.
    const ItemPtr item = GetItem();
    const HistoryServices& services = list_.GetServices();
    const bool pending = services.account != nullptr &&
                         services.account->GetAppStateManager().GetTransferCall() != nullptr;
    const bool shown = item && !item->remoteParty.destination.empty() && pending;
    if (shown && transferButton_ == nullptr) {
        transferButton_ = MakeButton(kTransferButtonId, L"transfer_small", _("Transfer to here"));
        transferButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { TransferHere(); });
        // After the media and dial buttons, before the expansion's buttons.
        transferButton_->MoveAfterInTabOrder(dialButton_ != nullptr
                                                 ? static_cast<wxWindow*>(dialButton_)
                                                 : static_cast<wxWindow*>(mediaButton_));
        // Added without reserved space: while no transfer waits, the hidden button takes no room,
        // unlike the dial button.
        buttonSizer_->Add(transferButton_, 0, wxALIGN_CENTER_VERTICAL);
    }
    if (transferButton_ != nullptr) transferButton_->Show(shown);
}

void CommHistoryListItem::UpdateChevron() {
    std::wstring image;
    // Without hover the name stays empty and the null bitmap clears the slot.
    if (IsHovered()) image = IsSelected() ? L"chevron_down.png" : L"chevron_up.png";
    const wxBitmap& shown = image.empty() ? wxNullBitmap : Image(image);
    // Compares the shared bitmap data, so repeated updates with the same image cause no repaint.
    if (shown.IsSameAs(chevron_)) return;
    chevron_ = shown;
    RefreshRect(chevronSlot_->GetRect());
}

// Showing a button in its kept place changes no layout: a hovered row costs two shown windows,
// a row only scrolled past none.
void CommHistoryListItem::UpdateLiveButtons() {
    // Any one of the three keeps the buttons: a row that holds the keyboard focus stays live after
    // the pointer has left.
    ShowLiveButtons(IsHovered() || IsFocused() || HasFocusedChild());
}

void CommHistoryListItem::ShowLiveButtons(bool live) {
    if (live == live_) return;
    // Set before the windows change, because PaintContent uses it to decide whether to draw the
    // images in their place.
    live_ = live;
    if (dialButton_ != nullptr) dialButton_->Show(live);
    mediaButton_->Show(live && mediaRow_);
    // The drawn images go or come back under them.
    RefreshRect(wxRect(buttonSizer_->GetPosition(), buttonSizer_->GetSize()));
}

// Set before the row's own handler moves the focus on (Right, a second click): the buttons it
// may move to are windows already.
void CommHistoryListItem::OnRowFocus(wxFocusEvent& event) {
    // Skipped so that the toolkit and the row's other handlers still get the focus event.
    event.Skip();
    ShowLiveButtons(true);
}

// The focus moving between the row and its buttons keeps them; elsewhere the row decides once
// the focus has arrived (the pointer may still hold them).
void CommHistoryListItem::OnFocusLeaving(wxFocusEvent& event) {
    event.Skip();
    const wxWindow* next = event.GetWindow();
    // next is null when the focus goes to no window of this program; that counts as leaving the
    // row.
    if (next != nullptr && (next == this || next->GetParent() == this)) return;
    CallAfter([this] { UpdateLiveButtons(); });
}

void CommHistoryListItem::WatchFocus(wxWindow* button) {
    // Focus events do not travel up to the parent window, so the row would not hear of a button
    // losing the focus without this binding.
    button->Bind(wxEVT_KILL_FOCUS, &CommHistoryListItem::OnFocusLeaving, this);
}

// A click where a drawn button stands acts as the button: the pointer got there before the row
// made it a window.
void CommHistoryListItem::NotifyClicked(wxMouseEvent& event) {
    // The media button exists on every row, so it takes part only when the item is media. The dial
    // button may be null.
    for (wxBitmapButtonEx* button :
         {static_cast<wxBitmapButtonEx*>(mediaRow_ ? mediaButton_ : nullptr), dialButton_}) {
        // A shown button receives its clicks itself. Hidden ones are tested by the rectangle the
        // sizer keeps for them, and a click on a disabled one falls through to the row.
        if (button == nullptr || button->IsShown() || !button->IsEnabled() ||
            !button->GetRect().Contains(event.GetPosition()))
            continue;
        // Sent through the button's own handler, so the same code runs as for a real press. The
        // return below then keeps the click from also reaching the row.
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
        return;
    }
    VirtualListItem::NotifyClicked(event);
}

void CommHistoryListItem::Relayout() {
    Layout();
    Refresh();
}

void CommHistoryListItem::PaintContent(wxDC& dc) {
    // Each image is centred in its slot: one 12 wide in a slot of 20 starts 4 from the left. An
    // image that is not valid, like the chevron without hover, is skipped.
    for (const auto& [image, slot] :
         {std::pair<const wxBitmap&, wxSizerItem*>{chevron_, chevronSlot_},
          {status_, statusSlot_},
          {kind_, kindSlot_}}) {
        if (!image.IsOk()) continue;
        const wxRect place = slot->GetRect();
        dc.DrawBitmap(image, place.x + (place.width - image.GetLogicalSize().x) / 2,
                      place.y + (place.height - image.GetLogicalSize().y) / 2, true);
    }
    // On a live row the buttons are windows and draw themselves; otherwise their images are
    // painted where those windows would stand.
    if (!live_) {
        if (mediaRow_) PaintButton(dc, mediaButton_);
        PaintButton(dc, dialButton_);
    }
    if (CommHistoryEntry* entry = GetHistoryEntry()) {
        // Laid out again only when the list let go of the texts while the row stayed.
        list_.KeepLaidOut(*entry);
        PaintTitle(dc, *entry);
        entry->dateText.Set(date_, GetFont());
        entry->dateText.Draw(dc, dateSlot_->GetPosition(), noteColour_);
    }
    if (numberSlot_->IsShown()) {
        dc.SetFont(GetFont());
        dc.SetTextForeground(noteColour_);
        dc.DrawText(number_, numberSlot_->GetPosition());
    }
}

// Fitted again only when its text, font or width changed: a row painted again, or handed an
// entry it showed before, lays nothing out.
void CommHistoryListItem::PaintTitle(wxDC& dc, CommHistoryEntry& entry) {
    const wxRect place = titleSlot_->GetRect();
    TextLayout& title = entry.titleText;
    title.Fit(title_, titleFont_, place.width);
    // Keeps the title inside its slot, so that no part of it runs into the buttons.
    const wxDCClipper clip(dc, place);
    // Centred vertically: in a slot 20 high, a text 16 high starts 2 below the top.
    title.Draw(dc, wxPoint(place.x, place.y + place.height / 2 - title.GetSize().y / 2),
               titleColour_);
}

wxString CommHistoryListItem::GetShownTitle() const {
    const CommHistoryEntry* entry = GetHistoryEntry();
    return entry != nullptr ? entry->titleText.GetShownText() : wxString();
}

// The button's image as its window shows it, centred in the place the sizer keeps for it.
void CommHistoryListItem::PaintButton(wxDC& dc, const wxBitmapButtonEx* button) {
    // The dial button is null for an item without a destination.
    if (button == nullptr) return;
    // A disabled button uses its disabled image only if it has a valid one, and its normal label
    // otherwise.
    const wxBitmap disabled = button->GetBitmapDisabled();
    const wxBitmap image =
        !button->IsEnabled() && disabled.IsOk() ? disabled : button->GetBitmapLabel();
    if (!image.IsOk()) return;
    const wxRect place = button->GetRect();
    dc.DrawBitmap(image, place.x + (place.width - image.GetLogicalSize().x) / 2,
                  place.y + (place.height - image.GetLogicalSize().y) / 2, true);
}

wxRect CommHistoryListItem::GetTitleRect() const { return titleSlot_->GetRect(); }

// The presence image's tooltip, and a cut title's whole text, are the row's while the pointer is
// over them.
void CommHistoryListItem::OnMotion(wxMouseEvent& event) {
    // Skipped so that other handlers of the pointer's movement still run.
    event.Skip();
    wxString tip;
    if (statusSlot_->GetRect().Contains(event.GetPosition()))
        tip = statusTip_;
    else if (const CommHistoryEntry* entry = GetHistoryEntry();
             entry != nullptr && entry->titleText.GetKind() == FittedText::Kind::Cut &&
             titleSlot_->GetRect().Contains(event.GetPosition()))
        tip = title_;
    // Motion events come in numbers; comparing first leaves a tooltip that is already right
    // undisturbed.
    if (tip != GetToolTipText()) {
        if (tip.empty())
            UnsetToolTip();
        else
            SetToolTip(tip);
    }
}

// ---- Contact state -------------------------------------------------------------------------

std::wstring CommHistoryListItem::StateImages(const std::wstring& state) {
    // Base names for LoadStateBitmaps. Any other state, NOT_AVAILABLE among them, gives an empty
    // name, on which UpdateActionButtons leaves the button's images alone.
    if (state == L"FAVORITE") return L"favorite";
    if (state == L"CONTACT") return L"favorite_hollow";
    if (state == L"VIP") return L"heart";
    if (state == L"BLOCKED") return L"block";
    return L"";
}

// Finds the state from the best source at hand: the entry's own, then another entry of the list
// with the same contact, then presence, and last the hint. With no state and no contact id, the
// row offers to create the contact instead.
void CommHistoryListItem::UpdateActionButtons(bool favouriteHint) {
    CommHistoryEntry* entry = GetHistoryEntry();
    // A folded row returns before BuildActionLine, so it never gets these buttons just because of
    // an update.
    if (entry == nullptr || !entry->IsSelected()) return;
    BuildActionLine();
    const std::wstring& contactId = entry->GetItem()->remoteParty.contactId;
    bool create = false;
    bool state = true;
    std::wstring text;
    if (entry->HasContactState()) {
        text = entry->GetContactState();
    } else if (contactId.empty()) {
        create = true;
        state = false;
    } else {
        if (!list_.LookupListContactState(contactId, text)) {
            if (const auto entity = entry->GetPresentity())
                CommHistoryEntry::ReadPresenceContactState(*entity, text);
        }
        // Nothing knew the state: a contact id with no hint then counts as a plain CONTACT and
        // shows the hollow favourite image.
        if (text.empty()) text = favouriteHint ? L"FAVORITE" : L"CONTACT";
    }
    // The personal contact could not be read, so neither creating nor changing is offered and only
    // the delete button remains.
    if (text == L"NOT_AVAILABLE") {
        create = false;
        state = false;
    }
    const std::wstring images = StateImages(text);
    // Loads images only when they differ from those the button already has.
    if (!images.empty() && images != stateImages_) {
        stateButton_->LoadStateBitmaps(images);
        stateImages_ = images;
    }
    // Hidden through the sizer, so the Layout below closes the gap and the remaining buttons move
    // together.
    actionButtonSizer_->Show(addContactButton_, create);
    actionButtonSizer_->Show(stateButton_, state);
    expansionSizer_->Layout();
}

std::wstring CommHistoryListItem::GetStateButtonImages() const {
    // Empty while the button is hidden or not built yet, even though stateImages_ still remembers
    // the last images.
    return stateButton_ != nullptr && stateButton_->IsShown() ? stateImages_ : L"";
}

void CommHistoryListItem::OnStateButton(wxCommandEvent&) { PopUpStateMenu(stateButton_, false); }

void CommHistoryListItem::OnAddContactButton(wxCommandEvent&) {
    PopUpStateMenu(addContactButton_, true);
}

void CommHistoryListItem::PopUpStateMenu(wxBitmapButtonEx* button, bool create) {
    wxMenu menu;
    const std::pair<int, wxString> entries[] = {{kFavourite, _("Favorite")},
                                                {kContact, _("Contact")},
                                                {kVip, _("VIP")},
                                                {kBlocked, _("Blocked")}};
    // Menu ids are this base plus the state: VIP is 7802, and the handler subtracts 7800 to get 2
    // back.
    constexpr int kFirstId = 7800;
    for (const auto& [state, label] : entries) menu.Append(kFirstId + state, label);
    // The handler is bound to the menu itself, which lives on the stack; PopupMenu returns only
    // after the menu has closed.
    menu.Bind(wxEVT_MENU, [this, create](wxCommandEvent& event) {
        const int state = event.GetId() - kFirstId;
        if (create)
            CreateContact(state);
        else
            OnStateChosen(state);
    });
    // The button's position is relative to the row, as PopupMenu expects, so the menu opens
    // directly under the button.
    const wxPoint below = button->GetPosition() + wxPoint(0, button->GetSize().y);
    PopupMenu(&menu, below);
}

// Favourite and VIP act at once. Removing a contact or blocking it normally asks first and acts
// when the box is accepted.
void CommHistoryListItem::OnStateChosen(int state) {
    CommHistoryEntry* entry = GetHistoryEntry();
    if (entry == nullptr) return;
    switch (state) {
        case kFavourite: AddToFavourites(list_, *entry); break;
        case kContact: {
            if (entry->HasContactState() && entry->GetContactState() == L"CONTACT") return;
            const bool feature = FeatureOn(list_.GetServices(), L"contactStatus");
            const auto entity = entry->GetPresentity();
            // Without presence, or for a contact that is blocked, there is no favourite to lose,
            // so the state changes without a question.
            if (!entity || (feature && entity->GetContactStatus() == L"BLOCKED")) {
                RemoveFromFavourites(list_, *entry);
                return;
            }
            const std::wstring status = entity->GetContactStatus();
            const std::wstring what = status == L"VIP"        ? Tr(L"VIP")
                                      : status == L"FAVORITE" ? Tr(L"favourites")
                                                              : Tr(L"list");
            auto* box =
                new MessageDialog(this, Fill(Tr(L"Remove from %1%?"), what),
                                  _("This contact will be removed from your favourites list."),
                                  wxYES | wxNO, wxART_QUESTION);
            CommHistoryListWindow* list = &list_;
            // Captures list and entry rather than the row, which may show another entry by the
            // time of the answer. The connection belongs to the entry and ends with it, so its
            // pointer is valid when the handler runs.
            entry->question =
                box->accepted.connect([list, entry] { RemoveFromFavourites(*list, *entry); });
            break;
        }
        case kVip:
            if (FeatureOn(list_.GetServices(), L"contactStatus"))
                SetContactState(list_, *entry, kVip);
            break;
        case kBlocked: {
            // Blocking exists only as a contact state; the buddy list has no counterpart, so
            // without the feature nothing happens.
            if (!FeatureOn(list_.GetServices(), L"contactStatus")) return;
            if (entry->HasContactState() && entry->GetContactState() == L"BLOCKED") return;
            const auto entity = entry->GetPresentity();
            // Only a member of the user's list is told about losing the favourite; for others the
            // text speaks of the calls alone.
            const std::wstring message =
                entity && entity->IsInList()
                    ? Tr(L"This contact will be removed from your favourites list and all calls "
                         L"from this contact will be blocked.")
                    : Tr(L"All calls from this contact will be blocked.");
            // Prefers the name of the watched contact and falls back to the title the row showed
            // last.
            const std::wstring name =
                entry->GetContact() ? entry->GetContact()->GetDisplayName() : entry->shownName;
            auto* box = new MessageDialog(this, Fill(Tr(L"Block %1%?"), name), message,
                                          wxOK | wxCANCEL, wxART_QUESTION);
            CommHistoryListWindow* list = &list_;
            entry->question =
                box->accepted.connect([list, entry] { SetContactState(*list, *entry, kBlocked); });
            break;
        }
        default: break;
    }
}

void CommHistoryListItem::CreateContact(int) {
    const ItemPtr item = GetItem();
    const HistoryServices& services = list_.GetServices();
    const mdl::IRemoteSettings* remote = RemoteSettingsOf(services);
    // The contact is made on a web page, so this needs both the remote settings that give its
    // address and a way to open pages.
    if (!item || remote == nullptr || !services.openPage) return;
    const std::wstring address = remote->GetEditContactsUrl();
    if (address.empty()) return;
    orlisk::UrlQuery query(address);
    // The page is told whose contacts to edit: the account's own user id and domain, joined by
    // "@", with placeholders where the settings have none.
    query.AddParameter(L"user",
                       remote->GetUserId(L"unknown") + L"@" + remote->GetDomain(L"unknown.com"));
    query.AddParameter(L"operation", L"add");
    services.openPage(Tr(L"Add contact"), query.ToString());
}

// ---- Selection, hover, mouse ---------------------------------------------------------------

void CommHistoryListItem::OnCurrentChanged(bool) {}

void CommHistoryListItem::OnSelectedChanged(bool selected) {
    // Holds back painting until the function returns, so the panels, buttons and new layout appear
    // in one step.
    const WindowFreezer freezer(this);
    UpdateDateLine(selected);
    const CommHistoryEntry* entry = GetHistoryEntry();
    // Built before the expansion is shown, so that the recursive Show covers the new panel as
    // well.
    if (selected && entry != nullptr) ShowExpansionPanel(*entry);
    GetSizer()->Show(expansionSizer_, selected, true);
    // After the recursive Show, which would otherwise leave the create and state buttons both
    // visible.
    if (selected) UpdateActionButtons(false);
    UpdateChevron();
    Relayout();
}

void CommHistoryListItem::OnHoverStart() {
    VirtualListItem::OnHoverStart();
    ShowLiveButtons(true);
    UpdateChevron();
}

void CommHistoryListItem::OnHoverEnd() {
    VirtualListItem::OnHoverEnd();
    // Decides anew instead of switching off, because the keyboard focus may still be in the row.
    UpdateLiveButtons();
    UpdateChevron();
}

void CommHistoryListItem::OnContextMenu(wxMouseEvent& event) {
    event.Skip();
    const ItemPtr item = GetItem();
    if (!item || item->remoteParty.number.empty()) return;
    // Made at the first right click and reused for every later entry; its single command reads the
    // item when it is chosen.
    if (!contextMenu_) {
        contextMenu_ = std::make_unique<wxMenu>();
        contextMenu_->Append(kCopyNumberId, _("Copy number"));
    }
    PopupMenu(contextMenu_.get());
}

// ---- Actions -------------------------------------------------------------------------------

bool CommHistoryListItem::GetDestinationNameAddr(const HistoryItem& item, sip::NameAddr& out) {
    const std::wstring& destination = item.remoteParty.destination;
    if (destination.empty()) return false;
    try {
        // The constructor parses the text and throws on a malformed address. The assignment then
        // never happens, and the caller gets false with its address unchanged.
        out = sip::NameAddr(orlisk::ToNarrowString(destination));
    } catch (const sip::ParseException&) {
        ORLISK_LOG(g_historyRowChannel, orlisk::sev::trace)
            << L"CommHistoryListItem, Can't parse destination: " << destination;
        return false;
    }
    // The item's name replaces one contained in the destination, but an empty name leaves that one
    // in place.
    if (!item.remoteParty.displayName.empty())
        out.displayName() = orlisk::ToNarrowString(item.remoteParty.displayName);
    return true;
}

void CommHistoryListItem::Dial() {
    const ItemPtr item = GetItem();
    sip::NameAddr target;
    // Stops quietly for an item without a usable destination; a malformed one has been logged by
    // then.
    if (!item || !GetDestinationNameAddr(*item, target)) return;
    if (list_.GetServices().calls == nullptr) {
        ORLISK_LOG(g_historyRowChannel, orlisk::sev::info)
            << L"CommHistoryListItem::Dial: no call manager";
        return;
    }
    list_.GetServices().calls->CallAddress(target);
}

void CommHistoryListItem::TransferHere() {
    const ItemPtr item = GetItem();
    const HistoryServices& services = list_.GetServices();
    if (!item || services.account == nullptr) return;
    mdl::IAppStateManager& state = services.account->GetAppStateManager();
    // Asked for again at the click, because the call may have ended or found its target since the
    // button was shown.
    mdl::ICallControl* call = state.GetTransferCall();
    if (call == nullptr) {
        ORLISK_LOG(g_historyRowChannel, orlisk::sev::info)
            << L"CommHistoryListItem::TransferHere: no call waits for a target";
        return;
    }
    sip::NameAddr target;
    // An address that does not parse returns before the call is touched, so it goes on waiting for
    // a target.
    if (!GetDestinationNameAddr(*item, target)) return;
    call->TransferTo(mdl::RemoteId(target, false), false, false, true);
    // Announced only after the call has been given its target.
    state.FireTransferTargetChosen();
}

void CommHistoryListItem::CopyNumber() {
    const ItemPtr item = GetItem();
    if (!item || item->remoteParty.number.empty()) return;
    // Opens the clipboard and closes it when the function returns, on every path; if it cannot be
    // opened nothing is copied.
    wxClipboardLocker locker;
    if (!locker) return;
    // The clipboard takes ownership of the data object, so it is not deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(item->remoteParty.number));
    // Asks for the text to stay available after the program has ended.
    wxTheClipboard->Flush();
}

void CommHistoryListItem::AskToDelete() {
    CommHistoryEntry* entry = GetHistoryEntry();
    if (entry == nullptr) return;
    auto* box = new MessageDialog(
        this, _("Delete"),
        _("This item will be permanently deleted and cannot be recovered. Are you sure?"),
        wxYES | wxNO, wxART_QUESTION);
    mdl::ICommHistoryManager* history = list_.GetServices().history;
    const std::int64_t itemId = entry->GetItem()->itemId;
    // Holds the id instead of the row or entry, so the answer deletes the item that was asked
    // about even if the row shows another by then. If the entry goes first, its connection goes
    // too and nothing is deleted.
    entry->question = box->accepted.connect([history, itemId] { history->DeleteItem(itemId); });
}

void CommHistoryListItem::PressMediaButton() {
    CommHistoryEntry* entry = GetHistoryEntry();
    if (entry == nullptr) return;
    const ItemPtr item = entry->GetItem();
    const HistoryServices& services = list_.GetServices();
    if (item->itemType == HistoryItem::VOICEMAIL || item->itemType == HistoryItem::RECORDING) {
        // The inline player with its download throbber comes into view first.
        if (!services.cache->HasVoicemail(item->itemId) && !entry->IsSelected())
            list_.SelectItem(entry, true);
        // Read only now, because selecting the row may have just built the panel.
        if (MediaPlayerPanel* panel = mediaPanel_) {
            wxCommandEvent click;
            panel->OnButtonClicked(click);
        }
        return;
    }
    if (item->itemType != HistoryItem::FAX) return;
    // A fax already in the cache opens at once, without unfolding the row.
    if (services.cache->HasFax(item->itemId)) {
        list_.OpenFax(*entry);
        return;
    }
    // The row is opened before the download starts, so that the fax panel is there to show the
    // throbber.
    if (!entry->IsSelected()) list_.SelectItem(entry, true);
    list_.StartFaxDownload(*entry);
}

// ---- Looks for tests -----------------------------------------------------------------------

MediaPlayButton* CommHistoryListItem::GetMediaButton() const {
    // The button exists on rows without media too, so the item's type decides the answer.
    return mediaRow_ ? mediaButton_ : nullptr;
}

wxString CommHistoryListItem::GetDateLine() const {
    // Joins what PaintContent draws in two places: the date text, which ends in a separator when a
    // number follows, and then the number.
    return date_ + (numberSlot_->IsShown() ? number_ : wxString());
}

bool CommHistoryListItem::IsNumberShown() const { return numberSlot_->IsShown(); }

bool CommHistoryListItem::IsExpanded() const { return GetSizer()->IsShown(expansionSizer_); }

}  // namespace gui
