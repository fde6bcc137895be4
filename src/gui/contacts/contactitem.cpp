/*
 * Builds a contact's line from controls placed in the parent and keeps it in step with the
 * contact's presence, the provisioned activities and the answer-place setting. BuildContents makes
 * the sizers and controls once, adds them to the parent's sizer and then subscribes; each presence
 * or provisioning notice runs UpdatePresence, which sets the dot, the texts and the SMS button. A
 * change of the answer place swaps the call button alone. UpdateDetails creates the details on the
 * first opening for which the contact's record is known; from then on they are only shown or
 * hidden according to open_.
 */
#include "contacts/contactitem.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "calls/callcontrolstatusmenu.h"
#include "calls/icallmanager.h"
#include "contacts/contactcardactions.h"
#include "contacts/contactinfocontrol.h"
#include "contacts/presencetext.h"
#include "contacts/scrolledwidgetspane.h"
#include "engine/core/contact.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/settings/iappsettingsmanager.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "sip_manager/ua/dialogs.h"
#include "sip_manager/ua/presentity.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/statictextex.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

orlisk::LogChannel g_channel(L"ContactItem");

constexpr int kBorder = 5;
const int kLineFlags = wxALIGN_CENTER_VERTICAL | wxLEFT | wxTOP | wxBOTTOM;
constexpr int kDetailsHeight = 120;

const wxBitmap& Png(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

// Turns the presence document's text into a number: "true" gives 1, "false" gives 2, and anything
// else, an empty text included, gives 0 for "not stated".
int AvailabilityOf(const std::wstring& text) {
    return text == L"true" ? 1 : text == L"false" ? 2 : 0;
}

}  // namespace

// The colours are read by index without a check, up to kLabelColour, so the vector needs at least
// three entries. The contact is used while the line is being built and must not be null.
ContactItem::ContactItem(wxWindow* parent, wxWindowID id, Services services,
                         std::shared_ptr<mdl::Contact> contact,
                         const std::vector<wxColour>& colours, const wxPoint& position,
                         const wxSize& size, long style, const wxString& name)
    : wxWindow(parent, id, position, size, style, name),
      services_(std::move(services)),
      contact_(std::move(contact)),
      parent_(parent),
      colours_(colours) {
    // The entry's own window only owns and receives; its controls sit in the parent.
    Hide();
    BuildContents();
}

// The connections go first because their slots capture this. The details go before the contact,
// since the control works on a record it got from the contact and that record has to outlive it.
ContactItem::~ContactItem() {
    presenceConnection_.disconnect();
    configurationConnection_.reset();
    recordConnection_.disconnect();
    answerPlaceConnection_.reset();
    details_.reset();
    contact_.reset();
}

void ContactItem::BuildContents() {
    // The slot replaces the call button whenever the answer place changes; the first button is
    // made by the direct call further down.
    answerPlaceConnection_ = services_.settings->ConnectSettingChanged(
        L"/advanced-call-options/answer-place-type", [this] { CreateDialButton(); });
    mainSizer_ = new wxBoxSizer(wxVERTICAL);
    arrows_ = {Png(L"chevron_up.png"), Png(L"chevron_down.png")};
    dots_ = {Png(L"empty_stat.png")};
    lineSizer_ = new wxBoxSizer(wxHORIZONTAL);
    mainSizer_->Add(lineSizer_, 0, wxEXPAND);

    arrow_ = new wxStaticBitmap(parent_, wxID_ANY, arrows_[0], wxDefaultPosition, wxDefaultSize, 0,
                                "staticBitmap");
    // Bound with the entry as the handler, so that the bindings go with the entry while its
    // controls, which belong to the parent, may stay.
    arrow_->Bind(wxEVT_LEFT_DOWN, &ContactItem::OnChevronClicked, this);
    lineSizer_->Add(arrow_, 0, kLineFlags, kBorder);
    dot_ = new wxStaticBitmap(parent_, wxID_ANY, dots_[0], wxDefaultPosition, wxDefaultSize, 0,
                              "staticBitmap");
    lineSizer_->Add(dot_, 0, kLineFlags, kBorder);
    presenceText_ = new wxStaticTextEx(parent_, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                       wxDefaultSize, 0, "staticTextEx");
    presenceText_->SetForegroundColour(colours_[kPresenceColour]);
    lineSizer_->Add(presenceText_, 1, kLineFlags, kBorder);
    noteText_ = new wxStaticTextEx(parent_, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, 0, "staticTextEx");
    noteText_->SetForegroundColour(colours_[kNoteColour]);
    lineSizer_->Add(noteText_, 1, kLineFlags, kBorder);
    lineSizer_->AddStretchSpacer(1);

    smsSizer_ = new wxBoxSizer(wxHORIZONTAL);
    smsButton_ =
        new wxBitmapButtonEx(parent_, kSmsButtonId, Png(L"sms_all_n.png"), wxDefaultPosition,
                             wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
    smsButton_->LoadStateBitmaps(L"sms_all");
    smsButton_->SetToolTip(_("Send SMS"));
    smsButton_->Bind(wxEVT_BUTTON, &ContactItem::OnSendSms, this);
    smsSizer_->Add(smsButton_);
    lineSizer_->Add(smsSizer_, 0, kLineFlags, kBorder);
    if (!services_.openSms) ShowSms(false);

    CreateDialButton();
    detailsSizer_ = new wxBoxSizer(wxVERTICAL);
    mainSizer_->Add(detailsSizer_, 0, wxEXPAND | wxLEFT, kBorder);
    // Hidden until the arrow is clicked; the recursive flag makes the hiding reach whatever the
    // sizer comes to hold.
    mainSizer_->Show(detailsSizer_, false, true);
    parent_->GetSizer()->Add(mainSizer_, 0, wxEXPAND);

    // Has to follow CreateDialButton, which gives the button the device's label as its tooltip;
    // this puts the contact's number or address there instead.
    UpdateDialTooltip();
    UpdatePresence();
    // The first UpdatePresence has already run, so the slots only have to handle later changes.
    // Provisioning is followed as well because it supplies the name, the icon and the tooltip of
    // an activity: the same presence document may look different after an update.
    if (const auto presentity = contact_->GetPresentity()) {
        presenceConnection_ = presentity->ConnectDocumentChanged([this] { UpdatePresence(); });
        if (services_.provisioning != nullptr) {
            configurationConnection_ = services_.provisioning->ConnectUpdated(
                [this](const mdl::IRemoteSettings&, const mdl::IRemoteSettings&,
                       mdl::RemoteSettingsAction*) { UpdatePresence(); });
        }
    }
    mainSizer_->Layout();
}

// Makes the button for the current answer place, both for the first build and for each change of
// the setting. Its images are named after the device kind, with _n, _o and _p for the normal,
// hover and pressed states.
void ContactItem::CreateDialButton() {
    const int kind =
        CallControlStatusMenu::DeviceTypeFromString(services_.settings->GetAnswerPlaceType());
    const std::wstring base = CallControlStatusMenu::GetDeviceCallButtonName(kind);
    auto* button =
        new wxBitmapButtonEx(parent_, kCallButtonId, Png(base + L"_n.png"), wxDefaultPosition,
                             wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
    button->SetBitmapHover(Png(base + L"_o.png"));
    button->SetBitmapPressed(Png(base + L"_p.png"));
    button->SetBitmapFocus(Png(base + L"_p.png"));
    button->SetDefaultBitmap(Png(base + L"_p.png"));
    button->SetDefaultHoverBitmap(Png(base + L"_o.png"));
    button->SetDefaultSelectedBitmap(Png(base + L"_o.png"));
    button->SetToolTip(CallControlStatusMenu::GetDeviceLabel(kind));
    button->Bind(wxEVT_BUTTON, &ContactItem::OnDialButton, this);
    // callButton_ points to the new button before the old one is touched, so the getter and the
    // tooltip code never meet a destroyed window. A null old pointer means the first build.
    wxBitmapButtonEx* old = std::exchange(callButton_, button);
    if (old == nullptr) {
        lineSizer_->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
        return;
    }
    // The new button takes the old one's place in the line, keeping the flags and border of the
    // sizer item. Only when the sizer no longer refers to the old button may it be destroyed.
    if (lineSizer_->Replace(old, button)) {
        parent_->GetSizer()->Layout();
        old->Destroy();
    }
}

void ContactItem::UpdateDialTooltip() {
    callButton_->SetToolTip(
        wxString::Format(_("Call %s"), contact_->GetRemoteId().GetNumberOrAddress()));
}

void ContactItem::ShowSms(bool show) {
    smsSizer_->ShowItems(show);
    lineSizer_->Show(smsSizer_, show);
}

bool ContactItem::IsSmsShown() const { return smsButton_->IsShown(); }

void ContactItem::UpdateSmsButton() {
    if (!services_.openSms) {
        ShowSms(false);
        return;
    }
    if (const auto presentity = contact_->GetPresentity()) ShowSms(presentity->SupportsSms());
}

// Without a presentity or an activity the line goes blank and the SMS button is hidden. Otherwise
// the provisioned settings translate the activity into name, icon and tooltip, with a running
// dialog counting as being on the phone. The note does not depend on the settings and is shown
// even when they know nothing of the activity.
void ContactItem::UpdatePresence() {
    const auto presentity = contact_->GetPresentity();
    const std::wstring activity = presentity ? presentity->GetActivity() : std::wstring();
    if (activity.empty()) {
        dot_->SetBitmap(dots_[0]);
        presenceText_->SetLabel(wxEmptyString);
        noteText_->SetLabel(wxEmptyString);
        ShowSms(false);
        mainSizer_->Layout();
        return;
    }
    bool onPhone = false;
    if (const auto dialogs = contact_->GetDialogs().lock())
        onPhone = !dialogs->GetDialogs().empty();
    int availability = AvailabilityOf(presentity->GetAvailable());
    const auto remote =
        services_.provisioning ? services_.provisioning->GetRemoteSettings() : nullptr;
    std::wstring name, icon, tooltip;
    if (remote != nullptr && remote->GetActivityInfo(activity, name, availability, icon, tooltip,
                                                     onPhone, presentity->SupportsMessaging(),
                                                     presentity->IsIdle(), availability != 0)) {
        // An icon name comes from the provisioned settings and may have no image here. The dot
        // then keeps its picture, while the tooltip and the text are still updated.
        try {
            dot_->SetBitmap(Png(icon));
        } catch (const std::invalid_argument&) {
            ORLISK_LOG(g_channel, orlisk::sev::info)
                << L"ContactItem::UpdatePresence: no image " << icon;
        }
        dot_->SetToolTip(tooltip);
        const bool french = services_.settings->GetString(L"/locale/language", L"") == L"fr";
        presenceText_->SetLabel(PresenceTextWithEnd(name, presentity->GetUntil(), french));
        presenceText_->Refresh();
    }
    const std::wstring note = presentity->GetNote();
    noteText_->SetLabel(note.empty() ? std::wstring() : L"- " + note);
    noteText_->Refresh();
    UpdateSmsButton();
    mainSizer_->Layout();
}

void ContactItem::ShowDetails() {
    open_ = true;
    UpdateDetails();
    arrow_->SetBitmap(arrows_[1]);
    arrow_->SetToolTip(_("Hide contact details"));
    parent_->GetSizer()->Layout();
}

// Only hides the details: the pane and its control are kept, so the next opening shows them again
// without building them anew.
void ContactItem::HideDetails() {
    open_ = false;
    arrow_->SetBitmap(arrows_[0]);
    arrow_->SetToolTip(_("Show contact details"));
    mainSizer_->Show(detailsSizer_, false, true);
    parent_->GetSizer()->Layout();
}

void ContactItem::UpdateDetails() {
    mdl::ContactInfo* record = contact_->GetContactInfo(mdl::Contact::kFullInfo);
    // Assigning the scoped connection drops an earlier one, so opening and closing several times
    // while the record is awaited leaves a single subscription.
    if (record == nullptr) {
        // The details come with the record.
        recordConnection_ = contact_->ConnectChanged([this] { UpdateDetails(); });
        return;
    }
    // Runs once. The rows are built into the pane's own sizer, and FitInside comes after them
    // because the scrolled area is sized by its contents.
    if (!details_) {
        auto* pane = new ScrolledWidgetsPane(parent_, wxID_ANY);
        pane->SetMinSize(wxSize(-1, kDetailsHeight));
        details_ = std::make_shared<ContactInfoControl>(
            pane, pane->GetRowSizer(), record, true, ContactInfoControl::Full,
            colours_[kLabelColour], *wxBLACK, nullptr, true, true);
        pane->FitInside();
        detailsSizer_->Add(pane, 1, wxEXPAND | wxALL, kBorder);
        // The lambda holds a copy of the manager's pointer rather than this, so the card's actions
        // do not reach back into the entry.
        ConnectContactCardActions(*details_, [calls = services_.calls] { return calls; });
    }
    WindowFreezer freezer(parent_);
    // Takes open_ rather than true: the record may arrive after the user has closed the details
    // again, and the pane is then created but stays hidden.
    mainSizer_->Show(detailsSizer_, open_, true);
    parent_->GetSizer()->Layout();
}

void ContactItem::OnChevronClicked(wxMouseEvent&) { open_ ? HideDetails() : ShowDetails(); }

void ContactItem::OnSendSms(wxCommandEvent&) {
    if (services_.openSms) services_.openSms(contact_);
}

void ContactItem::OnDialButton(wxCommandEvent&) { Call(contact_->GetRemoteId().GetNameAddr()); }

void ContactItem::Call(const sip::NameAddr& target) {
    CallFromContactCard(services_.calls, target);
}

}  // namespace gui
