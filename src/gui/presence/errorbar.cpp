/*
 * Shows a failure message as a coloured strip with an icon and a separator line below it. The
 * constructor places both in the caller's sizer and leaves them hidden until ShowText.
 */
#include "presence/errorbar.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"

namespace gui {

ErrorBar::ErrorBar(wxWindow* parent, wxSizer* sizer)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, "errorBar") {
    const Palette palette = Palette::Current();
    SetBackgroundColour(palette.Surface(L"info-background-fail", wxColour(255, 204, 204)));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY,
                                GetResourceLoader().GetBitmap(L"sms_fail.png", wxBITMAP_TYPE_PNG)),
             0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    text_ = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, "errorText");
    // The ink is chosen against the background, so the background colour has to be set first.
    text_->SetForegroundColour(
        palette.Ink(L"info-foreground-fail", wxColour(204, 31, 3), GetBackgroundColour()));
    row->Add(text_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->AddStretchSpacer();
    extra_ = new wxBoxSizer(wxHORIZONTAL);
    row->Add(extra_, 0, wxALIGN_CENTER_VERTICAL);
    SetSizer(row);
    // The line is a child of the parent, not of the bar, so hiding the bar would leave it visible;
    // each method shows or hides both.
    line_ = new wxStaticLine(parent, wxID_ANY);
    sizer->Add(this, 0, wxEXPAND);
    sizer->Add(line_, 0, wxEXPAND);
    HideBar();
}

void ErrorBar::ShowText(const wxString& text) {
    text_->SetLabel(text);
    Show();
    line_->Show();
    // This arranges only the bar's own contents; the owner must lay out or refit its window to
    // make room.
    Layout();
}

void ErrorBar::HideBar() {
    Hide();
    line_->Hide();
}

wxString ErrorBar::GetText() const { return text_->GetLabel(); }

bool ErrorBar::IsShownBar() const { return IsShown(); }

}  // namespace gui
