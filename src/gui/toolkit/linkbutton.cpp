#include "toolkit/linkbutton.h"

#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <boost/signals2/signal.hpp>

#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "toolkit/accessibility.h"
#include "toolkit/dropdowncommands.h"
#include "toolkit/fittedtext.h"
#include "toolkit/guiservices.h"
#include "toolkit/palette.h"

namespace gui {

namespace {

orlisk::LogChannel g_linkButtonChannel(L"gui");

}  // namespace

struct LinkButton::TabSignal {
    boost::signals2::signal<void(wxNavigationKeyEvent&, bool)> signal;
};

wxIMPLEMENT_DYNAMIC_CLASS(LinkButton, wxControl);

wxBEGIN_EVENT_TABLE(LinkButton, wxControl)
    EVT_LEFT_DCLICK(LinkButton::OnLeftDown)
    EVT_LEFT_DOWN(LinkButton::OnLeftDown)
    EVT_PAINT(LinkButton::OnPaint)
    EVT_ENTER_WINDOW(LinkButton::OnEnterWindow)
    EVT_LEAVE_WINDOW(LinkButton::OnLeaveWindow)
    EVT_MENU_RANGE(LinkButton::kFirstMenuId, LinkButton::kFirstMenuId + 40, LinkButton::OnMenuItem)
    EVT_SET_FOCUS(LinkButton::OnSetFocus)
    EVT_KILL_FOCUS(LinkButton::OnKillFocus)
    EVT_NAVIGATION_KEY(LinkButton::OnNavigationKey)
    EVT_ERASE_BACKGROUND(LinkButton::OnEraseBackground)
    EVT_SIZE(LinkButton::OnSize)
    EVT_CHAR(LinkButton::OnChar)
wxEND_EVENT_TABLE()

LinkButton::LinkButton()
    : commands_(std::make_unique<DropDownCommands>(kFirstMenuId, true)),
      tabNavigation_(std::make_unique<TabSignal>()) {}

LinkButton::LinkButton(wxWindow* parent, const wxString& label, long style)
    // Borderless: GTK's default control border would eat into the room for the label.
    : wxControl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, style | wxBORDER_NONE,
                wxDefaultValidator, "LinkButton"),
      handCursor_(wxCURSOR_HAND),
      hoverColour_(GetAppColour(L"linkbutton-hover", *wxBLACK)),
      normalColour_(GetAppColour(L"linkbutton-normal", *wxBLACK)),
      disabledColour_(GetAppColour(L"linkbutton-disabled", wxColour(128, 128, 128))),
      label_(label),
      commands_(std::make_unique<DropDownCommands>(kFirstMenuId, true)),
      tabNavigation_(std::make_unique<TabSignal>()) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    wxControl::SetLabel(label);
    SetForegroundColour(normalColour_);
    SetFont(GetFont());
    SetInitialSize(DoGetBestSize());
    DescribeAccessible(*this, {.role = AccessibleRole::Link,
                               .name = [this] { return label_; },
                               .activate = [this] { OnClick(); }});
}

LinkButton::~LinkButton() = default;

void LinkButton::SetLabel(const wxString& label) {
    label_ = label;
    wxControl::SetLabel(label);
    InvalidateBestSize();
}

bool LinkButton::Enable(bool enable) {
    SetForegroundColour(enable ? normalColour_ : disabledColour_);
    const bool changed = wxControl::Enable(enable);
    Refresh();
    return changed;
}

bool LinkButton::AcceptsFocus() const { return !plain_ && wxControl::AcceptsFocus(); }

bool LinkButton::SetFont(const wxFont& font) {
    wxFont underlined(font.IsOk() ? font : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    underlined.SetUnderlined(!plain_);
    return wxControl::SetFont(underlined);
}

void LinkButton::SetHoverColour(const wxColour& colour) { hoverColour_ = colour; }

void LinkButton::SetNormalColour(const wxColour& colour) {
    normalColour_ = colour;
    SetForegroundColour(normalColour_);
    Refresh();
}

void LinkButton::SetPlain(bool plain) {
    // Rows set the look on every presence change; an unchanged look needs no new font.
    if (plain == plain_) return;
    plain_ = plain;
    SetFont(GetFont());
}

boost::signals2::connection LinkButton::ConnectClicked(const std::function<void()>& slot) {
    return commands_->ConnectClicked(slot);
}

boost::signals2::connection LinkButton::ConnectMenuContentRequest(
    const std::function<std::vector<MenuContent>()>& slot) {
    return commands_->ConnectMenuContentRequest(slot);
}

boost::signals2::connection LinkButton::ConnectMenuItemSelected(
    const std::function<void(int, const std::wstring&)>& slot) {
    return commands_->ConnectMenuItemSelected(slot);
}

boost::signals2::connection LinkButton::ConnectMenuEnded(const std::function<void()>& slot) {
    return commands_->ConnectMenuEnded(slot);
}

boost::signals2::connection LinkButton::ConnectTabNavigation(
    const std::function<void(wxNavigationKeyEvent&, bool)>& slot) {
    return tabNavigation_->signal.connect(slot);
}

wxSize LinkButton::DoGetBestSize() const {
    if (!bestSizeStale_) return bestSize_;
    const wxFont font =
        GetFont().IsOk() ? GetFont() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    int width = 0;
    int height = 0;
    GetTextExtent(RemoveMnemonics(GetLabel()), &width, &height, nullptr, nullptr, &font);
    bestSize_ = wxSize(width, height + 2);
    bestSizeStale_ = false;
    return bestSize_;
}

void LinkButton::OnClick() {
    if (plain_) {
        Refresh();
        commands_->FireClicked();
        return;
    }
    commands_->Activate(this);
}

void LinkButton::OnLeftDown(wxMouseEvent&) { OnClick(); }

void LinkButton::UpdateDisplayText(wxDC& dc) {
    // Links name parties and carry texts from the far end.
    const wxString shown = orlisk::NeutraliseBidiControls(label_.ToStdWstring());
    const FittedText fitted = FittedText::Fit(dc, shown, GetClientSize().GetWidth());
    switch (fitted.kind) {
        case FittedText::Kind::Whole:
            displayText_ = fitted.text;
            SetToolTip(wxString());
            break;
        case FittedText::Kind::Cut:
            displayText_ = fitted.text;
            SetToolTip(shown);
            bestSizeStale_ = true;
            break;
        case FittedText::Kind::TooNarrow: bestSizeStale_ = true; break;
    }
}

void LinkButton::OnPaint(wxPaintEvent& event) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetFont(GetFont());
    UpdateDisplayText(dc);
    dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.SetTextBackground(GetBackgroundColour());
    // A skin colour meant for a light background stays readable on a dark theme's; a disabled
    // link keeps its dimmed look.
    dc.SetTextForeground(IsEnabled()
                             ? Palette::Readable(GetForegroundColour(), GetBackgroundColour())
                             : GetForegroundColour());
    dc.Clear();
    const int textHeight = dc.GetTextExtent(displayText_).GetHeight();
    dc.DrawText(displayText_, 0, (GetClientSize().GetHeight() - textHeight) / 2);
    if (focused_) wxRendererNative::Get().DrawFocusRect(this, dc, wxRect(GetClientSize()), 0);
    event.Skip();
}

void LinkButton::OnEnterWindow(wxMouseEvent& event) {
    if (!plain_) {
        SetCursor(handCursor_);
        SetForegroundColour(hoverColour_);
        Refresh();
    }
    event.Skip();
}

void LinkButton::OnLeaveWindow(wxMouseEvent& event) {
    if (!plain_) {
        SetCursor(wxNullCursor);
        SetForegroundColour(IsEnabled() ? normalColour_ : disabledColour_);
        Refresh();
    }
    event.Skip();
}

void LinkButton::OnMenuItem(wxCommandEvent& event) { commands_->OnMenuCommand(event.GetId()); }

void LinkButton::OnSetFocus(wxFocusEvent& event) {
    focused_ = true;
    Refresh();
    event.Skip();
}

void LinkButton::OnKillFocus(wxFocusEvent& event) {
    focused_ = false;
    Refresh();
    event.Skip();
}

void LinkButton::OnNavigationKey(wxNavigationKeyEvent& event) {
    ORLISK_LOG(g_linkButtonChannel, orlisk::sev::trace)
        << L"LinkButton::OnNavigationKey IsFromTab=" << (event.IsFromTab() ? 1 : 0);
    if (event.IsFromTab()) tabNavigation_->signal(event, event.GetDirection());
    if (tabNavigation_->signal.empty()) event.Skip();
}

void LinkButton::OnEraseBackground(wxEraseEvent&) {}

void LinkButton::OnSize(wxSizeEvent& event) {
    // The toolkit also tells of a layout that kept the size; only a new size paints anew.
    if (event.GetSize() == lastSize_) return;
    lastSize_ = event.GetSize();
    Refresh();
}

void LinkButton::OnChar(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_RETURN) {
        OnClick();
        return;
    }
    event.Skip();
}

}  // namespace gui
