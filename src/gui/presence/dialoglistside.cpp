/*
 * Builds the list side of a dialog as a header over three stacked panels, of which SetState shows
 * one at a time. The empty and loading panels are filled here, while the dialog creates its list
 * as a child of the list panel and hands it over with SetList. The look supplies ids, tips, image
 * and text, so different dialogs can share the layout. The animation follows the state: it is
 * started on entering loading and stopped on entering another state.
 */
#include "presence/dialoglistside.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "presence/throbber.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"

namespace gui {

namespace {

const wxBitmap& Image(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

// A borderless image button; `focusImage` says whether the set has its own focused image or
// shows the hovered one when focused.
wxBitmapButtonEx* ImageButton(wxWindow* parent, int id, const std::wstring& base,
                              const char* tooltip, bool focusImage) {
    // The state images are found by suffix: "plus" loads plus_n.png, plus_o.png and plus_p.png,
    // and its focused look reuses plus_o.png. "delete_event" has a delete_event_f.png for that.
    auto* button = new wxBitmapButtonEx(parent, id, Image(base + L"_n.png"), wxDefaultPosition,
                                        wxDefaultSize, wxBORDER_NONE);
    button->SetBitmapCurrent(Image(base + L"_o.png"));
    button->SetBitmapPressed(Image(base + L"_p.png"));
    button->SetBitmapFocus(Image(base + (focusImage ? L"_f.png" : L"_o.png")));
    button->SetToolTip(wxGetTranslation(tooltip));
    button->SetBackgroundColour(parent->GetBackgroundColour());
    return button;
}

wxPanel* NamedPanel(wxWindow* parent, const char* name) {
    return new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, name);
}

// `windows` stacked and centred in `panel`, both ways.
void CentreIn(wxPanel* panel, std::initializer_list<wxWindow*> windows) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    // The equal stretch above and below centres the column vertically; the flag on each window
    // centres it horizontally.
    column->AddStretchSpacer();
    for (wxWindow* w : windows) column->Add(w, 0, wxALIGN_CENTER_HORIZONTAL);
    column->AddStretchSpacer();
    panel->SetSizer(column);
}

}  // namespace

DialogListSide::DialogListSide(wxWindow* parent, const Look& look)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "listSide") {
    SetBackgroundColour(Palette::Current().Surface(L"contactlistitem-bg", wxColour(247, 247, 247)));
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* header = new wxBoxSizer(wxHORIZONTAL);
    header->AddSpacer(10);
    add_ = ImageButton(this, look.addId, L"plus", look.addTip, false);
    header->Add(add_, 0, wxALIGN_CENTER_VERTICAL);
    header->AddSpacer(28);
    auto* title = new wxStaticText(this, wxID_ANY, "");
    wxFont font = title->GetFont();
    // The cast drops the fraction, so a 9 point font becomes 10 and not 10.8.
    font.SetPointSize(static_cast<int>(font.GetPointSize() * 1.2));
    title->SetFont(font);
    header->Add(title, 1, wxALIGN_CENTER_VERTICAL);
    header->AddSpacer(28);
    header->Add(new wxStaticBitmap(this, wxID_ANY, Image(L"empty-32x32.png")), 0,
                wxALIGN_CENTER_VERTICAL);
    remove_ = ImageButton(this, look.removeId, L"delete_event", look.removeTip, true);
    // Starts disabled; the dialog enables it through GetRemoveButton.
    remove_->Disable();
    header->Add(remove_, 0, wxALIGN_CENTER_VERTICAL);
    header->AddSpacer(10);
    column->Add(header, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);
    column->Add(new wxStaticLine(this, wxID_ANY), 0, wxEXPAND);

    emptyPanel_ = NamedPanel(this, "emptyPanel");
    CentreIn(emptyPanel_,
             {new wxStaticBitmap(emptyPanel_, wxID_ANY, Image(look.emptyImage)),
              new wxStaticText(emptyPanel_, wxID_ANY, wxGetTranslation(look.emptyText))});
    loadingPanel_ = NamedPanel(this, "loadingPanel");
    throbber_ = new Throbber(loadingPanel_);
    CentreIn(loadingPanel_, {throbber_});
    listPanel_ = NamedPanel(this, "listPanel");
    listPanel_->SetSizer(new wxBoxSizer(wxVERTICAL));
    // All three panels get the same proportion, and the sizer skips hidden ones, so the visible
    // panel takes the whole space below the header.
    for (wxPanel* p : {emptyPanel_, loadingPanel_, listPanel_}) column->Add(p, 1, wxEXPAND);
    loadingPanel_->Hide();
    listPanel_->Hide();
    SetSizer(column);
}

// The window must already be a child of the list panel, since adding it to the sizer only arranges
// it and does not change its parent.
void DialogListSide::SetList(wxWindow* list) { listPanel_->GetSizer()->Add(list, 1, wxEXPAND); }

void DialogListSide::SetState(State state) {
    // `state_` starts as Empty, so without `applied_` a first SetState(Empty) would return here
    // and skip the layout and the throbber's Stop.
    if (applied_ && state == state_) return;
    applied_ = true;
    state_ = state;
    emptyPanel_->Show(state == Empty);
    loadingPanel_->Show(state == Loading);
    listPanel_->Show(state == Filled);
    if (state == Loading) {
        throbber_->Start();
    } else {
        throbber_->Stop();
    }
    Layout();
    Refresh();
}

}  // namespace gui
