#include "toolkit/pairedtextctrl.h"

#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "toolkit/palette.h"

wxBEGIN_EVENT_TABLE(wxPairedTextCtrl, wxPairedTextCtrlBase)
    EVT_MOUSE_EVENTS(wxPairedTextCtrl::OnMouse)
    EVT_MENU(wxID_COPY, wxPairedTextCtrl::OnCommand)
    EVT_MENU(wxID_SELECTALL, wxPairedTextCtrl::OnCommand)
    EVT_UPDATE_UI_RANGE(wxID_UNDO, wxID_SELECTALL, wxPairedTextCtrl::OnUpdateCommand)
wxEND_EVENT_TABLE()

wxPairedTextCtrl::wxPairedTextCtrl(wxWindow* parent, wxWindowID id, const wxString& text,
                                   const wxPoint& position, const wxSize& size, long style,
                                   const wxString& name)
    : wxPairedTextCtrlBase(parent, id, text, position, size, style, name) {
    SetHoverBackgroundColour(
        gui::Palette::Current().Surface(L"paired-text-hover-bg", wxColour(227, 227, 227)));
    SetRoundedSide(kRoundRight);
}

wxPairedTextCtrl::~wxPairedTextCtrl() = default;

void wxPairedTextCtrl::OnMouse(wxMouseEvent& event) {
    if (event.RightDown()) {
        if (!menu_) {
            menu_ = std::make_unique<wxMenu>();
            menu_->Append(wxID_UNDO, wxGetTranslation("&Undo"));
            menu_->Append(wxID_REDO, wxGetTranslation("&Redo"));
            menu_->AppendSeparator();
            menu_->Append(wxID_CUT, wxGetTranslation("Cu&t"));
            menu_->Append(wxID_COPY, wxGetTranslation("&Copy"));
            menu_->Append(wxID_PASTE, wxGetTranslation("&Paste"));
            menu_->Append(wxID_CLEAR, wxGetTranslation("&Delete"));
            menu_->AppendSeparator();
            menu_->Append(wxID_SELECTALL, wxGetTranslation("Select &All"));
        }
        PopupMenu(menu_.get(), event.GetPosition());
        return;
    }
    if (event.LeftDown()) {
        BeginSelecting();  // consumed: the toolkit would take the focus from the new field
        return;
    }
    event.Skip();
}

// The text is read-only: only copying and selecting do anything.
void wxPairedTextCtrl::OnUpdateCommand(wxUpdateUIEvent& event) {
    event.Enable(event.GetId() == wxID_COPY || event.GetId() == wxID_SELECTALL);
}

void wxPairedTextCtrl::OnCommand(wxCommandEvent& event) {
    if (event.GetId() == wxID_SELECTALL) {
        BeginSelecting();
        selector_->SelectAll();
        return;
    }
    const wxString text = selector_ && !selector_->GetStringSelection().empty()
                              ? selector_->GetStringSelection()
                              : GetLabel();
    if (wxTheClipboard->Open()) {
        wxTheClipboard->SetData(new wxTextDataObject(text));
        wxTheClipboard->Close();
    }
}

void wxPairedTextCtrl::BeginSelecting() {
    if (selector_) return;
    selector_ = new wxTextCtrl(this, wxID_ANY, GetLabel(), wxPoint(0, 0), GetClientSize(),
                               wxBORDER_NONE | wxTE_READONLY);
    selector_->SetFont(GetFont());
    selector_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        e.Skip();
        CallAfter([this] { EndSelecting(); });
    });
    selector_->Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) {
        wxMouseEvent forwarded(e);
        forwarded.SetPosition(e.GetPosition());
        OnMouse(forwarded);
    });
    selector_->SetFocus();
}

void wxPairedTextCtrl::EndSelecting() {
    if (!selector_ || wxWindow::FindFocus() == selector_) return;
    selector_->Destroy();
    selector_ = nullptr;
    Refresh();
}
