/*
 * Builds the template editor's controls, filled from the settings store or, where nothing is
 * stored, from the translated defaults. Edits live only in the text fields until OnOk writes them
 * all back, together with the page that was showing. OnUseDefault only changes fields, so Cancel
 * still undoes it. The handlers tell the pages apart by position, which ties them to the order in
 * which the constructor adds them.
 */
#include "chat/infomessagetemplatepanel.h"

#include <string>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "chat/infomessagedefaults.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "orliskutils/stringutils.h"
#include "toolkit/guiservices.h"
#include "toolkit/palette.h"

namespace gui {
namespace {

constexpr int kSubjectId = 1;
constexpr int kEmailMessageId = 2;
constexpr int kSmsMessageId = 3;
constexpr int kUseDefaultId = 4;

// InfoMessageManager reads the three template keys under the same names; a key changed only here
// would leave the edited text without effect.
const wchar_t kSubjectKey[] = L"/template/email/subject";
const wchar_t kEmailMessageKey[] = L"/template/email/message";
const wchar_t kSmsMessageKey[] = L"/template/sms/message";
const wchar_t kNotebookKey[] = L"/template/notebook";

std::wstring Tr(const wchar_t* text) { return wxGetTranslation(text).ToStdWstring(); }

wxStaticText* Label(wxWindow* parent, const wchar_t* text) {
    auto* label = new wxStaticText(parent, wxID_ANY, Tr(text), wxDefaultPosition, wxDefaultSize, 0,
                                   "staticText");
    label->SetForegroundColour(Palette::Current().Ink(L"preference-dialog-static-text", *wxBLACK,
                                                      label->GetBackgroundColour()));
    return label;
}

// Applies the one value when it goes, as every template is stored on its own.
void Store(mdl::ISettingsManager& settings, const wchar_t* key, const std::wstring& value) {
    mdl::SettingsChangeSet change(settings, 1);
    change.SetString(key, value);
}

}  // namespace

InfoMessageTemplatePanel::InfoMessageTemplatePanel(wxWindow* parent,
                                                   mdl::ISettingsManager& settings)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel"),
      settings_(settings) {
    // OK later stores the fields as they stand, so a default shown here becomes a stored text even
    // if the user did not touch it.
    const std::wstring subject = settings_.GetString(kSubjectKey, DefaultInfoEmailSubject());
    const std::wstring emailMessage =
        settings_.GetString(kEmailMessageKey, DefaultInfoEmailMessage());
    const std::wstring smsMessage = settings_.GetString(kSmsMessageKey, DefaultInfoSmsMessage());

    const std::wstring intro[3] = {
        Tr(L"Call message templates are used to create messages that you can send as emails or "
           L"SMS' about the call. The messaging options are available during a call."),
        orlisk::FillPlaceholders(
            Tr(L"You can use %1%, %2%, %3%, %4%, %5%, %6%, %7%, and these values will exchanged "
               L"to real values when sending a message with a template."),
            {L"$CALLINGNAME", L"$CALLINGNUMBER", L"$CALLINGTIME", L"$CALLINGDATE",
             L"$RECIPIENTNAME", L"$CONTACTINFO", L"$YOURNAME"}),
        Tr(L"Personalize your templates for Email and SMS' by editing the fields below."),
    };
    auto* column = new wxBoxSizer(wxVERTICAL);
    for (int i = 0; i < 3; ++i) {
        intro_[i] = new wxStaticText(this, wxID_ANY, intro[i], wxDefaultPosition, wxDefaultSize, 0,
                                     "staticText");
        column->Add(intro_[i], 0, wxEXPAND);
        // The gap goes between the texts only, after the first and the second.
        if (i < 2) column->Add(10, 10);
    }
    column->AddSpacer(20);

    notebook_ = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "notebook");
    auto* emailPage = new wxPanel(notebook_, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxTAB_TRAVERSAL, "panel");
    auto* emailSizer = new wxBoxSizer(wxVERTICAL);
    emailSizer->Add(Label(emailPage, L"Subject:"), 0, wxALL, 5);
    subject_ = new wxTextCtrl(emailPage, kSubjectId, subject, wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "text");
    emailSizer->Add(subject_, 0, wxEXPAND | wxALL, 5);
    emailSizer->Add(Label(emailPage, L"Message:"), 0, wxALL, 5);
    emailMessage_ = new wxTextCtrl(emailPage, kEmailMessageId, emailMessage, wxDefaultPosition,
                                   wxDefaultSize, wxTE_MULTILINE, wxDefaultValidator, "text");
    emailSizer->Add(emailMessage_, 1, wxEXPAND | wxALL, 5);
    emailPage->SetSizer(emailSizer);

    auto* smsPage = new wxPanel(notebook_, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxTAB_TRAVERSAL, "panel");
    auto* smsSizer = new wxBoxSizer(wxVERTICAL);
    smsSizer->Add(Label(smsPage, L"Message:"), 0, wxALL, 5);
    smsMessage_ = new wxTextCtrl(smsPage, kSmsMessageId, smsMessage, wxDefaultPosition,
                                 wxDefaultSize, wxTE_MULTILINE, wxDefaultValidator, "text");
    smsSizer->Add(smsMessage_, 1, wxEXPAND | wxALL, 5);
    smsPage->SetSizer(smsSizer);

    // With nothing stored the e-mail page opens; any stored value other than "Email" opens the SMS
    // page.
    const bool emailShown = settings_.GetString(kNotebookKey, L"Email") == L"Email";
    // The e-mail page must stay at index 0, because OnUseDefault and OnOk take every other
    // selection for the SMS page.
    notebook_->AddPage(emailPage, Tr(L"Email"), emailShown);
    notebook_->AddPage(smsPage, Tr(L"SMS"), !emailShown);
    column->Add(notebook_, 1, wxEXPAND);
    column->AddSpacer(20);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* useDefault = new wxButton(this, kUseDefaultId, Tr(L"Use default"), wxDefaultPosition,
                                    wxDefaultSize, 0, wxDefaultValidator, "button");
    useDefault->Bind(wxEVT_BUTTON, &InfoMessageTemplatePanel::OnUseDefault, this);
    buttons->Add(useDefault, 0);
    auto* standard = new wxStdDialogButtonSizer();
    ok_ = new wxButton(this, wxID_OK, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                       wxDefaultValidator, "button");
    // Makes Enter press OK; in the multi-line fields Enter still starts a new line.
    ok_->SetDefault();
    ok_->Bind(wxEVT_BUTTON, &InfoMessageTemplatePanel::OnOk, this);
    standard->AddButton(ok_);
    // Needs no handler here: wxDialog itself ends on a button with wxID_CANCEL, and nothing is
    // stored.
    standard->AddButton(new wxButton(this, wxID_CANCEL, wxEmptyString, wxDefaultPosition,
                                     wxDefaultSize, 0, wxDefaultValidator, "button"));
    // Must follow the AddButton calls, as it arranges the buttons added so far in the platform's
    // usual order.
    standard->Realize();
    buttons->Add(standard, 1, wxEXPAND);
    column->Add(buttons, 0, wxEXPAND);

    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(column, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    SetSizerAndFit(outer);
}

// The width is in pixels. Wrapping makes the texts taller, so the controls below them have to be
// laid out again.
void InfoMessageTemplatePanel::WrapTexts(int width) {
    for (wxStaticText* text : intro_) text->Wrap(width);
    Layout();
}

// Resets the visible page only; edits on the other page stay. ChangeValue, unlike SetValue, sends
// no text event.
void InfoMessageTemplatePanel::OnUseDefault(wxCommandEvent&) {
    if (notebook_->GetSelection() != 0) {
        smsMessage_->ChangeValue(DefaultInfoSmsMessage());
    } else {
        subject_->ChangeValue(DefaultInfoEmailSubject());
        emailMessage_->ChangeValue(DefaultInfoEmailMessage());
    }
}

void InfoMessageTemplatePanel::OnOk(wxCommandEvent&) {
    // The page is stored as a fixed word and not as its translated title, so the choice survives a
    // change of language.
    Store(settings_, kNotebookKey, notebook_->GetSelection() != 0 ? L"SMS" : L"Email");
    // Each field is stored as typed, so an emptied one is written as an empty text.
    Store(settings_, kSubjectKey, subject_->GetValue().ToStdWstring());
    Store(settings_, kEmailMessageKey, emailMessage_->GetValue().ToStdWstring());
    Store(settings_, kSmsMessageKey, smsMessage_->GetValue().ToStdWstring());
    // The dialog, also when a small screen put this panel in a scrolled area of it.
    wxGetTopLevelParent(this)->Close(false);
}

}  // namespace gui
