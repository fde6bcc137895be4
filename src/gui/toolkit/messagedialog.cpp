#include "toolkit/messagedialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "toolkit/centreonactivedisplay.h"
#include "toolkit/guiservices.h"
#include "toolkit/palette.h"

wxBEGIN_EVENT_TABLE(MessageDialog, wxDialog)
    EVT_BUTTON(wxID_OK, MessageDialog::OnAffirmative)
    EVT_BUTTON(wxID_CANCEL, MessageDialog::OnNegative)
    EVT_BUTTON(wxID_YES, MessageDialog::OnAffirmative)
    EVT_BUTTON(wxID_NO, MessageDialog::OnNegative)
    EVT_CLOSE(MessageDialog::OnCloseWindow)
wxEND_EVENT_TABLE()

MessageDialog::MessageDialog(wxWindow* parent, const wxString& caption, const wxString& message,
                             long style, const wxArtID& artId)
    : wxDialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxSTAY_ON_TOP, "dialog") {
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    gui::CentreOnActiveDisplay(this);
    auto* text = new wxStaticText(this, wxID_STATIC, message, wxDefaultPosition, wxDefaultSize, 0,
                                  "staticText");
    text->SetForegroundColour(
        gui::Palette::Current().Ink(L"message-dialog-text", *wxBLACK, text->GetBackgroundColour()));
    auto* icon = new wxStaticBitmap(this, wxID_ANY,
                                    wxArtProvider::GetBitmap(artId, wxART_OTHER, wxDefaultSize),
                                    wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* content = new wxBoxSizer(wxHORIZONTAL);
    content->Add(icon, 0, wxALL | wxALIGN_CENTER, 5);
    content->Add(text, 0, wxALL | wxALIGN_CENTER, 5);
    outer->Add(content, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 6);
    outer->Add(MakeButtons(style), 0, wxALL | wxALIGN_CENTER, 10);
    SetSizer(outer);
    // Escape clicks Cancel, else OK (the toolkit's rule), else No: never an unanswered box.
    if (!(style & (wxCANCEL | wxOK)) && (style & wxNO)) SetEscapeId(wxID_NO);
    Layout();
    Fit();
    Show();
}

MessageDialog::~MessageDialog() {
    closed();
    accepted.disconnect_all_slots();
    rejected.disconnect_all_slots();
    closed.disconnect_all_slots();
}

// The standard button sizer puts them in the platform's order.
wxSizer* MessageDialog::MakeButtons(long style) {
    struct Button {
        long flag;
        int id;
        const char* label;
    };
    static const Button kButtons[] = {{wxOK, wxID_OK, "&OK"},
                                      {wxCANCEL, wxID_CANCEL, "&Cancel"},
                                      {wxYES, wxID_YES, "&Yes"},
                                      {wxNO, wxID_NO, "&No"}};
    auto* buttons = new wxStdDialogButtonSizer();
    for (const Button& button : kButtons)
        if (style & button.flag)
            buttons->AddButton(new wxButton(this, button.id, wxGetTranslation(button.label),
                                            wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                            "button"));
    buttons->Realize();
    return buttons;
}

void MessageDialog::OnAffirmative(wxCommandEvent&) {
    Destroy();
    accepted();
}

void MessageDialog::OnNegative(wxCommandEvent&) {
    Destroy();
    rejected();
}

// A box that cannot answer otherwise answers No rather than staying hidden and unanswered.
void MessageDialog::OnCloseWindow(wxCloseEvent&) {
    for (const int id : {wxID_CANCEL, wxID_OK, wxID_NO}) {
        if (!FindWindow(id)) continue;
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(FindWindow(id));
        GetEventHandler()->ProcessEvent(click);
        return;
    }
    Destroy();
}
