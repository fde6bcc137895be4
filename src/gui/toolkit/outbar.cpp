#include "toolkit/outbar.h"

#include <wx/sizer.h>

#include "toolkit/guiservices.h"
#include "toolkit/outbaritem.h"
#include "toolkit/palette.h"

namespace {

constexpr int kItemHeight = 70;

}  // namespace

wxBEGIN_EVENT_TABLE(wxOutBar, wxScrolledWindow)
    EVT_CHOICE(wxID_ANY, wxOutBar::OnItemChosen)
wxEND_EVENT_TABLE()

wxOutBar::wxOutBar(wxWindow* dialog, wxWindowID id, const wxPoint& position)
    : wxScrolledWindow(dialog, id, position, wxSize(80, -1), wxVSCROLL | wxBORDER_SUNKEN, "panel"),
      sizer_(new wxBoxSizer(wxVERTICAL)) {
    SetBackgroundColour(
        gui::Palette::Current().Surface(L"outbar-background", wxColour(255, 255, 255)));
    SetMinSize(wxSize(80, -1));
    SetSizer(sizer_);
}

void wxOutBar::AddItem(wxOutBarItem* item) {
    if (selected_ != nullptr) selected_->SetSelected(false);
    sizer_->Add(item, 1, wxEXPAND);
    Layout();
    ++count_;
    SetScrollRate(0, 1);
    SetVirtualSize(-1, kItemHeight * count_);
    Select(item);
}

bool wxOutBar::SelectItemByLabel(const wxString& label) {
    for (wxWindow* child : GetChildren()) {
        auto* item = dynamic_cast<wxOutBarItem*>(child);
        if (item != nullptr && item->GetLabelText() == label) {
            Select(item);
            return true;
        }
    }
    return false;
}

void wxOutBar::Select(wxOutBarItem* item) {
    if (selected_ != nullptr && selected_ != item) selected_->SetSelected(false);
    item->SetSelected(true);
    selected_ = item;
}

void wxOutBar::OnItemChosen(wxCommandEvent& event) {
    if (auto* item = dynamic_cast<wxOutBarItem*>(FindWindow(event.GetId()))) Select(item);
    event.Skip();  // on to the dialog, which shows the page
}
