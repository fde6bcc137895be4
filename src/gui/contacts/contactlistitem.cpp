/*
 * Shows one entry of the contacts list at a time, a contact, a separator or the branding row, in a
 * window that is handed other entries later. The controls are built once; ShowEntry then brings
 * each part up to date, and most parts are compared with what they last showed so that unchanged
 * ones are left alone. For a contact, ShowContact fills the parts first and ApplyLayout then
 * chooses the full or the compact arrangement and the details. User actions look up the entry at
 * the moment of the click and pass it to the list, or act on the entry itself for status, editing
 * and deletion. The presence menu is tied to the entry it was made for, so a choice made after the
 * row changed hands is dropped.
 */
#include "contacts/contactlistitem.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include <wx/dnd.h>
#include <wx/generic/statbmpg.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "chat/contactdataobject.h"
#include "contacts/brandingcontactsseparatoritem.h"
#include "contacts/calendarindicator.h"
#include "contacts/calendarpopup.h"
#include "contacts/contactentry.h"
#include "contacts/contactinfocontrol.h"
#include "contacts/contactlistwindow.h"
#include "contacts/contactsseparatoritem.h"
#include "contacts/contactstatusmenu.h"
#include "contacts/mailtoaddresses.h"
#include "contacts/presencetext.h"
#include "contacts/separatorentry.h"
#include "engine/account/useraccount.h"
#include "engine/core/contact.h"
#include "engine/core/contactinfo.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/presence/querycalendarwithcredentials.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "platform/asyncexec.h"
#include "platform/platformutils.h"
#include "sip_manager/bodies/pidffield.h"
#include "sip_manager/ua/dialogs.h"
#include "sip_manager/ua/presentity.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/framedphoto.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/linkbutton.h"
#include "toolkit/palette.h"
#include "toolkit/statictextex.h"
#include "toolkit/texteditcontrol.h"
#include "toolkit/transferdataobject.h"

namespace gui {

namespace {

orlisk::LogChannel g_channel(L"ContactListItem");

constexpr int kPhotoSize = 40;          // [pixels]
constexpr int kCompactNameWidth = 140;  // [pixels]
// The number of images throbber_1.png to throbber_12.png; at 41 ms a frame, one turn takes 12 * 41
// = 492 ms.
constexpr int kThrobberFrames = 12;
constexpr int kThrobberFrameMs = 41;

std::wstring Tr(const wchar_t* text) { return wxGetTranslation(text).ToStdWstring(); }

const wxBitmap& Png(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

wxColour RowColour(bool current) {
    return current ? Palette::Current().Surface(L"contactlistitem-bg-selected", *wxWHITE)
                   : Palette::Current().Surface(L"contactlistitem-bg", wxColour(247, 247, 247));
}

// The text colour `key` as readable on the row whether it is current or not.
wxColour RowText(const std::wstring& key, const wxColour& lightDefault) {
    // Adjusted in two steps, first against the ordinary row colour and then against the current
    // row's, so that the text need not be recoloured when the row becomes current.
    const wxColour colour = Palette::Current().Ink(key, lightDefault, RowColour(false));
    return Palette::Readable(colour, RowColour(true));
}

// "true" gives 1, "false" gives 2 and anything else 0, which stands for an availability the
// document does not state.
int AvailabilityOf(const std::wstring& text) {
    return text == L"true" ? 1 : text == L"false" ? 2 : 0;
}

std::wstring AvailabilityImage(int availability) {
    return availability == 1   ? L"green_stat_small.png"
           : availability == 0 ? L"red_stat_small.png"
                               : L"";
}

// Null without an account, so callers test the result. They hold the shared pointer while they
// walk the activities or roles, which keeps the settings alive if they are replaced meanwhile.
std::shared_ptr<mdl::IRemoteSettings> RemoteSettingsOf(const ContactListWindow& list) {
    mdl::UserAccount* account = list.GetServices().account;
    if (account == nullptr) return nullptr;
    return account->GetRemoteSettingsManager()->GetRemoteSettings();
}

// The folder an Exchange text's parameters name, the calendar when they name none.
std::wstring CalendarFolderName(const std::wstring& parameters) {
    // Trims blanks and tabs at both ends. For "  Team " the first other character is at 2 and the
    // last at 5, so substr takes 5 - 2 + 1 = 4 characters, "Team". An empty or blank text gives
    // "calendar".
    const auto first = parameters.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return L"calendar";
    return parameters.substr(first, parameters.find_last_not_of(L" \t") - first + 1);
}

// A row shows most of a presence change as it showed it before: setting a tooltip remakes the
// toolkit's, so one that stays is left alone.
void ShowToolTip(wxWindow* window, const wxString& text) {
    if (window->GetToolTipText() != text) window->SetToolTip(text);
}

// Reading rights are enough for the menu to offer future presences; an empty or unknown access
// text offers nothing.
bool OffersFuturePresence(const mdl::Presentity& presentity) {
    const std::wstring access = presentity.GetFuturePresenceAccess();
    return access == L"READ" || access == L"WRITE";
}

}  // namespace

// Accepts only a call of this program's calls list, by its id: any other program's data in
// the format names no call of ours.
class ContactListItem::DropTarget : public wxDropTarget {
public:
    // The base class owns the data object and deletes it. The reference to the row is good for the
    // target's whole life, because the row's window owns its drop target.
    explicit DropTarget(ContactListItem& row) : wxDropTarget(new TransferDataObject()), row_(row) {}

    // Shows the move cursor over any row; whether the call can really go there is decided in
    // OnData.
    wxDragResult OnDragOver(wxCoord, wxCoord, wxDragResult) override { return wxDragMove; }
    wxDragResult OnData(wxCoord, wxCoord, wxDragResult suggested) override {
        const ContactEntry* entry = row_.GetContactEntry();
        // GetData must succeed before the data object is read, as it is what copies the dropped
        // data into it. A separator row has no contact entry and refuses the drop.
        if (entry == nullptr || !GetData()) return wxDragNone;
        const auto* data = static_cast<const TransferDataObject*>(GetDataObject());
        return row_.list_->DropCall(*entry, data->GetChannelId()) ? suggested : wxDragNone;
    }

private:
    ContactListItem& row_;
};

// The order of the three chevrons is what UpdateChevron indexes: 0 for a collapsed row, 1 for an
// expanded one, 2 an empty image for a row the pointer is not over.
ContactListItem::ContactListItem(ContactListWindow* list)
    : VirtualListItem(list, wxVERTICAL, "ContactListItem"), list_(list) {
    chevrons_ = {Png(L"chevron_up.png"), Png(L"chevron_down.png"), wxBitmap()};
    BuildContactRow();
}

// The timer and the connections hold callbacks into this object, so they end here, before the base
// class destroys the child windows. The popup is destroyed explicitly, as it would otherwise
// report its closing to a row that is gone.
ContactListItem::~ContactListItem() {
    throbberTimer_.reset();
    connections_.clear();
    if (calendarPopup_ != nullptr) calendarPopup_->Destroy();
}

// Makes the controls for every kind of entry at once: the contact line with its full and compact
// versions, the empty details area, the separator and the branding. Showing an entry later is
// mostly a matter of visibility, which is what lets the list reuse the window. Only the edit bar,
// the details and the throbber wait until they are needed.
void ContactListItem::BuildContactRow() {
    SetBackgroundColour(RowColour(false));
    rowLine_ = new wxBoxSizer(wxHORIZONTAL);
    GetSizer()->Add(rowLine_, 0, wxEXPAND | wxALL, 5);
    leftGroup_ = new wxBoxSizer(wxHORIZONTAL);
    rowLine_->Add(leftGroup_, 0, wxALIGN_CENTER_VERTICAL, 0);

    chevron_ = new wxStaticBitmap(this, wxID_ANY, chevrons_[2]);
    // The minimum size keeps the chevron's place while its empty image is shown, so the photo and
    // the name do not shift when the pointer enters the row. If the image did not load, 12 by 12
    // pixels are reserved.
    leftGroup_->Add(chevron_, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 3)
        ->SetMinSize(chevrons_[0].IsOk() ? chevrons_[0].GetLogicalSize() : wxSize(12, 12));
    photo_ = new wxStaticBitmap(this, wxID_ANY, wxBitmap());
    leftGroup_->Add(photo_, 0, wxLEFT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 3);
    // Painted by the row rather than the toolkit's image: a new image of the toolkit's has the
    // whole window laid out again at the next frame, and the dot changes with every activity.
    dot_ = new wxGenericStaticBitmap(this, wxID_ANY, Png(L"empty_stat.png"));
    dotImage_ = L"empty_stat.png";
    // A fixed cell of 20 by 20 pixels, so that dots of different sizes leave the texts beside them
    // in place.
    leftGroup_->Add(dot_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5)->SetMinSize(wxSize(20, 20));

    auto* textArea = new wxBoxSizer(wxHORIZONTAL);
    rowLine_->Add(textArea, 1, wxALIGN_CENTER_VERTICAL, 0);
    fullColumn_ = new wxBoxSizer(wxVERTICAL);
    textArea->Add(fullColumn_, 1, wxEXPAND, 0);
    compactLine_ = new wxBoxSizer(wxHORIZONTAL);
    textArea->Add(compactLine_, 1, wxEXPAND, 0);

    const wxColour noteText = RowText(L"contactlistitem-notetext", wxColour(80, 80, 80));
    const wxColour background =
        Palette::Current().Surface(L"app-background", wxColour(247, 247, 247));
    // Both presence links get the same handlers, so the full and the compact layout offer the same
    // menu. The outer lambda refers to local variables and is used only during the build; the
    // slots it connects capture this alone.
    auto makeLink = [&](const wxString& text) {
        auto* link = new LinkButton(this, text);
        link->SetNormalColour(noteText);
        connections_.emplace_back(
            link->ConnectMenuContentRequest([this] { return GetPresenceMenuContent(); }));
        // Only the position in the menu is used. OnPresenceMenuItemSelected looks it up in
        // menuShown_, so two activities with the same name stay distinct.
        connections_.emplace_back(link->ConnectMenuItemSelected(
            [this](int n, const std::wstring&) { OnPresenceMenuItemSelected(n); }));
        return link;
    };
    // A note field starts out of the focus order; UpdateNote makes it editable once an entry
    // allows its note to be changed.
    auto makeNote = [&] {
        auto* note = new TextEditControl(this, Png(L"trans.png"), wxID_ANY, "", wxDefaultPosition,
                                         wxDefaultSize, 0, wxDefaultValidator, "TextEditControl");
        note->SetFocusable(false);
        note->SetPlaceholder(Tr(L"<Enter note>"));
        note->SetForegroundColour(noteText);
        note->SetBackgroundColour(background);
        connections_.emplace_back(
            note->ConnectTextChanged([this](const std::wstring& text) { OnNoteEntered(text); }));
        return note;
    };

    fullName_ =
        new wxStaticTextEx(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, "staticTextEx");
    nameFont_ = fullName_->GetFont();
    fullColumn_->Add(fullName_, 1, wxEXPAND, 0);
    fullPresence_ = makeLink("Act");
    fullColumn_->Add(fullPresence_, 1, wxEXPAND, 0);
    fullNote_ = makeNote();
    fullColumn_->Add(fullNote_, 1, wxEXPAND, 0);

    compactName_ =
        new wxStaticTextEx(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, "staticTextEx");
    // The fixed width lines up the presence texts of all compact rows below each other, whatever
    // the length of the names.
    compactName_->SetMinSize(wxSize(kCompactNameWidth, compactName_->GetCharHeight() + 4));
    compactLine_->Add(compactName_, 0, wxALIGN_CENTER_VERTICAL, 0);
    compactLine_->AddSpacer(5);
    compactPresence_ = makeLink("Out of office");
    compactLine_->Add(compactPresence_, 1, wxEXPAND | wxLEFT, 5);
    compactLine_->AddSpacer(10);
    compactNote_ = makeNote();
    compactLine_->Add(compactNote_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);

    BuildActionStrip();

    Bind(wxEVT_LEFT_DOWN, &ContactListItem::OnPointerDown, this);
    Bind(wxEVT_MOTION, &ContactListItem::OnPointerMotion, this);
    // Mouse events do not travel from a child window to its parent, so each passive child needs
    // the row's handlers itself. The links, note fields and buttons are left out because they have
    // clicks of their own.
    for (wxWindow* child : {static_cast<wxWindow*>(chevron_), static_cast<wxWindow*>(photo_),
                            static_cast<wxWindow*>(dot_), static_cast<wxWindow*>(fullName_),
                            static_cast<wxWindow*>(compactName_)})
        BindRowClicks(child);

    detailSizer_ = new wxBoxSizer(wxVERTICAL);
    GetSizer()->Add(detailSizer_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    GetSizer()->Show(detailSizer_, false, true);

    separator_ = new ContactsSeparatorItem(this, [this] {
        // The cast gives null for any entry that is not a separator, so the button does nothing
        // then.
        if (const auto* separator = dynamic_cast<const SeparatorEntry*>(GetEntry()))
            list_->SmsGroup(*separator);
    });
    GetSizer()->Add(separator_, 0, wxEXPAND);
    branding_ = new BrandingContactsSeparatorItem(this);
    GetSizer()->Add(branding_, 0, wxEXPAND);
}

// Three states: with shown false both windows are hidden and the area takes no room; otherwise an
// offered action shows its button and one not offered shows the greyed placeholder, if the area
// has one. The placeholder keeps the buttons of neighbouring rows in columns.
void ContactListItem::ActionArea::Offer(bool offered, bool shown) {
    sizer->Show(button, shown && offered);
    if (placeholder != nullptr) sizer->Show(placeholder, shown && !offered);
}

// Makes one action of the strip: a sizer with an optional placeholder and the button, whose click
// calls the given method on this row. An empty placeholder name means that the area vanishes when
// the action is not offered. The result holds plain pointers, since the windows belong to the row
// and the sizer to the strip.
ContactListItem::ActionArea ContactListItem::MakeActionArea(wxSizer* strip,
                                                            const std::wstring& image,
                                                            const std::wstring& placeholder,
                                                            const wxString& tooltip,
                                                            void (ContactListItem::*action)()) {
    ActionArea area;
    area.sizer = new wxBoxSizer(wxHORIZONTAL);
    strip->Add(area.sizer, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
    if (!placeholder.empty()) {
        area.placeholder = new wxStaticBitmap(this, wxID_ANY, Png(placeholder));
        area.sizer->Add(area.placeholder, 0, wxALIGN_CENTER_VERTICAL);
    }
    area.button = new wxBitmapButtonEx(this, wxID_ANY, Png(image + L"_n.png"), wxDefaultPosition,
                                       wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
    area.button->LoadStateBitmaps(image);
    area.button->SetToolTip(tooltip);
    area.button->Bind(wxEVT_BUTTON, [this, action](wxCommandEvent&) { (this->*action)(); });
    area.sizer->Add(area.button, 0, wxALIGN_CENTER_VERTICAL);
    // Start in the "not offered" state, so that button and placeholder are never visible together
    // before the first UpdateActions.
    area.Offer(false);
    return area;
}

// The areas appear from left to right in the order they are made here. Transfer and park have no
// placeholder: they take up room only while the list offers them.
void ContactListItem::BuildActionStrip() {
    auto* strip = new wxBoxSizer(wxHORIZONTAL);
    rowLine_->Add(strip, 0, wxALIGN_CENTER_VERTICAL, 0);
    calendar_ = MakeActionArea(strip, L"calendar_busy", L"sms_small_d.png", wxString(),
                               &ContactListItem::OnCalendarButton);
    calendar_.button->SetAcceptsFocus(false);
    intercom_ = MakeActionArea(strip, L"intercom_small", L"sms_small_d.png", Tr(L"Start Intercom"),
                               &ContactListItem::OnIntercomButton);
    sms_ = MakeActionArea(strip, L"sms_small", L"sms_small_d.png", Tr(L"Send SMS"),
                          &ContactListItem::OnSmsButton);
    smsAboutCall_ = MakeActionArea(strip, L"call_message_sms_small", L"chat_small_d.png",
                                   wxString(), &ContactListItem::OnSmsAboutCallButton);
    emailAboutCall_ = MakeActionArea(strip, L"call_message_email_small", L"chat_small_d.png",
                                     wxString(), &ContactListItem::OnEmailAboutCallButton);
    chat_ = MakeActionArea(strip, L"chat_small", L"chat_small_d.png", Tr(L"Start chat"),
                           &ContactListItem::OnChatButton);
    call_ = MakeActionArea(strip, L"phone_small", L"phone_small_d.png", wxString(),
                           &ContactListItem::OnCallButton);
    transfer_ = MakeActionArea(strip, L"transfer_small", L"", Tr(L"Transfer to here"),
                               &ContactListItem::OnTransferButton);
    park_ =
        MakeActionArea(strip, L"park", L"", Tr(L"Place on queue"), &ContactListItem::OnParkButton);
    SetDropTarget(new DropTarget(*this));
}

// Button or placeholder: the area counts as shown even when the e-mail itself cannot be offered.
// Reading the placeholder without a test relies on BuildActionStrip having given this area one;
// the same goes for the chat area below.
bool ContactListItem::IsCallInformationShown() const {
    return emailAboutCall_.button->IsShown() || emailAboutCall_.placeholder->IsShown();
}

bool ContactListItem::IsChatAreaShown() const {
    return chat_.button->IsShown() || chat_.placeholder->IsShown();
}

// The list decides what is possible with this contact and the row only displays it. The chat area
// and the two call information areas can disappear altogether, while the other areas with a
// placeholder fall back on it.
void ContactListItem::UpdateActions(const ContactEntry& entry) {
    const ContactListWindow::RowActions offered = list_->GetRowActions(entry);
    call_.Offer(offered.call);
    ShowToolTip(call_.button, offered.callTooltip);
    intercom_.Offer(offered.intercom);
    sms_.Offer(offered.sms);
    chat_.Offer(offered.chat, entry.ShowsChatArea());
    // The images are loaded again only when the idle state changes, not with every update of the
    // row.
    if (chatIdle_ != offered.idle) {
        chat_.button->LoadStateBitmaps(offered.idle ? L"chat_small_idle" : L"chat_small");
        chatIdle_ = offered.idle;
    }
    ShowToolTip(chat_.button, offered.chatTooltip);
    // The placeholder gets the tooltip too, so that a row without an available chat can show the
    // list's text as well.
    ShowToolTip(chat_.placeholder, offered.chatTooltip);
    transfer_.Offer(offered.transfer);
    park_.Offer(offered.park);
    emailAboutCall_.Offer(offered.emailAboutCall, offered.callInformation);
    smsAboutCall_.Offer(offered.smsAboutCall, offered.callInformation);
    const std::wstring name = entry.GetContact() ? entry.GetContact()->GetDisplayName() : L"";
    ShowToolTip(emailAboutCall_.button,
                orlisk::FillPlaceholders(Tr(L"Email %1% about this call"), {name}));
    ShowToolTip(smsAboutCall_.button,
                orlisk::FillPlaceholders(Tr(L"SMS %1% about this call"), {name}));
    // The transfer, when offered, is what Enter on the row does.
    if (offered.park)
        park_.button->SetDefault(true);
    else if (offered.transfer)
        transfer_.button->SetDefault(true);
}

// Chooses between two sources: the server's calendar event when the feature is on and the
// presentity has one, else the state the contact carries. Each path also sets the entry's watch
// anew, with the time to the next recheck for a readable event and with nothing otherwise, so a
// watch from an earlier event does not linger.
void ContactListItem::UpdateCalendar(const ContactEntry& entry) {
    const auto settings = RemoteSettingsOf(*list_);
    const int threshold = settings ? settings->GetExchangeBusyThreshold() : 0;  // [s]
    const wxString busy = Tr(L"Exchange: The user is busy.\nClick to open today's calendar.");
    // The threshold is in seconds and the text in whole minutes: 900 gives 15, and 90 gives 1
    // because the division drops the rest.
    const wxString soonBusy = orlisk::FillPlaceholders(
        Tr(L"Exchange: The user will be busy within %1% minutes.\nClick to open today's "
           L"calendar."),
        {std::to_wstring(threshold / 60)});
    const auto show = [&](CalendarIndicator::Look look) {
        switch (look) {
            case CalendarIndicator::Look::kNone: ShowCalendarLook(L"", wxString()); break;
            case CalendarIndicator::Look::kSoonBusy:
                ShowCalendarLook(L"calendar_soon_busy", soonBusy);
                break;
            case CalendarIndicator::Look::kBusy: ShowCalendarLook(L"calendar_busy", busy); break;
        }
    };
    const auto& presentity = entry.GetPresentity();
    mdl::PidfData::CalendarEvent event;
    if (!settings || !settings->IsFeatureEnabled(L"calendarIntegration") || !presentity ||
        !presentity->GetCalendarEvent(event)) {
        // Without the server's calendars, what the contact lists' Exchange queries found.
        entry.WatchCalendar(std::nullopt);
        // A contact state of 1 is busy and 2 is soon busy; any other value, or no contact, hides
        // the indicator.
        const int state = entry.GetContact() ? entry.GetContact()->GetCalendarState() : 0;
        show(state == 1   ? CalendarIndicator::Look::kBusy
             : state == 2 ? CalendarIndicator::Look::kSoonBusy
                          : CalendarIndicator::Look::kNone);
        return;
    }
    // The look follows from the event's start and type, the present time and the threshold. It can
    // therefore change without a new event, which is why the indicator also tells when to look
    // again.
    const auto& [start, busyType] = event;
    const auto indicator = CalendarIndicator::At(start, busyType, list_->GetServices().now(),
                                                 std::chrono::seconds(threshold));
    // No indicator means that the start could not be read as a time. The row then shows no
    // calendar rather than a guess, and the text goes to the log.
    if (!indicator) {
        ORLISK_LOG(g_channel, orlisk::sev::info)
            << L"ContactListItem::UpdateCalendar: "
            << entry.GetContact()->GetRemoteId().GetAddress()
            << L" has a calendar event whose start does not read: " << start;
        entry.WatchCalendar(std::nullopt);
        show(CalendarIndicator::Look::kNone);
        return;
    }
    entry.WatchCalendar(indicator->recheckAfter);
    show(indicator->look);
}

void ContactListItem::ShowCalendarLook(const std::wstring& look, const wxString& tooltip) {
    // An empty look only hides the area and needs no images. Since it is remembered too, the same
    // look is loaded again when it returns after a gap.
    if (look != calendarLook_ && !look.empty()) calendar_.button->LoadStateBitmaps(look);
    calendarLook_ = look;
    ShowToolTip(calendar_.button, tooltip);
    calendar_.Offer(!look.empty());
}

// Opens the calendar from the source the server settings call for: through the presence manager
// when the calendar integration is enabled, else directly with the account's Exchange credentials
// and the mailbox named in the presence. Anything missing on the way ends the click without a
// popup.
void ContactListItem::OnCalendarButton() {
    ContactEntry* entry = GetContactEntry();
    mdl::UserAccount* account = list_->GetServices().account;
    if (entry == nullptr || !entry->GetPresentity() || account == nullptr) return;
    const auto settings = RemoteSettingsOf(*list_);
    // Clears the pointer once the popup has closed, because both the next click and the destructor
    // would otherwise destroy it a second time.
    const auto closed = [this] { calendarPopup_ = nullptr; };
    if (settings && settings->IsFeatureEnabled(L"calendarIntegration")) {
        if (account->GetPresenceManager() == nullptr) return;
        if (calendarPopup_ != nullptr) calendarPopup_->Destroy();
        calendarPopup_ =
            new CalendarPopup(calendar_.button, wxID_ANY, *account->GetPresenceManager(),
                              entry->GetContact(), closed);
        return;
    }
    // The second way needs both the credentials and a mailbox. The parameters are optional: left
    // empty, they make CalendarFolderName choose the calendar folder.
    std::wstring url, userName, password, mailbox, parameters;
    if (!exchange::QueryCalendarWithCredentials(*account, url, userName, password)) return;
    if (!entry->GetPresentity()->GetExchangeText(mailbox) || mailbox.empty()) return;
    entry->GetPresentity()->GetExchangeParameters(parameters);
    if (calendarPopup_ != nullptr) calendarPopup_->Destroy();
    calendarPopup_ =
        new CalendarPopup(calendar_.button, wxID_ANY, *account, url, userName, password,
                          wxGetTranslation(entry->GetSortText()).ToStdWstring(), mailbox,
                          CalendarFolderName(parameters), closed);
}

// The menu lives on the stack, which is sound because PopupMenu returns only after the menu is
// dismissed. The handler reads the item's text without its mnemonics, as that text is the number
// to transfer to.
void ContactListItem::OnTransferButton() {
    ContactEntry* entry = GetContactEntry();
    if (entry == nullptr) return;
    wxMenu menu;
    for (const ContactListWindow::TransferMenuItem& item : list_->GetTransferMenu(*entry))
        menu.Append(item.id, item.text);
    menu.Bind(wxEVT_MENU, [this, &menu](wxCommandEvent& event) {
        const wxMenuItem* item = menu.FindItem(event.GetId());
        if (item != nullptr) OnTransferMenu(event.GetId(), item->GetItemLabelText().ToStdWstring());
    });
    const wxWindow* button = transfer_.button;
    PopupMenu(&menu, button->GetPosition() + wxPoint(0, button->GetSize().y));
}

// Looks the entry up again instead of taking it from OnTransferButton, since the row may have been
// given another one while the menu was open. The voicemail id is tested before the number range;
// ids outside both are ignored.
void ContactListItem::OnTransferMenu(int id, const std::wstring& number) {
    ContactEntry* entry = GetContactEntry();
    if (entry == nullptr) return;
    if (id == ContactListWindow::kTransferToVoicemailId)
        list_->TransferToVoicemail(*entry);
    else if (id >= ContactListWindow::kFirstTransferNumberId &&
             id <= ContactListWindow::kLastTransferId)
        list_->TransferToNumber(*entry, number);
}

void ContactListItem::OnParkButton() {
    if (ContactEntry* entry = GetContactEntry()) list_->ParkOn(*entry);
}

void ContactListItem::OnCallButton() {
    if (ContactEntry* entry = GetContactEntry()) list_->CallContact(*entry);
}

void ContactListItem::OnChatButton() {
    if (ContactEntry* entry = GetContactEntry()) list_->StartChat(*entry);
}

void ContactListItem::OnSmsButton() {
    if (ContactEntry* entry = GetContactEntry()) list_->StartSms(*entry);
}

void ContactListItem::OnEmailAboutCallButton() {
    if (ContactEntry* entry = GetContactEntry()) list_->ComposeCallInformation(*entry, true);
}

void ContactListItem::OnSmsAboutCallButton() {
    if (ContactEntry* entry = GetContactEntry()) list_->ComposeCallInformation(*entry, false);
}

void ContactListItem::OnIntercomButton() {
    if (ContactEntry* entry = GetContactEntry()) list_->StartIntercom(*entry);
}

// The connection is scoped to this call: PopupMenu blocks until the choice is made, and the slot
// is disconnected before the menu is destroyed.
void ContactListItem::OnStateButton() {
    ContactStatusMenu menu;
    menu.AppendStatusItems(RemoteSettingsOf(*list_).get());
    const boost::signals2::scoped_connection chosen = menu.ConnectStatusSelected(
        [this](ContactStatus::ContactStatusID status) { OnContactStatusSelected(status); });
    PopupMenu(&menu, stateButton_->GetPosition() + wxPoint(0, stateButton_->GetSize().y));
}

// Each status maps to one action on the entry, and an unknown value does nothing. The icon is not
// changed here; UpdateStateIcon takes it from the contact's status when the entry is next laid
// out.
void ContactListItem::OnContactStatusSelected(int status) {
    ContactEntry* entry = GetContactEntry();
    if (entry == nullptr) return;
    switch (status) {
        case ContactStatus::Favorite: entry->AddToFavorites(); break;
        case ContactStatus::Contact: entry->RemoveFromFavorites(); break;
        case ContactStatus::Vip: entry->MakeVip(); break;
        case ContactStatus::Blocked: entry->BlockContact(); break;
        default: break;
    }
}

void ContactListItem::BindRowClicks(wxWindow* child) {
    child->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
        // The row hears of the click first; skipping the event afterwards lets the child handle it
        // as usual.
        NotifyClicked(event);
        event.Skip();
    });
    child->Bind(wxEVT_LEFT_DOWN, &ContactListItem::OnPointerDown, this);
    child->Bind(wxEVT_MOTION, &ContactListItem::OnPointerMotion, this);
}

void ContactListItem::OnPointerDown(wxMouseEvent& event) {
    event.Skip();
    const auto* window = static_cast<wxWindow*>(event.GetEventObject());
    // Kept in screen coordinates, because press and movement are reported relative to whichever
    // child is under the pointer. wxDefaultPosition in pressedAt_ means that no press is being
    // followed.
    pressedAt_ = window->ClientToScreen(event.GetPosition());
}

void ContactListItem::OnPointerMotion(wxMouseEvent& event) {
    event.Skip();
    // The button may have been released where this row got no event, so a motion without it held
    // forgets the press.
    if (!event.LeftIsDown()) pressedAt_ = wxDefaultPosition;
    if (pressedAt_ == wxDefaultPosition) return;
    const auto* window = static_cast<wxWindow*>(event.GetEventObject());
    const wxPoint moved = window->ClientToScreen(event.GetPosition()) - pressedAt_;
    // A click whose pointer shook a little stays a click.
    const auto within = [this](int distance, wxSystemMetric metric) {
        // GetMetric may be -1 where the platform has no such value, and the floor of 3 pixels
        // covers that. With a metric of 4, a movement of (3, -3) is still a click, while (4, 0)
        // starts a drag.
        return std::abs(distance) < std::max(3, wxSystemSettings::GetMetric(metric, this));
    };
    if (within(moved.x, wxSYS_DRAG_X) && within(moved.y, wxSYS_DRAG_Y)) return;
    // Forgotten before the drag begins, so that further motion events of the same press cannot
    // start a second one.
    pressedAt_ = wxDefaultPosition;
    // The toolkit begins a drag only while it handles the pressed pointer's own event: started
    // any later, the drag ends at once without a drop.
    StartDrag();
}

// Offers the row's contact to drop targets. DoDragDrop returns only when the drag is over, so the
// payload and the source can live on the stack.
void ContactListItem::StartDrag() {
    const ContactEntry* entry = GetContactEntry();
    if (entry == nullptr || !entry->GetContact()) return;
    // Held here so that the contact outlives the drag even if the list lets the entry go.
    const std::shared_ptr<mdl::Contact> contact = entry->GetContact();
    ContactDataObject payload(contact);
    wxDropSource source(payload, this);
    source.DoDragDrop(wxDrag_AllowMove | wxDrag_DefaultMove);
}

// Null when the row has no entry or shows a separator. The handlers start with this test because
// the controls outlive any one entry.
ContactEntry* ContactListItem::GetContactEntry() const {
    return dynamic_cast<ContactEntry*>(GetEntry());
}

bool ContactListItem::IsCompactShown() const {
    return compactName_->IsShown() && !fullName_->IsShown();
}

// Fills the window from the entry it is given, which need not be the one GetEntry returns. While
// showing_ is set, OnNoteEntered ignores text changes, so putting a received note into its field
// is not sent back as if the user had typed it.
void ContactListItem::ShowEntry(const ListEntry& entry) {
    showing_ = true;
    if (const auto* contact = dynamic_cast<const ContactEntry*>(&entry))
        ShowContact(*contact);
    else if (const auto* separator = dynamic_cast<const SeparatorEntry*>(&entry))
        ShowSeparator(*separator);
    showing_ = false;
}

void ContactListItem::ShowChange(const ListEntry& entry) {
    // A separator's row, or a contact's that showed another entry, changes as a whole.
    if (&entry != GetEntry() || dynamic_cast<const ContactEntry*>(&entry) == nullptr ||
        !GetSizer()->IsShown(rowLine_)) {
        VirtualListItem::ShowChange(entry);
        return;
    }
    // Each part repaints itself when it changes (laid out by ShowEntry), and a presence change
    // changes two or three of some thirty: painting the row again painted every part that
    // stayed too.
    ShowEntry(entry);
}

// Hides everything that belongs to a contact, then shows either the separator or the branding.
void ContactListItem::ShowSeparator(const SeparatorEntry& entry) {
    GetSizer()->Show(rowLine_, false, true);
    if (editBar_ != nullptr) GetSizer()->Show(editBar_, false, true);
    // Without an entry there is no record and no match: existing detail rows are taken away, the
    // throbber stops and the details area is hidden.
    UpdateDetails(nullptr);
    separator_->Show(!entry.IsBranding());
    branding_->Show(entry.IsBranding());
    separator_->SetLabel(entry.GetLabel());
    SetBackgroundColour(Palette::Current().Band());
    Layout();
}

// The order matters. The parts take their contents first, ApplyLayout then decides which of them
// are visible and may create the edit bar and detail rows, and the background is painted last so
// that it reaches those new windows too.
void ContactListItem::ShowContact(const ContactEntry& entry) {
    separator_->Hide();
    branding_->Hide();
    // After a separator the row's line comes back whole, and its parts then take their own
    // states. Showing it whole for every change would show and hide again each part that
    // stays hidden (most action areas), each time laid out and painted anew.
    if (!GetSizer()->IsShown(rowLine_)) GetSizer()->Show(rowLine_, true, true);
    UpdateName(entry);
    UpdatePhoto(entry);
    UpdatePresence(entry);
    UpdateNote(entry);
    UpdateActions(entry);
    UpdateCalendar(entry);
    // Another entry makes the remembered menu invalid. An update of the same entry leaves it
    // alone, so a menu that is open while the presence changes still works.
    if (menuEntry_ != &entry) {
        menuShown_.clear();
        menuEntry_ = nullptr;
    }
    ApplyLayout(&entry);
    PaintBackground(RowColour(IsCurrent()));
}

// Called when an entry is shown and when its selection changes. An expanded row always uses the
// full arrangement; the list's compact setting applies to collapsed rows only.
void ContactListItem::ApplyLayout(const ContactEntry* entry) {
    const bool selected = IsSelected() && entry != nullptr;
    // The bar is created with the first selection, so rows that are never expanded do without its
    // three buttons.
    if (selected && editBar_ == nullptr) CreateEditBar();
    if (editBar_ != nullptr) GetSizer()->Show(editBar_, selected, true);
    const bool compact = !selected && list_->IsCompact();
    fullColumn_->ShowItems(!compact);
    compactLine_->ShowItems(compact);
    photo_->Show(!compact);
    // Must follow the recursive Show of the edit bar, which makes all three buttons visible; this
    // hides those the contact does not allow.
    if (selected && entry != nullptr) UpdateStateIcon(*entry);
    UpdateDetails(entry);
    UpdateChevron();
    Layout();
}

// Decides which record the details show, rebuilds the rows if something changed and sets the role
// row and the throbber. A selected row uses the full record. A search hit that is collapsed, or
// whose full record is not there yet, uses a copy of the basic one. A null entry clears the area.
void ContactListItem::UpdateDetails(const ContactEntry* entry) {
    const bool shows = entry != nullptr && entry->ShowsDetails() && entry->GetContact();
    const bool selected = shows && IsSelected();
    // A search hit shows what the search matched under it, collapsed too.
    const bool hit = shows && entry->HighlightsMatches() && entry->GetPresentity();
    mdl::ContactInfo* record = nullptr;
    if (selected) record = entry->GetContact()->GetContactInfo(mdl::Contact::kFullInfo);
    ContactInfoControl::Fields fields;
    if (hit) {
        entry->GetPresentity()->GetFields(fields);
        if (record == nullptr) record = MatchedRecord(*entry, fields);
    }
    // An expanded row outside a search gives Full, an expanded hit Summary and a collapsed hit
    // MatchedFields.
    const int mode = !hit       ? ContactInfoControl::Full
                     : selected ? ContactInfoControl::Summary
                                : ContactInfoControl::MatchedFields;
    // Rebuilding the rows is avoided while record, mode and matches stay the same. The matches are
    // compared as well because a new search may mark other parts of the same record.
    if (record != detailRecord_ || (details_ && details_->GetMode() != mode) ||
        fields != detailFields_) {
        const wxColour label = RowText(L"contactlistitem-vcard-header", wxColour(150, 150, 150));
        const wxColour value = RowText(L"contactlistitem-vcard-value", *wxBLACK);
        const ContactInfoControl::Fields* matched = hit ? &fields : nullptr;
        if (details_) {
            details_->Reset(this, detailSizer_, record, mode, label, value, matched, true, true);
        } else if (record != nullptr) {
            details_ = std::make_shared<ContactInfoControl>(this, detailSizer_, record, mode, label,
                                                            value, matched, true, true);
            // Connected once, when the control is made, since the connection survives Reset. The
            // entry is looked up at the click, because the row may show another contact by then.
            detailCall_ = details_->ConnectCallRequested([this](const sip::NameAddr& target) {
                if (ContactEntry* shown = GetContactEntry()) list_->CallNumber(*shown, target);
            });
            detailEmail_ = details_->ConnectEmailRequested([](const std::wstring& address) {
                if (!OpenMailto(L"mailto:" + MailtoAddresses({address}, L';')))
                    ORLISK_LOG(g_channel, orlisk::sev::warning)
                        << L"ContactListItem::UpdateDetails: no mail program for " << address;
            });
        }
        detailRecord_ = record;
        // Only after the control has taken its copy of the map: matched points to fields, which is
        // emptied by this move. MatchedRecord compares with the previous value, so it has to run
        // before this too.
        detailFields_ = std::move(fields);
    }
    // The role row belongs to the expanded row only.
    if (record != nullptr && selected)
        UpdateRoleLink(*entry);
    else if (details_)
        details_->RemoveRoleRow();
    // Until the card arrives: the contact's change shows the entry again then.
    const bool waiting =
        record == nullptr && selected && !entry->GetPresentity()->GetCard().empty();
    // The throbber appears for any waiting entry but is animated only for the row's own, so
    // filling the window from another entry starts no timer.
    ShowThrobber(waiting, waiting && GetEntry() == entry);
    // A record may give no row in the mode shown (a hit that matched the name alone).
    const bool rows = record != nullptr && details_ && details_->GetPanel() != nullptr &&
                      !details_->GetPanel()->GetChildren().IsEmpty();
    // The recursive Show also makes the throbber visible, so its own state has to be set
    // afterwards.
    GetSizer()->Show(detailSizer_, rows || waiting, true);
    if (throbber_ != nullptr) detailSizer_->Show(throbber_, waiting);
}

// Gives a copy of the contact's basic record whose address stays the same between updates, which
// UpdateDetails relies on to see that nothing changed. The contact is remembered weakly: once it
// is gone, lock gives null, which differs from the entry's contact, and a new copy is made. Null
// when the contact has no basic record.
mdl::ContactInfo* ContactListItem::MatchedRecord(const ContactEntry& entry,
                                                 const ContactInfoControl::Fields& fields) {
    // The contact remakes what it knows at once at each asking: the rows keep their own copy,
    // taken anew only for another entry or other matches.
    if (!matchedRecord_ || matchedContact_.lock() != entry.GetContact() ||
        fields != detailFields_) {
        const mdl::ContactInfo* known =
            entry.GetContact()->GetContactInfo(mdl::Contact::kBasicInfo);
        matchedRecord_ = known != nullptr ? std::make_shared<mdl::ContactInfo>(*known) : nullptr;
        matchedContact_ = entry.GetContact();
    }
    return matchedRecord_.get();
}

void ContactListItem::ShowThrobber(bool show, bool animate) {
    if (show && throbber_ == nullptr) {
        throbber_ = new wxStaticBitmap(this, wxID_ANY, Png(L"throbber_1.png"));
        detailSizer_->Add(throbber_, 0, wxALL, 10);
    }
    // Frame 0 means that the animation is not running. Resetting to it on a stop lets the next
    // wait begin with the first image, while repeated updates during a wait leave the running
    // animation undisturbed.
    if (!animate) {
        throbberTimer_.reset();
        throbberFrame_ = 0;
    } else if (throbberFrame_ == 0) {
        NextThrobberFrame();
    }
}

void ContactListItem::NextThrobberFrame() {
    // Counts from 1 to 12 and round again: 0 gives 1, 11 gives 12, and 12 % 12 + 1 gives 1. It
    // never returns to 0, which ShowThrobber takes as stopped.
    throbberFrame_ = throbberFrame_ % kThrobberFrames + 1;
    throbber_->SetBitmap(Png(L"throbber_" + std::to_wstring(throbberFrame_) + L".png"));
    // A timer per frame: replacing it stops the one before.
    throbberTimer_ =
        std::make_unique<mdl::AsyncExec>([this] { NextThrobberFrame(); }, kThrobberFrameMs, true);
}

// The row is shown only when the presence names a role and the settings have a name for it;
// otherwise it is removed. The details control must exist, which UpdateDetails ensures by calling
// this only with a record.
void ContactListItem::UpdateRoleLink(const ContactEntry& entry) {
    const auto& presentity = entry.GetPresentity();
    const auto settings = RemoteSettingsOf(*list_);
    std::wstring name;
    if (!presentity || presentity->GetRole().empty() || !settings ||
        !settings->GetRoleName(presentity->GetRole(), name)) {
        details_->RemoveRoleRow();
        return;
    }
    LinkButton* link = details_->AddRoleRow();
    if (link == nullptr) return;
    // The link may show another role already; the label does not repaint by itself.
    if (link->GetLabel() != name || link->IsPlain() == presentity->SupportsRoleUpdate()) {
        link->SetLabel(name);
        link->SetPlain(!presentity->SupportsRoleUpdate());
        link->Refresh();
    }
    roleMenu_ = link->ConnectMenuContentRequest([this] { return GetRoleMenuContent(); });
    roleChoice_ = link->ConnectMenuItemSelected([this](int n, const std::wstring&) { SetRole(n); });
    // A link without a drop-down (plain, or no roles to offer) is part of the row to the pointer.
    roleClick_ = link->ConnectClicked([this] {
        wxMouseEvent click(wxEVT_LEFT_UP);
        NotifyClicked(click);
    });
}

// Lists the roles in the settings' order, because SetRole takes the chosen position as an index
// into the same list. Without settings the menu is empty.
std::vector<MenuContent> ContactListItem::GetRoleMenuContent() const {
    std::vector<MenuContent> content;
    if (const auto settings = RemoteSettingsOf(*list_)) {
        for (const mdl::RoleInfo& role : settings->GetRoles()) {
            MenuContent item;
            item.text = role.name;
            content.push_back(item);
        }
    }
    return content;
}

// Sends the whole presence with only the role replaced, so activity, availability, end time and
// note are passed on as they are. A position outside the role list does nothing.
void ContactListItem::SetRole(int n) {
    ContactEntry* entry = GetContactEntry();
    const auto settings = RemoteSettingsOf(*list_);
    if (entry == nullptr || !entry->GetPresentity() || !settings || n < 0 ||
        static_cast<size_t>(n) >= settings->GetRoles().size())
        return;
    const mdl::Presentity& presentity = *entry->GetPresentity();
    list_->SetPresenceForContact(*entry, presentity.GetActivity(),
                                 AvailabilityOf(presentity.GetAvailable()), presentity.GetUntil(),
                                 settings->GetRoles()[static_cast<size_t>(n)].id,
                                 presentity.GetNote());
}

bool ContactListItem::IsDetailsShown() const {
    return details_ && details_->GetPanel() != nullptr && GetSizer()->IsShown(detailSizer_);
}

void ContactListItem::UpdateChevron() {
    // The pointer decides first: a row it is not over shows no chevron even when expanded.
    const std::size_t shown = !IsHovered() ? 2 : IsSelected() ? 1 : 0;
    // Setting an image, the same one too, has the toolkit lay out the whole window again.
    if (shown == chevronShown_) return;
    chevronShown_ = shown;
    chevron_->SetBitmap(chevrons_[shown]);
}

// Separators keep their colour. The name's highlight is set again when the row stops being
// current; the other texts need nothing, as their colours were chosen for both backgrounds.
void ContactListItem::OnCurrentChanged(bool current) {
    if (GetContactEntry() == nullptr) return;
    PaintBackground(RowColour(current));
    if (!current) {
        if (const auto* entry = GetContactEntry()) UpdateNameHighlight(*entry);
    }
    Refresh();
}

// Sets the colour on the children one by one, since each has its own background. The separator and
// the branding are left out.
void ContactListItem::PaintBackground(const wxColour& colour) {
    for (wxWindow* child : GetChildren()) {
        if (child != separator_ && child != branding_) child->SetBackgroundColour(colour);
    }
    SetBackgroundColour(colour);
}

// A change of selection alters the arrangement but not the contact's data, so only the layout part
// of ShowContact is repeated.
void ContactListItem::OnSelectedChanged(bool) {
    ContactEntry* entry = GetContactEntry();
    if (entry == nullptr) return;
    ApplyLayout(entry);
    // The expanded row is taller: the list places the rows anew once this change is over.
    CallAfter([list = list_, entry] { list->Remeasure(entry); });
}

// The first visible button in the order park, transfer, call. It agrees with UpdateActions, where
// park also goes before transfer; a separator has no default.
wxWindow* ContactListItem::GetDefaultChild() const {
    if (GetContactEntry() == nullptr) return nullptr;
    for (const ActionArea* area : {&park_, &transfer_, &call_})
        if (area->button->IsShown()) return area->button;
    return nullptr;
}

void ContactListItem::OnHoverStart() { UpdateChevron(); }

void ContactListItem::OnHoverEnd() { UpdateChevron(); }

void ContactListItem::UpdateName(const ContactEntry& entry) {
    const wxString name = entry.GetSortText();
    // The marks of a search's matches may change under the same name.
    const bool marks = entry.HighlightsMatches() || nameMarked_;
    nameMarked_ = entry.HighlightsMatches();
    if (name == fullName_->GetLabel() && !marks) return;
    fullName_->SetLabel(name);
    compactName_->SetLabel(name);
    UpdateNameHighlight(entry);
    fullName_->Refresh();
    compactName_->Refresh();
}

// Clears the old marks, then sets those the search found in the vCard:FN field. Only the full name
// is marked, not the compact one.
void ContactListItem::UpdateNameHighlight(const ContactEntry& entry) {
    fullName_->SetHighlight(false, 0, 0, true);
    mdl::PidfField field;
    if (!entry.HighlightsMatches() || !entry.GetPresentity() ||
        !entry.GetPresentity()->GetField(L"vCard:FN", field))
        return;
    std::vector<mdl::PidfField::Range> ranges;
    field.GetRanges(ranges);
    bool first = true;
    for (const auto& [from, to] : ranges) {
        // A range that ends before it begins, such as 3 to 2, marks nothing and is skipped.
        if (to < from) continue;
        // The last argument is true for the first range only, so that it starts a new set of marks
        // and the later ranges are added to it.
        fullName_->SetHighlight(true, from, to, first);
        first = false;
    }
}

// Shows the record's picture in a frame, or the general icon when there is no record, no data or
// an unreadable image. The type and the data together serve as the key that tells whether the
// picture changed.
void ContactListItem::UpdatePhoto(const ContactEntry& entry) {
    const mdl::ContactInfo* record = entry.GetContact()->GetContactInfo(mdl::Contact::kFullInfo);
    // Decoding and framing the picture is the dearest part of a row's update, and a presence
    // change leaves it as it was.
    PhotoShown shown;
    if (record != nullptr) shown = {record->photoType, record->photoData};
    if (photoShown_ == shown) return;
    photoShown_ = std::move(shown);
    wxImage image;
    if (record != nullptr && !record->photoData.empty()) {
        // The stream reads the record's bytes in place without copying them; both are needed only
        // until LoadFile returns.
        wxMemoryInputStream bytes(record->photoData.data(), record->photoData.size());
        if (!image.LoadFile(bytes, wxString(record->photoType)) || !image.IsOk()) image = wxImage();
    }
    if (!image.IsOk()) image = Png(L"no_photo_icon.png").ConvertToImage();
    try {
        photo_->SetBitmap(CreateFramedPhoto(image, kPhotoSize, kPhotoSize));
    } catch (const std::invalid_argument&) {
        photo_->SetBitmap(wxBitmap());
    }
}

// Sets both links, the hidden one too, so that switching between full and compact needs no new
// text. A link without a menu is plain. The cached best size is dropped because it belongs to the
// old text.
void ContactListItem::SetPresenceText(const std::wstring& text, bool menu) {
    for (LinkButton* link : {fullPresence_, compactPresence_}) {
        if (link->GetLabel() == text && link->IsPlain() == !menu) continue;
        link->SetLabel(text);
        link->SetPlain(!menu);
        link->InvalidateBestSize();
        link->Refresh();
    }
}

// Translates activity, dialogs and idle state into dot, tooltip and text through the provisioned
// settings. Without a presentity or settings, or with neither an activity nor a call, the dot is
// empty and the text blank.
void ContactListItem::UpdatePresence(const ContactEntry& entry) {
    const auto& presentity = entry.GetPresentity();
    std::wstring activity = presentity ? presentity->GetActivity() : std::wstring();
    bool onPhone = false;
    if (auto dialogs = entry.GetContact()->GetDialogs().lock())
        onPhone = !dialogs->GetDialogs().empty();
    const auto settings = RemoteSettingsOf(*list_);
    if (!presentity || (activity.empty() && !onPhone) || !settings) {
        ShowDot(L"empty_stat.png");
        if (dot_->GetToolTip() != nullptr) dot_->UnsetToolTip();
        SetPresenceText(L"", false);
        return;
    }
    // Reached with an empty activity only during a call: "available" gives the lookup an activity
    // to work with, and onPhone adds the call.
    if (activity.empty()) activity = L"available";
    int availability = AvailabilityOf(presentity->GetAvailable());
    std::wstring name, icon, tooltip;
    if (!settings->GetActivityInfo(activity, name, availability, icon, tooltip, onPhone,
                                   presentity->SupportsMessaging(), presentity->IsIdle(),
                                   availability != 0))
        return;
    ShowDot(icon);
    ShowToolTip(dot_, tooltip);
    const bool french = list_->GetServices().settings != nullptr &&
                        list_->GetServices().settings->GetString(L"/locale/language", L"") == L"fr";
    // The link gets its menu when at least one entry can be offered: a change of the activity, or
    // the future presences.
    SetPresenceText(PresenceTextWithEnd(name, presentity->GetUntil(), french),
                    presentity->SupportsActivityUpdate() || OffersFuturePresence(*presentity));
}

// The image's name is remembered, so an unchanged dot is not set and painted again.
void ContactListItem::ShowDot(const std::wstring& image) {
    if (image == dotImage_) return;
    dot_->SetBitmap(Png(image));
    dotImage_ = image;
}

// Updates both note fields. Text the user is typing is not overwritten: the received note goes in
// only while the field is not being edited.
void ContactListItem::UpdateNote(const ContactEntry& entry) {
    const auto& presentity = entry.GetPresentity();
    const bool editable = presentity && presentity->SupportsNoteUpdate();
    const std::wstring text = presentity ? presentity->GetNote() : L"";
    const wxString placeholder = editable ? Tr(L"<Enter note>") : L"";
    const wxString tip = editable ? Tr(L"Click to change this person's note") : L"";
    for (TextEditControl* note : {fullNote_, compactNote_}) {
        // The field shows its placeholder for an empty note.
        const bool same = note->GetValue() == (text.empty() ? placeholder : wxString(text)) &&
                          note->IsEditable() == editable && note->AcceptsFocus() == editable;
        if (!note->IsEditing() && !same) note->SetValue(text);
        note->SetPlaceholder(placeholder);
        if (note->IsEditing() || note->GetToolTipText() != tip) note->SetIdleToolTip(tip);
        if (same) continue;
        note->SetEditable(editable);
        note->SetFocusable(editable);
    }
}

wxBitmapButtonEx* ContactListItem::MakeEditBarButton(wxSizer* line, int id,
                                                     const std::wstring& image,
                                                     const wxString& tooltip) {
    auto* button = new wxBitmapButtonEx(this, id, Png(image + L"_n.png"), wxDefaultPosition,
                                        wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
    button->LoadStateBitmaps(image);
    button->SetToolTip(tooltip);
    button->SetBackgroundColour(GetBackgroundColour());
    line->Add(button, 0, wxLEFT | wxTOP | wxBOTTOM, 5);
    return button;
}

// Adds the buttons for status, editing and deletion as a line of their own, pushed to the right by
// the stretch spacer. Called at most once for each row; ApplyLayout shows and hides it afterwards.
void ContactListItem::CreateEditBar() {
    editBar_ = new wxBoxSizer(wxVERTICAL);
    GetSizer()->Add(editBar_, 0, wxEXPAND);
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    editBar_->Add(line, 0, wxEXPAND);
    line->AddStretchSpacer();
    stateButton_ =
        MakeEditBarButton(line, 7005, L"favorite_hollow", Tr(L"Set this contact's state"));
    stateButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnStateButton(); });
    editButton_ = MakeEditBarButton(line, 7006, L"edit_contact_small", Tr(L"Edit this contact"));
    editButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (ContactEntry* entry = GetContactEntry()) entry->EditContact();
    });
    deleteButton_ = MakeEditBarButton(line, 7008, L"remove_small", Tr(L"Delete this contact"));
    deleteButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (ContactEntry* entry = GetContactEntry()) entry->DeleteContact();
    });
    line->AddSpacer(5);
}

// A contact without a presentity hides all three buttons. Deleting needs both a removable contact
// and the setting for the personal contact interface, which counts as off when it is absent.
void ContactListItem::UpdateStateIcon(const ContactEntry& entry) {
    if (stateButton_ == nullptr) return;
    const auto& presentity = entry.GetPresentity();
    if (!presentity) {
        for (wxWindow* button : {stateButton_, editButton_, deleteButton_}) button->Hide();
        return;
    }
    const mdl::ISettingsManager* settings = list_->GetServices().settings;
    editButton_->Show(presentity->IsEditable());
    deleteButton_->Show(presentity->IsRemovable() && settings != nullptr &&
                        settings->GetBool(L"/configuration/personalcontactapi", false));
    const std::wstring status = presentity->GetContactStatus();
    // The four known statuses decide first. Any other text, an empty one included, falls back on
    // whether the contact is in the list.
    const wchar_t* image = status == L"FAVORITE"    ? L"favorite"
                           : status == L"CONTACT"   ? L"favorite_hollow"
                           : status == L"VIP"       ? L"heart"
                           : status == L"BLOCKED"   ? L"block"
                           : presentity->IsInList() ? L"favorite"
                                                    : L"favorite_hollow";
    stateButton_->LoadStateBitmaps(image);
    stateButton_->Show();
}

// Builds the menu and, beside it, menuShown_ with the meaning of each entry. Activities, the
// custom activity and the end time need the right to change the activity; future presences depend
// on their own access right.
std::vector<MenuContent> ContactListItem::GetPresenceMenuContent() {
    std::vector<MenuContent> content;
    menuShown_.clear();
    menuEntry_ = GetContactEntry();
    if (menuEntry_ == nullptr || !menuEntry_->GetPresentity()) return content;
    const mdl::Presentity& presentity = *menuEntry_->GetPresentity();
    const bool activities = presentity.SupportsActivityUpdate();
    if (activities) {
        if (const auto settings = RemoteSettingsOf(*list_)) {
            for (const auto& activity : settings->GetActivities()) {
                MenuContent item;
                item.text = activity.name;
                item.image = AvailabilityImage(activity.availability);
                content.push_back(item);
                menuShown_.push_back({MenuAction::kActivity, activity.id});
            }
        }
        // The separator gets no place in menuShown_, so positions count only real entries. With
        // three activities, "Custom activity..." is the fifth line of the content but position 3,
        // right after the activities at 0 to 2.
        MenuContent separator;
        separator.separator = true;
        content.push_back(separator);
        content.push_back({.text = Tr(L"Custom activity...")});
        menuShown_.push_back({MenuAction::kCustomActivity, {}});
    }
    if (OffersFuturePresence(presentity)) {
        content.push_back({.text = Tr(L"Future presence...")});
        menuShown_.push_back({MenuAction::kFuturePresence, {}});
    }
    if (activities) {
        // Disabled rather than left out when there is no end time, and it has its place in
        // menuShown_ like the others, so the positions stay in step.
        content.push_back({.text = Tr(L"No end time"), .enabled = !presentity.GetUntil().empty()});
        menuShown_.push_back({MenuAction::kNoEndTime, {}});
    }
    return content;
}

void ContactListItem::OnPresenceMenuItemSelected(int n) {
    // The entries the menu showed, for the entry it was shown for: the list may have handed this
    // window another entry, or rebuilt the activities, since.
    ContactEntry* entry = GetContactEntry();
    if (entry == nullptr || entry != menuEntry_ || n < 0 ||
        static_cast<size_t>(n) >= menuShown_.size() || !entry->GetPresentity())
        return;
    // A copy, since changing the presence may have the row shown anew and menuShown_ cleared while
    // the call is still running.
    const MenuChoice choice = menuShown_[static_cast<size_t>(n)];
    const mdl::Presentity& presentity = *entry->GetPresentity();
    switch (choice.action) {
        case MenuAction::kActivity:
            // A newly chosen activity starts without an end time and with an unstated
            // availability, 0; role and note are kept.
            list_->SetPresenceForContact(*entry, choice.activity, 0, L"", presentity.GetRole(),
                                         presentity.GetNote());
            break;
        case MenuAction::kNoEndTime:
            // Repeats the present activity with an empty end time, leaving everything else as it
            // is.
            list_->SetPresenceForContact(*entry, presentity.GetActivity(),
                                         AvailabilityOf(presentity.GetAvailable()), L"",
                                         presentity.GetRole(), presentity.GetNote());
            break;
        case MenuAction::kCustomActivity: list_->OpenCustomActivity(*entry); break;
        case MenuAction::kFuturePresence: list_->OpenFuturePresences(*entry); break;
    }
}

// Sends the presence with only the note replaced. Text changes made by ShowEntry itself are
// ignored, and so are those of a row without a presentity.
void ContactListItem::OnNoteEntered(const std::wstring& note) {
    ContactEntry* entry = GetContactEntry();
    if (showing_ || entry == nullptr || !entry->GetPresentity()) return;
    const mdl::Presentity& presentity = *entry->GetPresentity();
    list_->SetPresenceForContact(*entry, presentity.GetActivity(),
                                 AvailabilityOf(presentity.GetAvailable()), presentity.GetUntil(),
                                 presentity.GetRole(), note);
}

}  // namespace gui
