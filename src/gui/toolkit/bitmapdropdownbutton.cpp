#include "toolkit/bitmapdropdownbutton.h"

#include <wx/menu.h>
#include <wx/sizer.h>

#include "toolkit/bitmapbuttonex.h"
#include "toolkit/dropdownmenu.h"

wxBEGIN_EVENT_TABLE(wxBitmapDropdownButton, wxPanel)
    EVT_NAVIGATION_KEY(wxBitmapDropdownButton::OnNavigationKey)
    EVT_MENU_RANGE(wxBitmapDropdownButton::kFirstMenuId, wxBitmapDropdownButton::kFirstMenuId + 40,
                   wxBitmapDropdownButton::OnMenuItem)
wxEND_EVENT_TABLE()

wxBitmapDropdownButton::wxBitmapDropdownButton(wxWindow* parent, wxWindowID id,
                                               const wxBitmap& mainBitmap,
                                               const wxBitmap& arrowBitmap,
                                               const std::vector<gui::MenuContent>& entries,
                                               const wxPoint& position, const wxSize& size,
                                               long style, const wxValidator&, const wxString& name)
    : wxPanel(parent, id, position, size, style | wxTAB_TRAVERSAL, name),
      entries_(entries),
      main_(nullptr),
      arrow_(nullptr),
      mainPart_(),
      arrowPart_() {
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(sizer);
    main_ = new wxBitmapButtonEx(this, wxID_ANY, mainBitmap, wxDefaultPosition, wxDefaultSize,
                                 wxBORDER_NONE, wxDefaultValidator, "button");
    arrow_ = new wxBitmapButtonEx(this, wxID_ANY, arrowBitmap, wxDefaultPosition, wxDefaultSize,
                                  wxBORDER_NONE, wxDefaultValidator, "button");
    mainPart_ = {main_, mainBitmap, wxBitmap(), false};
    arrowPart_ = {arrow_, arrowBitmap, wxBitmap(), false};
    main_->Bind(wxEVT_BUTTON, &wxBitmapDropdownButton::OnMainClick, this);
    arrow_->Bind(wxEVT_BUTTON, &wxBitmapDropdownButton::OnArrowClick, this);
    main_->Bind(wxEVT_ENTER_WINDOW,
                [this](wxMouseEvent& e) { OnPointer(e, mainPart_, arrowPart_); });
    main_->Bind(wxEVT_LEAVE_WINDOW,
                [this](wxMouseEvent& e) { OnPointer(e, mainPart_, arrowPart_); });
    arrow_->Bind(wxEVT_ENTER_WINDOW,
                 [this](wxMouseEvent& e) { OnPointer(e, arrowPart_, mainPart_); });
    arrow_->Bind(wxEVT_LEAVE_WINDOW,
                 [this](wxMouseEvent& e) { OnPointer(e, arrowPart_, mainPart_); });
    main_->Bind(wxEVT_NAVIGATION_KEY, &wxBitmapDropdownButton::OnNavigationKey, this);
    arrow_->Bind(wxEVT_NAVIGATION_KEY, &wxBitmapDropdownButton::OnNavigationKey, this);
    sizer->Add(main_, 0, 0, 0);
    sizer->Add(arrow_, 0, 0, 0);
    Layout();
    Fit();
}

bool wxBitmapDropdownButton::SetBackgroundColour(const wxColour& colour) {
    wxPanel::SetBackgroundColour(colour);
    main_->SetBackgroundColour(colour);
    arrow_->SetBackgroundColour(colour);
    Refresh();
    return true;
}

void wxBitmapDropdownButton::SetDefault(bool isDefault) {
    main_->SetDefault(isDefault);
    arrow_->SetDefault(isDefault);
}

void wxBitmapDropdownButton::SetBitmapsLabel(const wxBitmap& main, const wxBitmap& arrow) {
    mainPart_.label = main;
    arrowPart_.label = arrow;
    main_->SetBitmapLabel(main);
    arrow_->SetBitmapLabel(arrow);
}

void wxBitmapDropdownButton::SetBitmapsSelected(const wxBitmap& main, const wxBitmap& arrow) {
    main_->SetBitmapPressed(main);
    arrow_->SetBitmapPressed(arrow);
}

void wxBitmapDropdownButton::SetBitmapsFocus(const wxBitmap& main, const wxBitmap& arrow) {
    main_->SetBitmapFocus(main);
    arrow_->SetBitmapFocus(arrow);
}

void wxBitmapDropdownButton::SetBitmapsDisabled(const wxBitmap& main, const wxBitmap& arrow) {
    main_->SetBitmapDisabled(main);
    arrow_->SetBitmapDisabled(arrow);
}

void wxBitmapDropdownButton::SetBitmapsHover(const wxBitmap& main, const wxBitmap& arrow) {
    mainPart_.hover = main;
    arrowPart_.hover = arrow;
    main_->SetBitmapHover(main);
    arrow_->SetBitmapHover(arrow);
}

void wxBitmapDropdownButton::SetMainToolTip(const wxString& text) { main_->SetToolTip(text); }

void wxBitmapDropdownButton::SetArrowToolTip(const wxString& text) { arrow_->SetToolTip(text); }

void wxBitmapDropdownButton::OnMainClick(wxCommandEvent&) {
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    GetEventHandler()->ProcessEvent(click);
}

void wxBitmapDropdownButton::OnArrowClick(wxCommandEvent&) {
    if (entries_.empty()) {
        wxBitmapDropdownCommandEvent click(wxEVT_BITMAP_DROPDOWN_CLICKED, GetId());
        click.SetEventObject(this);
        GetEventHandler()->ProcessEvent(click);
        return;
    }
    const std::unique_ptr<wxMenu> menu = gui::DropDownMenu::Build(entries_, kFirstMenuId, true);
    PopupMenu(menu.get(), 0, GetSize().GetHeight());
}

void wxBitmapDropdownButton::OnMenuItem(wxCommandEvent& event) {
    const gui::MenuContent* entry =
        gui::DropDownMenu::EntryAt(entries_, event.GetId() - kFirstMenuId);
    if (!entry) return;
    wxBitmapDropdownMenuEvent chosen(wxEVT_BITMAP_DROPDOWN_MENU, GetId(), entry->ownerValue);
    chosen.SetEventObject(this);
    GetEventHandler()->ProcessEvent(chosen);
}

// GTK draws the hover image only on the part under the pointer; the other part shows its hover
// image as its label while the pointer is on the control, so both light up together.
void wxBitmapDropdownButton::OnPointer(wxMouseEvent& event, Part& part, Part& other) {
    part.pointerOn = event.Entering();
    if (!other.pointerOn) {
        const wxBitmap& shown = part.pointerOn && other.hover.IsOk() ? other.hover : other.label;
        if (shown.IsOk()) other.button->SetBitmapLabel(shown);
    }
    if (!part.pointerOn && other.pointerOn && part.label.IsOk())
        part.button->SetBitmapLabel(part.label);
    event.Skip();
}

void wxBitmapDropdownButton::LeaveControl(wxNavigationKeyEvent& event) {
    event.SetCurrentFocus(this);
    if (wxWindow* parent = GetParent()) parent->GetEventHandler()->ProcessEvent(event);
}

void wxBitmapDropdownButton::OnNavigationKey(wxNavigationKeyEvent& event) {
    wxWindow* focus = FindFocus();
    if (event.GetDirection()) {
        if (focus == arrow_)
            LeaveControl(event);
        else if (focus == main_)
            arrow_->SetFocus();
        else
            main_->SetFocus();
        return;
    }
    if (focus == main_)
        LeaveControl(event);
    else if (focus == arrow_)
        main_->SetFocus();
    else
        arrow_->SetFocus();
}
