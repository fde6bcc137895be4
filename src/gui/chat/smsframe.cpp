/*
 * Runs the SMS compose window: recipient rows, an optional sender choice and a message field, with
 * the look switched by SetMode. OnSend marks its target rows as pending and has each one send its
 * own SMS. The rows answer through OnRecipientResult, and the answer that empties pending_ ends
 * the round as AllSent or PartlyFailed. Changing the text afterwards leads through OnTextChanged
 * back to Compose and resets the rows. Mode changes can nest, because clearing the field inside
 * SetMode raises a text event.
 */
#include "chat/smsframe.h"

#include <algorithm>
#include <stdexcept>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "chat/contactdataobject.h"
#include "chat/smscontactlistitem.h"
#include "chat/smscontactlistwindow.h"
#include "engine/contacts/listcontact.h"
#include "engine/core/contact.h"
#include "engine/core/individualcontact.h"
#include "engine/core/iremotesettings.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "toolkit/accessibility.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"

namespace gui {
namespace {

orlisk::LogChannel windowChannel(L"windowh");

std::wstring Tr(const wchar_t* text) { return wxGetTranslation(text).ToStdWstring(); }

const wxColour kInfoBackground(208, 219, 244);
const wxColour kInfoText(4, 34, 84);
const wxColour kFailBackground(255, 204, 204);
const wxColour kFailText(204, 31, 3);

// The same test as in SmsContactListItem::ResolveSender, so each line offered in the "From:" list
// is one the row can look up.
bool IsSmsLine(const mdl::OutboundLineInfo& line) { return line.service == L"sms"; }

}  // namespace

// Takes contacts dragged from the contact list; other data is not even offered to it.
class SmsFrame::DropTarget : public wxDropTarget {
public:
    // The wxDropTarget base owns the data object, and the window in turn owns the drop target set
    // on it, so window_ needs no lifetime care.
    explicit DropTarget(SmsFrame* window)
        : wxDropTarget(new ContactDataObject()), window_(window) {}

    wxDragResult OnDragOver(wxCoord, wxCoord, wxDragResult) override { return wxDragMove; }
    bool OnDrop(wxCoord, wxCoord) override { return true; }
    wxDragResult OnData(wxCoord, wxCoord, wxDragResult result) override {
        // GetData has to come first: it copies the dragged data into the ContactDataObject that is
        // read below.
        if (!GetData()) return wxDragNone;
        const auto* data = dynamic_cast<ContactDataObject*>(GetDataObject());
        if (data == nullptr) return wxDragNone;
        window_->AddDroppedContact(data->GetContact());
        // Brings the text field and the button back when the window had run out of recipients.
        window_->SetMode(Compose);
        return result;
    }

private:
    SmsFrame* window_;
};

SmsFrame::SmsFrame(mdl::ISmsManager& sms, std::shared_ptr<mdl::Contact> contact, wxWindow* parent,
                   wxWindowID id, const wxString& title, const wxPoint& position,
                   const wxSize& size, long style, const wxString& name)
    : SmsFrame(sms, std::vector<std::shared_ptr<mdl::Contact>>{std::move(contact)}, parent, id,
               title, position, size, style, name) {}

SmsFrame::SmsFrame(mdl::ISmsManager& sms,
                   const std::vector<std::shared_ptr<mdl::Contact>>& contacts, wxWindow* parent,
                   wxWindowID id, const wxString& title, const wxPoint& position,
                   const wxSize& size, long style, const wxString& name)
    : wxFrame(parent, id, title, position, size, style, name), sms_(sms), contacts_(contacts) {
    CreateMenuBar();
    CreateControls();
    CreateFrameIcon();
    SetDropTarget(new DropTarget(this));
}

SmsFrame::~SmsFrame() {
    // Slots run first, while the window's members are still whole. The pointer is good for finding
    // and dropping a stored entry; it must not be kept, since the window is going away.
    closed_(this);
    pending_.clear();
    failed_.clear();
    // The slot captures the window, so a change of service state must not reach it from here on.
    availability_.disconnect();
}

boost::signals2::connection SmsFrame::ConnectClosed(const std::function<void(SmsFrame*)>& slot) {
    return closed_.connect(slot);
}

std::vector<SmsContactListItem*> SmsFrame::GetRows() const {
    std::vector<SmsContactListItem*> rows;
    // Keeps the order of the list and passes over items of another type. The pointers are borrowed
    // and hold only until a row is removed.
    for (ListItem* item : list_->GetItems())
        if (auto* row = dynamic_cast<SmsContactListItem*>(item)) rows.push_back(row);
    return rows;
}

void SmsFrame::CreateMenuBar() {
    auto* file = new wxMenu();
    file->Append(kExitId, Tr(L"E&xit"), L"");
    auto* bar = new wxMenuBar();
    bar->Append(file, Tr(L"&File"));
    SetMenuBar(bar);
    Bind(wxEVT_MENU, &SmsFrame::OnExit, this, kExitId);
}

void SmsFrame::CreateControls() {
    SetMinSize(wxSize(500, 300));
    topSizer_ = new wxBoxSizer(wxVERTICAL);
    SetSizer(topSizer_);
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    contentSizer_ = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(contentSizer_);

    banner_ = new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    banner_->SetBackgroundColour(GetAppColour(L"info-background", kInfoBackground));
    auto* bannerSizer = new wxBoxSizer(wxHORIZONTAL);
    banner_->SetSizer(bannerSizer);
    bannerIcon_ = new wxStaticBitmap(
        banner_, wxID_ANY, GetResourceLoader().GetBitmap(L"info_icon.png", wxBITMAP_TYPE_PNG),
        wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    bannerSizer->Add(bannerIcon_, 0, wxLEFT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 5);
    bannerText_ =
        new wxStaticText(banner_, wxID_ANY, Tr(L"Replies to this SMS will not be received here"),
                         wxDefaultPosition, wxDefaultSize, 0, "staticText");
    bannerText_->SetForegroundColour(GetAppColour(L"info-text", kInfoText));
    bannerSizer->Add(bannerText_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    contentSizer_->Add(banner_, 0, wxEXPAND, 0);
    contentSizer_->Add(new wxStaticLine(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                        wxLI_HORIZONTAL, "staticLine"),
                       0, wxEXPAND, 0);

    auto* listPanel = new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    listPanel->SetBackgroundColour(
        Palette::Current().Surface(L"info-background", wxColour(247, 247, 247)));
    listSizer_ = new wxBoxSizer(wxVERTICAL);
    listPanel->SetSizer(listSizer_);
    list_ = new SmsContactListWindow(listPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0,
                                     "SmsContactListWindow");
    listSizer_->Add(list_, 1, wxALL | wxEXPAND, 5);
    contentSizer_->Add(listPanel, 1, wxEXPAND, 0);
    // Needs list_ in place: AddRecipient makes it the parent of the row and then UpdateTitle reads
    // the rows back from it.
    for (const auto& contact : contacts_) AddRecipient(contact);
    contentSizer_->Add(new wxStaticLine(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                        wxLI_HORIZONTAL, "staticLine"),
                       0, wxEXPAND, 0);

    auto* fromPanel =
        new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    auto* fromSizer = new wxBoxSizer(wxHORIZONTAL);
    fromPanel->SetSizer(fromSizer);
    CreateFromChooser(fromPanel, fromSizer);
    contentSizer_->Add(fromPanel, 0, wxALL | wxEXPAND, 5);

    // The limit is kept by the text-change handler: wxGTK has no maximum length for a
    // multi-line field.
    auto* inputRow = new wxBoxSizer(wxHORIZONTAL);
    text_ = new orlisk::TextCtrl<wxTextCtrl>(
        panel, kTextId, L"", wxDefaultPosition, wxSize(150, 40),
        wxTE_MULTILINE | wxTE_RICH2 | wxTE_WORDWRAP | wxBORDER_NONE | wxVSCROLL, wxDefaultValidator,
        "text");
    // No label stands beside the field: it is named for screen readers by what it takes.
    DescribeAccessible(*text_,
                       {.role = AccessibleRole::Text, .name = [] { return Tr(L"Message"); }});
    inputRow->Add(text_, 1, wxLEFT | wxRIGHT | wxEXPAND, 5);
    sendButton_ = new wxButton(panel, kSendButtonId, Tr(L"Send"), wxDefaultPosition, wxDefaultSize,
                               0, wxDefaultValidator, "button");
    sendButton_->SetToolTip(Tr(L"Send Message"));
    sendButton_->Disable();
    inputRow->Add(sendButton_, 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
    contentSizer_->Add(inputRow, 0, wxLEFT | wxEXPAND, 5);
    contentSizer_->AddSpacer(10);

    text_->SetFocus();
    sendButton_->Bind(wxEVT_BUTTON, &SmsFrame::OnSend, this);
    text_->Bind(wxEVT_TEXT, &SmsFrame::OnTextChanged, this);
    text_->Bind(wxEVT_KEY_DOWN, &SmsFrame::OnTextKey, this);
    text_->Bind(wxEVT_CHAR, &SmsFrame::OnTextKey, this);
    topSizer_->Add(panel, 1, wxEXPAND, 0);
    Layout();

    // SetMode works on the banner, the button and the text field, so the first call waits until
    // all three exist.
    SetMode(Compose);
    if (!sms_.IsRunning()) SetMode(ServiceUnavailable);
    // The state was read once above; later changes arrive through this connection, which the
    // destructor cuts.
    availability_ =
        sms_.ConnectRunningChanged([this](bool available) { OnSmsAvailabilityChanged(available); });
}

void SmsFrame::CreateFromChooser(wxPanel* panel, wxBoxSizer* sizer) {
    IGuiServices* services = GetGuiServices();
    const mdl::IRemoteSettings* settings =
        services != nullptr ? services->GetRemoteSettings() : nullptr;
    // Without settings, or without any SMS line, no chooser is built and OnSend sends without a
    // sender.
    if (settings == nullptr) return;
    const auto lines = settings->GetOutboundLines();
    if (std::none_of(lines.begin(), lines.end(), IsSmsLine)) return;
    auto* label = new wxStaticText(panel, wxID_ANY, Tr(L"From:"), wxDefaultPosition, wxDefaultSize,
                                   0, "staticText");
    sizer->Add(label, 0, wxRIGHT | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 8);
    fromChooser_ = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                                wxDefaultValidator, "choice");
    // "Me" must stay at index 0, because OnSend recognises it by that position together with its
    // text.
    fromChooser_->Append(Tr(L"Me"));
    for (const auto& line : lines) {
        if (IsSmsLine(line))
            fromChooser_->Append(line.description.empty() ? line.phoneNumber : line.description);
    }
    fromChooser_->SetSelection(0);
    LabelAccessible(*label, *fromChooser_);
    sizer->Add(fromChooser_, 0, wxBOTTOM | wxALIGN_CENTER_VERTICAL, 8);
}

void SmsFrame::CreateFrameIcon() {
    // A missing icon is only logged; the window opens without it.
    try {
        SetIcons(GetResourceLoader().GetIconBundle(L"App.ico", wxBITMAP_TYPE_ICO));
    } catch (const std::invalid_argument& e) {
        ORLISK_LOG(windowChannel, orlisk::sev::error)
            << L"gui::SmsFrame LoadIcon/LoadIconBundle failed (" << __FUNCTION__ << L", "
            << __FILE__ << L":" << __LINE__ << L"): " << e.what();
    }
}

// Does not lay the banner out again, though the new text may need another width; SetMode does that
// through Relayout once the switch is done.
void SmsFrame::SetBanner(const wxColour& background, const wchar_t* icon, const std::wstring& text,
                         const wxColour& colour) {
    banner_->SetBackgroundColour(background);
    bannerIcon_->SetBitmap(GetResourceLoader().GetBitmap(icon, wxBITMAP_TYPE_PNG));
    bannerText_->SetLabel(text);
    bannerText_->SetForegroundColour(colour);
}

void SmsFrame::ApplyComposeLook() {
    sendButton_->SetLabel(Tr(L"Send"));
    sendButton_->SetToolTip(Tr(L"Send message"));
    sendButton_->Enable();
    text_->Enable();
    SetBanner(GetAppColour(L"info-background", kInfoBackground), L"info_icon.png",
              Tr(L"Replies to this SMS will not be received here"),
              GetAppColour(L"info-text", kInfoText));
}

void SmsFrame::SetMode(Mode mode, const std::wstring& text) {
    // Repeating the current mode does nothing, not even with a new `text`. A second failure still
    // gets its own message, because Sending lies between the two rounds.
    if (mode == mode_) return;
    switch (mode) {
        case Compose: ApplyComposeLook(); break;
        case NoRecipients:
            sendButton_->Disable();
            text_->Disable();
            break;
        case Sending:
            sendButton_->SetLabel(Tr(L"Send"));
            sendButton_->UnsetToolTip();
            sendButton_->Disable();
            text_->Disable();
            SetBanner(GetAppColour(L"info-background", kInfoBackground), L"info_icon.png",
                      Tr(L"Sending SMS..."), GetAppColour(L"info-text", kInfoText));
            break;
        case AllSent:
            sendButton_->SetLabel(Tr(L"Send"));
            sendButton_->UnsetToolTip();
            sendButton_->Enable();
            // Clearing is a text change: it resets the rows and gives the button the compose
            // look before the success banner goes up.
            text_->Enable();
            // mode_ is still the old mode here, normally Sending, so the Compose request from the
            // text handler is not dropped as a repeat. The handler acts only on a text other than
            // lastSentText_, which the empty field is, since OnSend refuses an empty message.
            text_->Clear();
            text_->SetFocus();
            SetBanner(GetAppColour(L"info-background-ok", wxColour(217, 237, 212)), L"sms_sent.png",
                      Tr(L"SMS successfully sent"),
                      GetAppColour(L"info-foreground-ok", wxColour(52, 133, 33)));
            break;
        case PartlyFailed:
            sendButton_->SetLabel(Tr(L"Resend"));
            sendButton_->SetToolTip(
                Tr(L"SMS' will be sent to contacts that has not received the message."));
            sendButton_->Enable();
            text_->Enable();
            SetBanner(GetAppColour(L"info-background-fail", kFailBackground), L"sms_fail.png", text,
                      GetAppColour(L"info-foreground-fail", kFailText));
            break;
        case ServiceUnavailable:
            sendButton_->UnsetToolTip();
            sendButton_->Disable();
            text_->Disable();
            SetBanner(GetAppColour(L"info-background-fail", kFailBackground),
                      L"ziruder_exclamation.png", Tr(L"The SMS service is not available"),
                      GetAppColour(L"info-foreground-fail", kFailText));
            break;
        // Only a passing signal: the nested call does the visible work, and the lines below then
        // record ServiceAvailable. The next change of text moves on to Compose.
        case ServiceAvailable: SetMode(Compose); break;
    }
    // Reads mode_ after the switch, so a nested call has already left its mark. When a round ends
    // well, clearing the field has moved mode_ from Sending to Compose, and Compose is what
    // previousMode_ gets.
    previousMode_ = mode == ServiceAvailable ? Compose : mode_;
    mode_ = mode;
    Relayout();
}

void SmsFrame::Relayout() {
    Refresh();
    Layout();
    if (banner_ != nullptr) banner_->Layout();
}

// SetValue raises a text event, unlike ChangeValue, so a preset text goes through the character
// limit and the button state in OnTextChanged as well.
void SmsFrame::SetMessageText(const std::wstring& text) { text_->SetValue(text); }

void SmsFrame::OnTextChanged(wxCommandEvent& event) {
    std::wstring value = text_->GetValue().ToStdWstring();
    // wxGTK ignores the maximum length of a multi-line field, so the excess is cut here.
    const int limit = CharacterLimit();
    // A limit of zero or less switches the cut off. With a limit of 160 and 165 characters the
    // last 5 go; a cursor at 165 moves to 160, one at 30 stays there.
    if (limit > 0 && value.size() > static_cast<std::size_t>(limit)) {
        const long insertion = text_->GetInsertionPoint();
        value.resize(static_cast<std::size_t>(limit));
        // ChangeValue raises no text event; SetValue would call this handler again from inside
        // itself.
        text_->ChangeValue(value);
        text_->SetInsertionPoint(std::min<long>(insertion, limit));
    }
    sendButton_->Enable(!value.empty());
    // The text last sent keeps its mode and the rows' outcomes, so a resend still goes to the
    // failed rows only. That happens, for example, when a character typed at the end of a text
    // already at the limit is cut off again.
    if (value != lastSentText_) {
        SetMode(Compose);
        for (SmsContactListItem* row : GetRows()) row->Reset();
    }
    Relayout();
    event.Skip();
}

int SmsFrame::CharacterLimit() {
    IGuiServices* services = GetGuiServices();
    const mdl::IRemoteSettings* settings =
        services != nullptr ? services->GetRemoteSettings() : nullptr;
    return settings != nullptr ? settings->GetSmsCharacterLimit() : kDefaultCharacterLimit;
}

void SmsFrame::OnTextKey(wxKeyEvent& event) {
    // Without Skip the key goes no further, so Enter neither breaks the line nor sends. The
    // handler is bound to both key-down and character events, and all other keys must be skipped
    // or typing would stop working.
    if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER) return;
    event.Skip();
}

// Destroying the window ends in the destructor, which is where closed_ is raised.
void SmsFrame::OnExit(wxCommandEvent&) { Destroy(); }

void SmsFrame::OnSend(wxCommandEvent&) {
    const std::wstring text = text_->GetValue().ToStdWstring();
    if (text.empty()) return;
    lastSentText_ = text;
    pending_.clear();
    failed_.clear();
    // Must come before the targets are picked: it moves the mode being left into previousMode_,
    // which the loop below tests.
    SetMode(Sending);
    std::wstring sender;
    if (fromChooser_ != nullptr) {
        sender = fromChooser_->GetStringSelection().ToStdWstring();
        // "Me" is not a line, so it is sent as no sender. The index tells it apart from an SMS
        // line that happens to be described as "Me".
        if (fromChooser_->GetSelection() == 0 && sender == Tr(L"Me")) sender.clear();
    }
    std::vector<SmsContactListItem*> targets;
    for (SmsContactListItem* row : GetRows()) {
        // A resend skips the rows that already got through. With three rows of which one was sent
        // and two failed, only the two become targets. After Compose all rows are.
        if (previousMode_ == PartlyFailed && !row->NeedsSending()) continue;
        targets.push_back(row);
    }
    // Every target is pending before the first send, so a send that fails at once cannot end the
    // round early.
    pending_ = targets;
    // Runs over `targets` and not over pending_, because a send that fails at once erases its row
    // from pending_ during the loop.
    for (SmsContactListItem* row : targets) row->Send(text, sender);
}

void SmsFrame::OnRecipientResult(SmsContactListItem* row, SmsResponseCode code) {
    const auto pending = std::find(pending_.begin(), pending_.end(), row);
    // A row that is not pending has already been counted, or belongs to no current round; counting
    // it could end the round twice.
    if (pending == pending_.end()) return;
    pending_.erase(pending);
    const auto failed = std::find(failed_.begin(), failed_.end(), row);
    if (code != OK && failed == failed_.end()) failed_.push_back(row);
    if (code == OK && failed != failed_.end()) failed_.erase(failed);
    // The round goes on until the last row has answered. If the first of three fails and the other
    // two succeed, the first two answers stop here; the third empties pending_, and failed_ still
    // holds the first row, so the result is PartlyFailed.
    if (!pending_.empty()) return;
    if (failed_.empty()) {
        SetMode(AllSent);
        return;
    }
    std::vector<std::wstring> names;
    // A row without a contact adds an empty name, since there is nothing else to call it by.
    for (SmsContactListItem* f : failed_)
        names.push_back(f->GetContact() ? f->GetContact()->GetDisplayName() : L"");
    std::wstring joined;
    for (const auto& name : names) joined += (joined.empty() ? L"" : L", ") + name;
    SetMode(PartlyFailed, orlisk::FillPlaceholders(Tr(L"SMS failed for %1%"), {joined}));
}

void SmsFrame::AddRecipient(std::shared_ptr<mdl::Contact> contact) {
    auto* row =
        new SmsContactListItem(this, list_, std::move(contact), list_, wxID_ANY, wxDefaultPosition,
                               wxDefaultSize, wxTAB_TRAVERSAL, "SmsContactListItem");
    // The row is a child of list_ from its construction; AddItem also enters it among the items
    // that GetRows reads, so it has to come before the title update.
    list_->AddItem(row);
    UpdateTitle();
}

void SmsFrame::AddDroppedContact(const std::shared_ptr<mdl::Contact>& contact) {
    // Drops without a contact, or with one that is not a ListContact, are ignored.
    if (!contact || dynamic_cast<mdl::ListContact*>(contact.get()) == nullptr) return;
    // The row gets a new IndividualContact made from the dragged one's address and data, not the
    // list's own object.
    AddRecipient(
        std::make_shared<mdl::IndividualContact>(contact->GetRemoteId().GetNameAddr(), *contact));
}

void SmsFrame::RemoveRecipient(SmsContactListItem* row) {
    // The row leaves both lists before it leaves the window, so neither keeps a pointer to it for
    // a later round or for the failure text.
    pending_.erase(std::remove(pending_.begin(), pending_.end(), row), pending_.end());
    failed_.erase(std::remove(failed_.begin(), failed_.end(), row), failed_.end());
    // When no row is waiting and none has failed, a failure banner has nobody left to name.
    if (pending_.empty() && failed_.empty()) SetMode(Compose);
    list_->RemoveItem(row);
    // Comes after the change to Compose, so that an empty list ends with the field and the button
    // disabled.
    if (list_->GetItems().empty()) SetMode(NoRecipients);
    UpdateTitle();
}

void SmsFrame::UpdateTitle() {
    const auto rows = GetRows();
    // One row with a contact names the window after it. Several rows, none, or a single row
    // without a contact give the group title.
    if (rows.size() == 1 && rows.front()->GetContact()) {
        SetTitle(L"SMS " + wxGetTranslation(rows.front()->GetContact()->GetDisplayName()));
    } else {
        SetTitle(Tr(L"SMS group"));
    }
}

void SmsFrame::OnSmsAvailabilityChanged(bool available) {
    // Coming back does not restore the earlier mode: ServiceAvailable leads to the compose look,
    // whatever was shown before the service went away.
    SetMode(available ? ServiceAvailable : ServiceUnavailable);
}

}  // namespace gui
