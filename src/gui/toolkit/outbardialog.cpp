#include "toolkit/outbardialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "toolkit/guiservices.h"
#include "toolkit/outbar.h"
#include "toolkit/outbaritem.h"
#include "toolkit/outbarpanel.h"
#include "toolkit/palette.h"

wxBEGIN_EVENT_TABLE(wxOutbarDialog, wxDialog)
    EVT_BUTTON(wxID_APPLY, wxOutbarDialog::OnApply)
    EVT_BUTTON(wxID_HELP, wxOutbarDialog::OnHelp)
    EVT_CHOICE(wxID_ANY, wxOutbarDialog::OnPageChosen)
wxEND_EVENT_TABLE()

wxOutbarDialog::wxOutbarDialog(wxWindow* parent, wxWindowID id, const wxString& title, long style,
                               long, long buttons)
    : wxDialog(parent, id, title, wxDefaultPosition, wxDefaultSize, style, "dialog") {
    headline_ = new wxStaticText(this, wxID_ANY, "Headline", wxDefaultPosition, wxDefaultSize,
                                 wxBORDER_NONE, "staticText");
    headline_->SetForegroundColour(gui::Palette::Current().Ink(
        L"outbar-headline", wxColour(0, 0, 0), headline_->GetBackgroundColour()));
    headline_->SetFont(headline_->GetFont().Bold());

    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* buttonSizer = new wxStdDialogButtonSizer();
    outer->Add(row, 1, wxEXPAND | wxALL, 8);
    outer->Add(buttonSizer, 0, wxEXPAND);

    bar_ = new wxOutBar(this, wxID_ANY);
    row->Add(bar_, 0, wxEXPAND);

    rightColumn_ = new wxBoxSizer(wxVERTICAL);
    pageArea_ = new wxBoxSizer(wxHORIZONTAL);
    pageArea_->SetMinSize(wxSize(490, 280));
    rightColumn_->Add(headline_, 0, wxEXPAND | wxALL, 4);
    rightColumn_->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                       wxLI_HORIZONTAL, "staticLine"),
                      0, wxEXPAND | wxALL, 4);
    rightColumn_->Add(pageArea_, 1, wxEXPAND | wxALL, 4);
    row->Add(rightColumn_, 1, wxEXPAND);

    if ((buttons & kHelpButton) != 0) buttonSizer->AddButton(new wxButton(this, wxID_HELP));
    if ((buttons & kApplyButton) != 0) buttonSizer->AddButton(new wxButton(this, wxID_APPLY));
    auto* ok = new wxButton(this, wxID_OK);
    buttonSizer->AddButton(ok);
    buttonSizer->AddButton(new wxButton(this, wxID_CANCEL));
    buttonSizer->Realize();
    ok->SetDefault();
    SetSizerAndFit(outer);
}

bool wxOutbarDialog::AddPage(const wxBitmap& image, const wxString& label, wxOutbarPanel* page,
                             const wxString* headline) {
    if (pageCount_ >= kMaxPages) return false;
    // The page shown so far gives way to the new one (it need not be the last one added).
    if (pageCount_ > 0) pageArea_->Show(pages_[currentPage_], false);
    bar_->AddItem(new wxOutBarItem(bar_, kFirstItemId + pageCount_, wxDefaultPosition,
                                   wxSize(70, 70), image, label));
    pages_[pageCount_] = page;
    pageArea_->Add(page, 1, wxEXPAND);
    currentPage_ = pageCount_;
    headlines_[pageCount_] = headline != nullptr ? *headline : label;
    ++pageCount_;
    LayOutPages();
    return true;
}

void wxOutbarDialog::SelectPage(int index) {
    if (index < 0 || index >= pageCount_) return;
    pageArea_->Show(pages_[currentPage_], false);
    currentPage_ = index;
    pages_[index]->Layout();
    pageArea_->Show(pages_[index], true);
    headline_->SetLabel(headlines_[index]);
    LayOutPages();
}

void wxOutbarDialog::LayOutPages() {
    // On a screen too small for the dialog the pages sit in a scrolled area of their own.
    wxWindow* holder = pageArea_->GetContainingWindow();
    if (holder != this) holder->FitInside();
    holder->Layout();
}

void wxOutbarDialog::SelectPageByLabel(const wxString& label) {
    if (!bar_->SelectItemByLabel(label)) return;
    SelectPage(bar_->GetSelectedItem()->GetId() - kFirstItemId);
}

void wxOutbarDialog::OnApply(wxCommandEvent&) {
    if (pageCount_ > 0) pages_[currentPage_]->Apply();
}

void wxOutbarDialog::OnHelp(wxCommandEvent&) {
    if (pageCount_ > 0) pages_[currentPage_]->ShowHelp();
}

void wxOutbarDialog::OnPageChosen(wxCommandEvent& event) {
    const int index = event.GetId() - kFirstItemId;
    if (pageCount_ > 0 && index >= 0 && index < pageCount_) SelectPage(index);
}
