/*
 * Runs one recipient row, from filling its number chooser to showing what became of its SMS. Send
 * hands the text for the chosen number to the window's SMS service; the reply comes back through
 * OnSmsResult, which turns it into a Status, shows it and then tells the window. lastSentNumber_
 * and lastStatus_ remember the last send, while shownStatus_ is what the icon displays; the two
 * statuses part when the user picks another number. The send, contact and removal callbacks
 * capture the row, so the destructor cuts them.
 */
#include "chat/smscontactlistitem.h"

#include <algorithm>
#include <stdexcept>

#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "chat/smsclientdata.h"
#include "chat/smscontactlistwindow.h"
#include "chat/smsframe.h"
#include "engine/core/contact.h"
#include "engine/core/contactinfo.h"
#include "engine/core/iphonelabel.h"
#include "engine/core/iphonelabelmanager.h"
#include "engine/core/iremotesettings.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/validators.h"
#include "platform/asyncexec.h"
#include "toolkit/accessibility.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"
#include "toolkit/staticbitmapex.h"
#include "toolkit/windowfreezer.h"

namespace gui {
namespace {

orlisk::LogChannel channel(L"gui");

std::wstring Tr(const wchar_t* text) { return wxGetTranslation(text).ToStdWstring(); }

const wxBitmap& Png(const wchar_t* name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

// The text of the phone label `key`; the list's kind word for a key no label has.
std::wstring KindText(const std::wstring& key, const wchar_t* kind) {
    if (key.empty()) return Tr(kind);
    // The kind word also stands in when there are no services or no label manager, so the entry
    // still says what sort of number it is.
    IGuiServices* services = GetGuiServices();
    mdl::labels::IPhoneLabelManager* labels =
        services != nullptr ? services->GetPhoneLabelManager() : nullptr;
    const auto label = labels != nullptr ? labels->FindLabel(key) : nullptr;
    return label ? label->GetName() : Tr(kind);
}

}  // namespace

SmsContactListItem::SmsContactListItem(SmsFrame* owner, SmsContactListWindow* list,
                                       std::shared_ptr<mdl::Contact> contact, wxWindow* parent,
                                       wxWindowID id, const wxPoint& position, const wxSize& size,
                                       long style, const wxString& name)
    : ListItem(list, parent, wxVERTICAL, id, position, size, style, name),
      emptyBitmap_(Png(L"sms_empty.png")),
      deleteBitmap_(Png(L"sms_delete.png")),
      contact_(std::move(contact)),
      owner_(owner) {
    // BuildLayout must come first: FillNumbers writes to chooser_, and the accessible name below
    // reads both chooser_ and statusIcon_.
    BuildLayout();
    FillNumbers();
    // The row shows its recipient in its chooser and its outcome as a picture: it reads both.
    DescribeAccessible(*this, {.role = AccessibleRole::ListItem,
                               .name =
                                   [this] {
                                       // The tooltip is empty while the row is idle or sending, so
                                       // the name is then the recipient alone. After a successful
                                       // send it is the recipient followed by ", Message sent".
                                       const wxString outcome = statusIcon_->GetToolTipText();
                                       const wxString recipient = chooser_->GetValue();
                                       return outcome.empty() ? recipient
                                                              : recipient + ", " + outcome;
                                   },
                               .selected = [this] { return IsCurrent(); }});
}

// A reply or a contact change that arrived after this point would run on a destroyed row. owner_
// must not be used here: when the window closes, its own members are gone before its child windows
// are destroyed.
SmsContactListItem::~SmsContactListItem() {
    removal_.reset();
    send_.disconnect();
    contactChanged_.reset();
}

std::wstring SmsContactListItem::StatusText(Status status) {
    switch (status) {
        case SendError:
        case FailedToSend: return Tr(L"The system encountered an error");
        case Sent: return Tr(L"Message sent");
        case NoMobilePhone: return Tr(L"Could not find a mobile phone number for the recipient");
        case NoSmsProvider: return Tr(L"There is no SMS service in this system");
        case InvalidNumber: return Tr(L"The number can not handle SMS messages");
        case MaxLengthExceeded: return Tr(L"The maximum amount of allowed characters was exceeded");
        case Idle:
        case InProgress: break;
    }
    return L"";
}

// The reply code counts only under HTTP 200: 500 with OK gives SendError, while 200 with
// INVALID_NUMBER gives InvalidNumber. A code outside the list ends as Idle.
SmsContactListItem::Status SmsContactListItem::StatusOf(long httpStatus, SmsResponseCode code) {
    if (httpStatus != 200) return SendError;
    switch (code) {
        case OK: return Sent;
        case FAILED_TO_SEND: return FailedToSend;
        case NO_MOBILE_PHONE: return NoMobilePhone;
        case INVALID_NUMBER: return InvalidNumber;
        case NO_SMS_PROVIDER: return NoSmsProvider;
        case MAX_LENGTH_EXCEEDED: return MaxLengthExceeded;
    }
    return Idle;
}

void SmsContactListItem::BuildLayout() {
    SetBackgroundColour(Palette::Current().Surface(L"contactlistitem-bg", wxColour(247, 247, 247)));
    rowSizer_ = new wxBoxSizer(wxHORIZONTAL);
    GetSizer()->Add(rowSizer_, 0, wxALL | wxEXPAND, 7);
    chooserSizer_ = new wxBoxSizer(wxHORIZONTAL);
    statusSizer_ = new wxBoxSizer(wxHORIZONTAL);
    rowSizer_->Add(chooserSizer_, 0, wxEXPAND, 0);
    // A spacer, not an empty sizer: box sizers give no room to a sizer without shown items.
    rowSizer_->AddStretchSpacer(1);
    rowSizer_->Add(statusSizer_, 0, wxTOP | wxEXPAND, 2);

    chooser_ =
        new wxComboBox(this, wxID_ANY, Tr(L"All numbers"), wxDefaultPosition, wxDefaultSize, 0,
                       nullptr, wxCB_READONLY | wxCB_DROPDOWN, wxDefaultValidator, "comboBox");
    // The chooser's field, which takes the focus, is named by what it holds.
    chooser_->SetToolTip(Tr(L"Recipient number"));
    DescribeAccessible(*chooser_, {.role = AccessibleRole::Text});
    chooserSizer_->Add(chooser_, 0, wxEXPAND, 0);
    chooser_->Bind(wxEVT_COMBOBOX, &SmsContactListItem::OnNumberSelected, this);

    statusIcon_ = new wxStaticBitmap(this, wxID_ANY, emptyBitmap_, wxDefaultPosition, wxDefaultSize,
                                     0, "staticBitmap");
    statusSizer_->Add(statusIcon_, 0, 0, 0);
    // Holds the empty picture until the pointer enters the row; OnHoverStart and OnHoverEnd swap
    // the pictures.
    deleteButton_ = new wxStaticBitmapEx(this, wxID_ANY, emptyBitmap_, wxDefaultPosition,
                                         wxDefaultSize, 0, "staticBitmap");
    deleteButton_->SetHoverBitmap(deleteBitmap_);
    deleteButton_->SetPressedBitmap(deleteBitmap_);
    deleteButton_->SetDisabledBitmap(deleteBitmap_);
    deleteButton_->SetToolTip(Tr(L"Remove recipient"));
    statusSizer_->Add(deleteButton_, 0, 0, 0);
    deleteButton_->ConnectClicked([this](int) { OnDeleteClicked(); });
    Bind(wxEVT_SIZE, &SmsContactListItem::OnSize, this);
    Layout();
    // Connected before the first fill. The slot captures the row, so contactChanged_ has to be
    // dropped no later than the row itself.
    if (contact_) {
        contactChanged_ = std::make_shared<boost::signals2::scoped_connection>(
            contact_->ConnectChanged([this] { OnContactChanged(); }));
    }
}

// Gives the stripped number stored with the entry, not the text shown. Empty means no selection,
// or the placeholder entry of a contact without numbers.
std::wstring SmsContactListItem::SelectedNumber() const {
    const int selected = chooser_->GetSelection();
    if (selected == wxNOT_FOUND) return L"";
    const auto* data = dynamic_cast<SmsClientData*>(chooser_->GetClientObject(selected));
    return data != nullptr ? data->GetNumber() : L"";
}

void SmsContactListItem::FillNumbers() {
    // Read before Clear, which drops the selection and deletes the client data holding the number.
    const std::wstring remembered = SelectedNumber();
    // A second fill replaces the first one's entries instead of appending duplicates.
    chooser_->Clear();
    const std::wstring name = contact_ ? contact_->GetDisplayName() : L"";
    int firstMobile = wxNOT_FOUND;
    const auto append = [this](const std::wstring& text, const std::wstring& number) {
        // The entry shows the number as it is written on the card, while its client data keeps the
        // dial characters only. The chooser takes ownership of the new object.
        return chooser_->Append(text, new SmsClientData(orlisk::StripNonDialCharacters(number)));
    };
    mdl::ContactInfo* info = nullptr;
    if (contact_) {
        // A card that cannot be read is not fatal: info stays null, and the contact's own number
        // or the placeholder still fills the chooser.
        try {
            info = contact_->GetContactInfo(mdl::Contact::kFullInfo);
        } catch (const std::exception& e) {
            ORLISK_LOG(channel, orlisk::sev::warning)
                << L"SmsContactListItem: the contact's card does not read: " << e.what();
        }
    }
    if (info != nullptr) {
        const std::pair<const std::vector<mdl::ContactInfo::PhoneEntry>*, const wchar_t*> lists[] =
            {{&info->workNumbers, L"business"},
             {&info->homeNumbers, L"home"},
             {&info->mobileNumbers, L"mobile"},
             {&info->otherNumbers, L"tel"}};
        for (const auto& [entries, kind] : lists) {
            for (const auto& entry : *entries) {
                if (entry.number.empty()) continue;
                const int index = append(
                    name + L" " + KindText(entry.label, kind) + L" " + entry.number, entry.number);
                // Remembers the first mobile entry only, as the index Append returned. With one
                // business and one mobile number the entries are 0 and 1, so firstMobile becomes
                // 1.
                if (entries == &info->mobileNumbers && firstMobile == wxNOT_FOUND)
                    firstMobile = index;
            }
        }
    }
    if (contact_ && !contact_->GetRemoteId().GetPhoneNumber().empty()) {
        const std::wstring own = contact_->GetRemoteId().GetPhoneNumber();
        append(own, own);
    }
    // The chooser is never left empty, so the SetSelection at the end has an entry 0 to fall back
    // on.
    if (chooser_->IsListEmpty()) {
        chooser_->Append(name.empty() ? Tr(L"No number available")
                                      : orlisk::FillPlaceholders(Tr(L"%1% has no number"), {name}),
                         new SmsClientData(L""));
    }
    // A number chosen earlier wins over the default, so a refill after a contact change does not
    // move the user's choice. Without one, the first mobile number is taken. If neither is found,
    // for example because the chosen number has left the card, entry 0 is selected. The comparison
    // uses stripped numbers, so a change of spacing alone does not lose the choice.
    int selection = wxNOT_FOUND;
    if (remembered.empty()) {
        selection = firstMobile;
    } else {
        for (unsigned i = 0; i < chooser_->GetCount(); ++i) {
            const auto* data = dynamic_cast<SmsClientData*>(chooser_->GetClientObject(i));
            if (data != nullptr && data->GetNumber() == remembered) {
                selection = static_cast<int>(i);
                break;
            }
        }
    }
    chooser_->SetSelection(selection == wxNOT_FOUND ? 0 : selection);
}

void SmsContactListItem::SetStatus(Status status) {
    // shownStatus_ mirrors the icon, the tooltip and the delete button, so an equal status needs
    // no redraw. Change those three through this method only, or this test will skip updates that
    // are needed.
    if (status == shownStatus_) return;
    {
        WindowFreezer freeze(this);
        // The delete button is hidden for as long as the row shows InProgress and comes back with
        // any other status.
        statusSizer_->Show(deleteButton_, true);
        if (status == InProgress) statusSizer_->Show(deleteButton_, false);
        statusIcon_->SetToolTip(StatusText(status));
        statusIcon_->SetBitmap(status == Sent                             ? Png(L"sms_sent.png")
                               : (status == Idle || status == InProgress) ? emptyBitmap_
                                                                          : Png(L"sms_fail.png"));
        shownStatus_ = status;
        GetSizer()->Layout();
    }
    Refresh();
}

std::wstring SmsContactListItem::ResolveSender(const std::wstring& sender) const {
    if (sender.empty()) return L"";
    IGuiServices* services = GetGuiServices();
    const mdl::IRemoteSettings* settings =
        services != nullptr ? services->GetRemoteSettings() : nullptr;
    if (settings == nullptr) return L"";
    // Only the lines the "From:" list offers: a voice line of the same name must not lend the
    // SMS its number.
    for (const auto& line : settings->GetOutboundLines()) {
        // The key is built as CreateFromChooser in smsframe.cpp builds its entries: the
        // description, or the number when there is none. Both must follow the same rule, or a
        // chosen line is not found and the SMS goes out without a sender.
        if (line.service != L"sms") continue;
        const std::wstring& key = line.description.empty() ? line.phoneNumber : line.description;
        if (key == sender) return line.phoneNumber;
    }
    return L"";
}

void SmsContactListItem::Send(const std::wstring& message, const std::wstring& sender) {
    std::wstring text = message;
    // Vertical tabs become line feeds one for one, so the length kept by the window's character
    // limit does not change.
    std::replace(text.begin(), text.end(), L'\v', L'\n');
    const std::wstring number = SelectedNumber();
    lastSentNumber_.clear();
    // Until a result is in, NeedsSending has to answer true; a Sent left over from an earlier
    // round would make it answer false.
    lastStatus_ = Idle;
    lastSentNumber_ = number;
    SetStatus(InProgress);
    const std::wstring from = ResolveSender(sender);
    // Cuts off an earlier request, whose late reply would otherwise be taken for the result of
    // this one.
    send_.disconnect();
    const auto onResult = [this](long status, SmsResponseCode code) { OnSmsResult(status, code); };
    try {
        mdl::ISmsManager& sms = owner_->GetSmsManager();
        // An empty `from` covers both no chosen line and a line that was not found; the call
        // without a sender is used for both.
        send_ = from.empty() ? sms.SendSms(number, text, onResult)
                             : sms.SendSms(number, text, from, onResult);
    } catch (const std::runtime_error& e) {
        ORLISK_LOG(channel, orlisk::sev::warning) << L"SmsContactListItem::Send: " << e.what();
        SetStatus(SendError);
        lastStatus_ = SendError;
        // The window would otherwise wait for a result that never comes.
        owner_->OnRecipientResult(this, FAILED_TO_SEND);
    }
}

void SmsContactListItem::OnSmsResult(long httpStatus, SmsResponseCode code) {
    const Status status = StatusOf(httpStatus, code);
    // The window judges by the code alone, so a reply with HTTP 500 and code OK is passed on as
    // FAILED_TO_SEND and counts as a failure there.
    const SmsResponseCode reported = httpStatus == 200 ? code : FAILED_TO_SEND;
    SetStatus(status);
    // Stored before the window is told: the last good result makes the window clear its text,
    // which calls Reset on this row within that call. Storing afterwards would bring Sent back and
    // undo the reset.
    lastStatus_ = status;
    owner_->OnRecipientResult(this, reported);
}

void SmsContactListItem::OnNumberSelected(wxCommandEvent& event) {
    // An outcome belongs to the number it was sent to. Choosing another number shows the idle
    // look, and returning to the last one brings its outcome back.
    SetStatus(SelectedNumber() == lastSentNumber_ ? lastStatus_ : Idle);
    event.Skip();
}

// Called when the message changes: the earlier outcome says nothing about the new text, and
// NeedsSending becomes true again.
void SmsContactListItem::Reset() {
    SetStatus(Idle);
    lastSentNumber_.clear();
    lastStatus_ = Idle;
}

void SmsContactListItem::OnDeleteClicked() {
    // Goes through an AsyncExec instead of a direct call, since RemoveRecipient takes this row,
    // and with it the button just clicked, out of the list. Holding it in removal_ ties the task
    // to the row's lifetime.
    removal_ = std::make_unique<mdl::AsyncExec>([this] { owner_->RemoveRecipient(this); }, 0, true);
}

void SmsContactListItem::OnHoverStart() { deleteButton_->SetBitmap(deleteBitmap_); }

void SmsContactListItem::OnHoverEnd() { deleteButton_->SetBitmap(emptyBitmap_); }

void SmsContactListItem::OnSize(wxSizeEvent& event) {
    // The chooser may take what the two pictures leave. With a row of 600 pixels and pictures of
    // 16 each, 568 are available; a widest entry of 400 asks for 425 and gets it. In a row of 400
    // only 368 are available, and that becomes the minimum width.
    const int available = event.GetSize().GetWidth() - statusIcon_->GetSize().GetWidth() -
                          deleteButton_->GetSize().GetWidth();
    int wanted = kMinChooserWidth;
    wxClientDC dc(chooser_);
    dc.SetFont(chooser_->GetFont());
    // Measured in the chooser's own font, since the device context may start with another one.
    for (unsigned i = 0; i < chooser_->GetCount(); ++i)
        wanted = std::max(wanted, dc.GetTextExtent(chooser_->GetString(i)).GetWidth());
    wanted += kChooserMargin;
    chooser_->SetMinSize(wxSize(std::min(wanted, available), -1));
    event.Skip();
}

void SmsContactListItem::OnContactChanged() {
    mdl::ContactInfo* info = nullptr;
    if (contact_) {
        try {
            info = contact_->GetContactInfo(mdl::Contact::kFullInfo);
        } catch (const std::exception&) {
            info = nullptr;
        }
    }
    // A card that does not read leaves the present entries alone instead of replacing them with
    // the placeholder.
    if (info != nullptr) FillNumbers();
    // Only the first notification is handled; dropping the connection inside its own slot is
    // safe with signals2.
    contactChanged_.reset();
}

}  // namespace gui
