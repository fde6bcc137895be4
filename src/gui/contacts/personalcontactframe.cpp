#include "contacts/personalcontactframe.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/gbsizer.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/valtext.h>

#include "chat/textctrl.h"
#include "contacts/contactstatusmenu.h"
#include "contacts/personalcontactnumberlistitem.h"
#include "contacts/personalcontactnumberlistwindow.h"
#include "engine/contacts/contactdocument.h"
#include "engine/contacts/icontactlookup.h"
#include "engine/contacts/icontactmanager.h"
#include "engine/core/contact.h"
#include "engine/core/individualcontact.h"
#include "engine/core/iphonelabel.h"
#include "engine/core/iphonelabelmanager.h"
#include "engine/rest/iuserticketmanager.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/validators.h"
#include "sip_manager/ua/presentity.h"
#include "toolkit/accessibility.h"
#include "toolkit/centreonactivedisplay.h"
#include "toolkit/closeonescape.h"
#include "toolkit/focusablebutton.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

// The standings offered now: VIP and blocked only with the provisioned feature.
std::vector<ContactStatusEntry> StatusEntries() {
    IGuiServices* services = GetGuiServices();
    return GetContactStatusEntries(services != nullptr ? services->GetRemoteSettings() : nullptr);
}

orlisk::LogChannel g_channel(L"PersonalContactFrame");

constexpr int kGap = 7;
constexpr int kFieldLength = 64;
constexpr int kSpeedDialLength = 2;
constexpr int kWidth = 500;
constexpr int kHeight = 630;
// Three rows.
constexpr int kNumberListHeight = 130;

using LabelPtr = std::shared_ptr<mdl::labels::IPhoneLabel>;

mdl::labels::IPhoneLabelManager* Labels() {
    IGuiServices* services = GetGuiServices();
    return services ? services->GetPhoneLabelManager() : nullptr;
}

LabelPtr FindLabel(const std::wstring& key) {
    mdl::labels::IPhoneLabelManager* labels = Labels();
    return labels ? labels->FindLabel(key) : nullptr;
}

const wxBitmap& StatusIcon(const std::wstring& name) {
    static const wxBitmap none;
    try {
        return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
    } catch (const std::exception&) {
        return none;
    }
}

bool Succeeded(long status) { return status >= 200 && status <= 299; }

}  // namespace

wxBEGIN_EVENT_TABLE(PersonalContactFrame, wxFrame)
    EVT_BUTTON(PersonalContactFrame::kAddNumberId, PersonalContactFrame::OnAddNumber)
    EVT_BUTTON(PersonalContactFrame::kOkId, PersonalContactFrame::OnOk)
    EVT_BUTTON(PersonalContactFrame::kCancelId, PersonalContactFrame::OnCancel)
    EVT_CHOICE(PersonalContactFrame::kStatusId, PersonalContactFrame::OnStatusChoice)
wxEND_EVENT_TABLE()

PersonalContactFrame::PersonalContactFrame(Services services, std::shared_ptr<mdl::Contact> contact,
                                           int presetStatus, wxWindow* parent, wxWindowID id,
                                           const wxString& title, const wxPoint& position,
                                           const wxSize& size, long style, const wxString& name)
    : wxFrame(parent, id, title, position, size, style, name),
      services_(std::move(services)),
      contact_(std::move(contact)),
      presetStatus_(presetStatus) {
    try {
        SetIcons(GetResourceLoader().GetIconBundle(L"App.ico", wxBITMAP_TYPE_ICO));
    } catch (const std::exception&) {
        ORLISK_LOG(g_channel, orlisk::sev::trace) << L"gui::PersonalContactFrame LoadIcon failed";
    }
    BuildControls();
    // Centred at its final size: the toolkit's controls make it taller than its nominal size.
    CentreOnActiveDisplay(this);
    if (services_.tickets != nullptr) {
        ticketConnection_ = services_.tickets->ConnectOnTicketsFetched(
            [this](long status, long) { OnTicketsFetched(status); });
    }
    LoadContact();
}

PersonalContactFrame::~PersonalContactFrame() { closed_(this); }

boost::signals2::connection PersonalContactFrame::ConnectClosed(
    std::function<void(PersonalContactFrame*)> slot) {
    return closed_.connect(std::move(slot));
}

boost::signals2::connection PersonalContactFrame::ConnectSaved(
    std::function<void(std::shared_ptr<Document>)> slot) {
    return saved_.connect(std::move(slot));
}

void PersonalContactFrame::BuildControls() {
    SetBackgroundColour(Palette::Current().Surface(L"app-background", wxColour(247, 247, 247)));
    Bind(wxEVT_NAVIGATION_KEY, &PersonalContactFrame::OnNavigationKey, this);
    CloseOnEscape(*this);
    // Everything but OK and Cancel scrolls, so those stay in reach on a screen too small for the
    // whole form.
    body_ = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxVSCROLL | wxTAB_TRAVERSAL | wxBORDER_NONE, "body");
    body_->SetScrollRate(0, kGap);
    body_->Bind(wxEVT_NAVIGATION_KEY, &PersonalContactFrame::OnNavigationKey, this);
    mainSizer_ = new wxBoxSizer(wxVERTICAL);
    BuildMessageArea();
    mainSizer_->AddSpacer(kGap);
    mainSizer_->AddSpacer(kGap);
    BuildForm();
    mainSizer_->AddSpacer(kGap);
    mainSizer_->Add(new wxStaticLine(body_, wxID_ANY), 0, wxEXPAND);
    mainSizer_->AddSpacer(kGap);
    mainSizer_->AddSpacer(kGap);

    auto* addRow = new wxBoxSizer(wxHORIZONTAL);
    addNumberButton_ = new FocusableButton(body_, kAddNumberId, _("Add a number"));
    addNumberButton_->Bind(wxEVT_NAVIGATION_KEY, &PersonalContactFrame::OnNavigationKey, this);
    addRow->AddStretchSpacer();
    addRow->Add(addNumberButton_, 1, wxEXPAND);
    addRow->AddStretchSpacer();
    mainSizer_->Add(addRow, 0, wxEXPAND);
    mainSizer_->AddSpacer(kGap);

    auto* listSizer = new wxBoxSizer(wxVERTICAL);
    numberList_ = new PersonalContactNumberListWindow(
        body_, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "PersonalContactNumberListWindow");
    numberList_->SetMinSize(wxSize(-1, kNumberListHeight));
    listSizer->Add(numberList_, 1, wxEXPAND);
    mainSizer_->Add(listSizer, 1, wxEXPAND);
    mainSizer_->AddSpacer(kGap);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    okButton_ = new wxButton(this, kOkId, _("Ok"));
    okButton_->SetDefault();
    cancelButton_ = new wxButton(this, kCancelId, _("Cancel"));
    buttons->Add(okButton_);
    buttons->AddSpacer(kGap);
    buttons->Add(cancelButton_, 0, wxRIGHT, 10);
    body_->SetSizer(mainSizer_);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(body_, 1, wxEXPAND);
    outer->Add(buttons, 0, wxALIGN_RIGHT);
    outer->AddSpacer(kGap);
    SetSizer(outer);

    HideMessage();
    // Room for the message and a few number rows below the form, whatever the theme's sizes.
    mainSizer_->Show(messageSizer_, true, true);
    body_->SetMinSize(mainSizer_->GetMinSize());
    const int fitting = outer->ComputeFittingWindowSize(this).y;
    body_->SetMinSize(wxDefaultSize);
    HideMessage();
    SetSize(wxSize(kWidth, std::max(kHeight, fitting)));
    Relayout();
    fields_[0]->SetFocus();
}

void PersonalContactFrame::BuildMessageArea() {
    messageSizer_ = new wxBoxSizer(wxVERTICAL);
    messagePanel_ = new wxPanel(body_, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    messagePanel_->SetBackgroundColour(
        Palette::Current().Surface(L"info-background-fail", wxColour(255, 204, 204)));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(messagePanel_, wxID_ANY, StatusIcon(L"sms_fail.png")), 0,
             wxALIGN_CENTER_VERTICAL | wxLEFT | wxTOP | wxBOTTOM, 5);
    messageText_ = new wxStaticText(messagePanel_, wxID_ANY, wxEmptyString);
    messageText_->SetForegroundColour(Palette::Current().Ink(
        L"info-foreground-fail", wxColour(204, 31, 3), messageText_->GetBackgroundColour()));
    row->Add(messageText_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    messagePanel_->SetSizer(row);
    messageSizer_->Add(messagePanel_, 0, wxEXPAND);
    messageSizer_->Add(new wxStaticLine(body_, wxID_ANY), 0, wxEXPAND);
    mainSizer_->Add(messageSizer_, 0, wxEXPAND);
}

void PersonalContactFrame::BuildForm() {
    auto* formRow = new wxBoxSizer(wxHORIZONTAL);
    formPanel_ = new wxPanel(body_, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                             wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    auto* grid = new wxGridBagSizer(8, 8);

    auto* statusRow = new wxBoxSizer(wxHORIZONTAL);
    const auto entries = StatusEntries();
    statusIcon_ = new wxStaticBitmap(formPanel_, wxID_ANY, StatusIcon(entries.front().icon));
    statusChoice_ = new wxChoice(formPanel_, kStatusId, wxDefaultPosition, wxSize(200, -1), 0,
                                 nullptr, 0, wxDefaultValidator, "choice");
    for (const auto& entry : entries) statusChoice_->Append(entry.text);
    int selected = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].status == presetStatus_) {
            selected = static_cast<int>(i);
            break;
        }
    }
    statusChoice_->SetSelection(selected);
    statusIcon_->SetBitmap(StatusIcon(entries[selected].icon));
    statusRow->Add(statusIcon_, 0, wxALIGN_CENTER_VERTICAL);
    statusRow->Add(statusChoice_, 2, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
    auto* statusLabel = new wxStaticText(formPanel_, wxID_ANY, _("Add as:"));
    grid->Add(statusLabel, wxGBPosition(0, 0), wxDefaultSpan,
              wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT);
    LabelAccessible(*statusLabel, *statusChoice_);
    grid->Add(statusRow, wxGBPosition(0, 1), wxDefaultSpan, wxEXPAND | wxALIGN_CENTER_VERTICAL);

    AddField(grid, 1, _("First name"), 0);
    AddField(grid, 2, _("Last name"), 1);
    AddField(grid, 3, _("Organization"), 2);
    AddField(grid, 4, _("Department"), 3);
    AddField(grid, 5, _("Email"), 4);
    AddField(grid, 7, _("Street"), 5);
    fields_[5]->SetMinSize(wxSize(200, -1));
    AddField(grid, 8, _("Postal code"), 6);
    AddField(grid, 9, _("City"), 7);
    AddField(grid, 10, _("Country"), 8);
    AddField(grid, 12, _("Speed dial"), 9);
    fields_[9]->SetValidator(wxTextValidator(wxFILTER_DIGITS));
    fields_[9]->SetMaxLength(kSpeedDialLength);
    grid->AddGrowableCol(1);

    auto* panelSizer = new wxBoxSizer(wxHORIZONTAL);
    panelSizer->Add(grid, 1);
    formPanel_->SetSizer(panelSizer);
    formRow->AddStretchSpacer();
    formRow->Add(formPanel_);
    formRow->AddStretchSpacer();
    mainSizer_->Add(formRow, 0, wxEXPAND);
}

void PersonalContactFrame::AddField(wxSizer* grid, int row, const wxString& label, int index,
                                    long style) {
    auto* bag = static_cast<wxGridBagSizer*>(grid);
    auto* text = new wxStaticText(formPanel_, wxID_ANY, label);
    bag->Add(text, wxGBPosition(row, 0), wxDefaultSpan, wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT);
    auto* field = new orlisk::TextCtrl<wxTextCtrl>(formPanel_, kFirstNameId + index, wxEmptyString,
                                                   wxDefaultPosition, wxDefaultSize, style,
                                                   wxDefaultValidator, "text");
    field->SetMaxLength(kFieldLength);
    fields_[index] = field;
    LabelAccessible(*text, *field);
    bag->Add(field, wxGBPosition(row, 1), wxDefaultSpan, wxEXPAND | wxALIGN_CENTER_VERTICAL);
}

void PersonalContactFrame::LoadContact() {
    if (!contact_) return;
    if (dynamic_cast<mdl::IndividualContact*>(contact_.get()) != nullptr) {
        const std::wstring number = contact_->GetRemoteId().GetPhoneNumber();
        if (number.empty()) return;
        AddNumber(number);
        if (services_.makeLookup) lookup_ = services_.makeLookup();
        if (lookup_) {
            lookupConnection_ = lookup_->ConnectLookupResult(
                [this](const std::wstring& query, std::uint32_t count, const Results& results) {
                    OnLocalLookupSuccess(query, count, results);
                });
            lookup_->LookupByNumber(number);
        }
        if (Rows().size() == 1) Rows().front()->SetPreferred(true);
        return;
    }
    const auto presentity = contact_->GetPresentity();
    const sip::Uri uri =
        presentity ? presentity->GetUri() : contact_->GetRemoteId().GetNameAddr().uri();
    if (!uri.user().empty() && !uri.host().empty())
        address_ = orlisk::Utf8ToWideString(uri.user() + "@" + uri.host());
    if (address_.empty()) return;
    readConnection_ = services_.contacts->GetPersonalContact(
        address_, [this](long status, std::shared_ptr<Document> document) {
            OnRead(status, std::move(document));
        });
}

void PersonalContactFrame::OnTicketsFetched(long status) {
    if (status != 200) {
        ORLISK_LOG(g_channel, orlisk::sev::info)
            << L"PersonalContactFrame::OnTicketsFetched: refresh failed with " << status;
        ticketsFailed_ = true;
        ShowMessage(_("Failed to read additional configuration."));
        EnableControls(false);
        return;
    }
    if (!ticketsFailed_) return;
    // The user's input is all still there: a good refresh gives it back to them.
    ticketsFailed_ = false;
    if (readFailed_) {
        ShowMessage(_("Failed to read contact information."));
        return;
    }
    HideMessage();
    Relayout();
    EnableControls(saving_ == 0);
}

void PersonalContactFrame::OnLocalLookupSuccess(const std::wstring& query, std::uint32_t,
                                                const Results& results) {
    ORLISK_LOG(g_channel, orlisk::sev::trace)
        << L"PersonalContactFrame::OnLocalLookupSuccess: Done searching for: " << query;
    if (results.empty()) return;
    const mdl::ContactInfo& record = results.begin()->second;
    const std::wstring texts[kFieldCount] = {
        record.givenName, record.familyName, record.company,  record.department, {},
        record.street,    record.postalCode, record.locality, record.country,    {}};
    for (int i = 0; i < kFieldCount; ++i) {
        if (i != kEmailId - kFirstNameId) fields_[i]->SetValue(texts[i]);
    }
    for (const std::wstring* email : {&record.email, &record.email2, &record.email3}) {
        if (!email->empty()) {
            fields_[kEmailId - kFirstNameId]->SetValue(*email);
            break;
        }
    }
    const std::wstring own = contact_ ? contact_->GetRemoteId().GetPhoneNumber() : std::wstring();
    const struct {
        const std::vector<mdl::ContactInfo::PhoneEntry>& numbers;
        const wchar_t* key;
        bool fax;
    } kinds[] = {
        {record.mobileNumbers, L"MOBILE", false},   {record.workNumbers, L"WORK", false},
        {record.homeNumbers, L"HOME", false},       {record.otherNumbers, L"OTHER", false},
        {record.workFaxNumbers, L"WORK_FAX", true}, {record.homeFaxNumbers, L"HOME_FAX", true}};
    for (const auto& kind : kinds) {
        const LabelPtr label = FindLabel(kind.key);
        if (!label) continue;
        for (const auto& entry : kind.numbers) {
            if (entry.number.empty() || (!kind.fax && entry.number == own)) continue;
            AddNumberRow(label, entry.number, false);
        }
    }
    Relayout();
    fields_[0]->SetFocus();
}

void PersonalContactFrame::OnRead(long status, std::shared_ptr<Document> document) {
    if (saving_ == 1) {
        if (status == 200) {
            HideMessage();
            EnableControls(true);
            Relayout();
            SendUpdate();
        } else if (status == 404) {
            SendCreate();
        } else {
            FailSave();
        }
        return;
    }
    if (status == 200 && document) {
        Fill(*document);
        return;
    }
    // A listed contact the user never edited has no personal contact yet: it is created on Ok.
    if (status == 404) return;
    ORLISK_LOG(g_channel, orlisk::sev::info)
        << L"PersonalContactFrame::OnRead: reading " << address_ << L" failed with " << status;
    readFailed_ = true;
    ShowMessage(_("Failed to read contact information."));
    EnableControls(false);
}

void PersonalContactFrame::Fill(const Document& document) {
    WindowFreezer freezer(this);
    for (wxTextCtrl* field : fields_) field->Clear();
    while (!numberList_->GetItems().empty())
        numberList_->RemoveItem(numberList_->GetItems().back());
    const std::wstring* texts[kFieldCount] = {
        &document.firstname, &document.lastname, &document.company,    &document.department,
        &document.email,     &document.street,   &document.postalcode, &document.city,
        &document.country,   &document.speeddial};
    for (int i = 0; i < kFieldCount; ++i) {
        if (!texts[i]->empty()) fields_[i]->SetValue(*texts[i]);
    }
    for (const auto& number : document.phoneNumbers) {
        if (const LabelPtr label = FindLabel(number.type))
            AddNumberRow(label, number.number, number.preferred);
    }
    Relayout();
}

void PersonalContactFrame::AddNumber(const std::wstring& number) {
    mdl::labels::IPhoneLabelManager* manager = Labels();
    if (manager == nullptr || manager->GetLabels().empty()) return;
    const auto& labels = manager->GetLabels();
    const auto rows = Rows();
    LabelPtr label = labels.front();
    if (!rows.empty()) {
        label = rows.back()->GetPhoneLabel();
        for (std::size_t i = 0; label && i < labels.size(); ++i) {
            if (labels[i]->GetValue() == label->GetValue()) {
                label = labels[i + 1 < labels.size() ? i + 1 : i];
                break;
            }
        }
    }
    AddNumberRow(label, number, false);
}

void PersonalContactFrame::AddNumberRow(LabelPtr label, const std::wstring& number,
                                        bool preferred) {
    numberList_->AddItem(
        new PersonalContactNumberListItem(std::move(label), number, numberList_, preferred));
}

void PersonalContactFrame::ClearPreferredExcept(PersonalContactNumberListItem* row) {
    numberList_->ClearPreferredExcept(row);
}

void PersonalContactFrame::RemoveNumberRow(PersonalContactNumberListItem* row) {
    numberList_->RemoveNumberRow(row);
}

std::vector<PersonalContactNumberListItem*> PersonalContactFrame::Rows() const {
    std::vector<PersonalContactNumberListItem*> rows;
    for (ListItem* item : numberList_->GetItems())
        rows.push_back(static_cast<PersonalContactNumberListItem*>(item));
    return rows;
}

wxTextCtrl* PersonalContactFrame::GetField(int id) const {
    const int index = id - kFirstNameId;
    return index >= 0 && index < kFieldCount ? fields_[index] : nullptr;
}

wxButton* PersonalContactFrame::GetAddNumberButton() const { return addNumberButton_; }

wxString PersonalContactFrame::GetMessage() const {
    return mainSizer_->IsShown(messageSizer_) ? messageText_->GetLabel() : wxString();
}

void PersonalContactFrame::ShowMessage(const wxString& message) {
    mainSizer_->Show(messageSizer_, true, true);
    messageText_->SetLabel(message);
    Relayout();
}

void PersonalContactFrame::HideMessage() { mainSizer_->Show(messageSizer_, false, true); }

void PersonalContactFrame::Relayout() {
    Layout();
    body_->FitInside();
    body_->Layout();
    Refresh();
}

void PersonalContactFrame::EnableControls(bool enable) {
    statusChoice_->Enable(enable);
    for (wxTextCtrl* field : fields_) field->Enable(enable);
    okButton_->Enable(enable);
    addNumberButton_->Enable(enable);
    numberList_->Enable(enable);
}

bool PersonalContactFrame::Fail(const wxString& message, wxWindow* focus) {
    ShowMessage(message);
    focus->SetFocus();
    return false;
}

bool PersonalContactFrame::Validate() {
    wxTextCtrl* const email = fields_[kEmailId - kFirstNameId];
    wxTextCtrl* const speedDial = fields_[kSpeedDialId - kFirstNameId];
    if (fields_[0]->IsEmpty() && fields_[1]->IsEmpty())
        return Fail(_("Missing First name or Last name"), fields_[0]);
    if (!email->IsEmpty() && !orlisk::IsValidEmailAddress(email->GetValue().ToStdWstring()))
        return Fail(_("Please enter a valid Email address"), email);
    const auto rows = Rows();
    if (!speedDial->IsEmpty()) {
        if (rows.empty()) return Fail(_("Missing at least one phone number"), addNumberButton_);
        long value = 0;
        if (!speedDial->GetValue().ToLong(&value) || value < 1 || value > 10)
            return Fail(_("Speed dial must be between 1 and 10"), speedDial);
    }
    for (PersonalContactNumberListItem* row : rows) {
        const std::wstring number = orlisk::StripNonDialCharacters(row->GetNumber());
        if (number.empty()) return Fail(_("Phone number is required"), row->GetNumberField());
        if (!orlisk::IsValidPhoneNumber(number))
            return Fail(_("Phone number is not a valid number"), row->GetNumberField());
        row->SetNumber(number);
    }
    return true;
}

int PersonalContactFrame::SelectedStatus() const {
    const int selection = statusChoice_->GetSelection();
    const auto entries = StatusEntries();
    if (selection == wxNOT_FOUND || selection >= static_cast<int>(entries.size()))
        return ContactStatus::None;
    return entries[selection].status;
}

std::shared_ptr<PersonalContactFrame::Document> PersonalContactFrame::BuildDocument() const {
    auto document = std::make_shared<Document>();
    document->cid = address_;
    std::wstring* texts[kFieldCount] = {
        &document->firstname, &document->lastname, &document->company,    &document->department,
        &document->email,     &document->street,   &document->postalcode, &document->city,
        &document->country,   &document->speeddial};
    for (int i = 0; i < kFieldCount; ++i) *texts[i] = fields_[i]->GetValue().ToStdWstring();
    const int status = SelectedStatus();
    document->contactStatus = ContactStatusToString(status);
    document->showInDefaultContactList =
        status == ContactStatus::Favorite || status == ContactStatus::Vip;
    for (const PersonalContactNumberListItem* row : Rows()) {
        mdl::contact::PhoneNumber number;
        number.number = row->GetNumber();
        if (const LabelPtr label = row->GetPhoneLabel()) number.type = label->GetValue();
        number.preferred = row->IsPreferred();
        document->phoneNumbers.push_back(number);
    }
    return document;
}

void PersonalContactFrame::Save() {
    if (!Validate()) return;
    HideMessage();
    Relayout();
    saving_ = 1;
    EnableControls(false);
    if (address_.empty()) {
        SendCreate();
        return;
    }
    // The contact may have been stored since the editor opened: ask again, dropping a first
    // read still under way.
    readConnection_ = services_.contacts->GetPersonalContact(
        address_, [this](long status, std::shared_ptr<Document> document) {
            OnRead(status, std::move(document));
        });
}

void PersonalContactFrame::SendCreate() {
    createConnection_ = services_.contacts->CreatePersonalContact(
        BuildDocument(), [this](long status, std::shared_ptr<Document> document) {
            OnSaved(status, std::move(document), true);
        });
}

void PersonalContactFrame::SendUpdate() {
    updateConnection_ = services_.contacts->UpdatePersonalContact(
        BuildDocument(), [this](long status, std::shared_ptr<Document> document) {
            OnSaved(status, std::move(document), false);
        });
}

void PersonalContactFrame::OnSaved(long status, std::shared_ptr<Document> document, bool created) {
    if (!Succeeded(status)) {
        ORLISK_LOG(g_channel, orlisk::sev::info)
            << L"PersonalContactFrame::OnSaved: the server answered " << status;
        FailSave();
        return;
    }
    if (created) {
        saved_(document);
        Close();
    } else if (!Close(true)) {
        Destroy();
    }
}

void PersonalContactFrame::FailSave() {
    ShowMessage(_("Failed to save contact information."));
    saving_ = 0;
    EnableControls(!ticketsFailed_);
}

void PersonalContactFrame::OnAddNumber(wxCommandEvent&) {
    {
        WindowFreezer freezer(this);
        AddNumber({});
        const auto rows = Rows();
        if (rows.size() == 1) rows.front()->SetPreferred(true);
        Relayout();
    }
    const auto rows = Rows();
    if (!rows.empty()) rows.back()->GetNumberField()->SetFocus();
}

void PersonalContactFrame::OnOk(wxCommandEvent&) { Save(); }

void PersonalContactFrame::OnCancel(wxCommandEvent&) { Close(); }

void PersonalContactFrame::OnStatusChoice(wxCommandEvent&) {
    const int selection = statusChoice_->GetSelection();
    const auto entries = StatusEntries();
    if (selection != wxNOT_FOUND && selection < static_cast<int>(entries.size()))
        statusIcon_->SetBitmap(StatusIcon(entries[selection].icon));
}

void PersonalContactFrame::OnNavigationKey(wxNavigationKeyEvent& event) {
    wxWindow* focus = event.GetCurrentFocus();
    const bool forward = event.GetDirection();
    if ((focus == formPanel_ && forward) || (focus == numberList_ && !forward)) {
        addNumberButton_->SetFocus();
    } else if (focus == addNumberButton_) {
        if (!forward) {
            formPanel_->SetFocus();
        } else if (!numberList_->GetItems().empty()) {
            numberList_->SetFocus();
        }
    }
    event.Skip();
}

}  // namespace gui
